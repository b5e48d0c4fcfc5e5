#include "viewers/sketch/ui/SketchPreview.h"

#include "libraries/inkpane/PictureImage.h"
#include "sync/records/picture/Bmp.h"

#include <QPainter>

namespace sketch {

SketchPreview::SketchPreview(QWidget* parent) : QWidget(parent) {
    setMinimumSize(153 + 10, 122 + 10);
}

void SketchPreview::showPicture(const std::optional<QByteArray>& bytes) {
    m_image = QImage();
    if (bytes) {
        if (const std::optional<picture::Picture> picture = picture::DecodeBmp(*bytes))
            m_image = inkpane::toImage(*picture);
    }
    update();
}

void SketchPreview::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(5, 5), m_image);
}

} // namespace sketch
