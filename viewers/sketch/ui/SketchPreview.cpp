/*
 * Holds the picture or message last handed over and paints it on request, an image taking
 * precedence over text.
 */
#include "viewers/sketch/ui/SketchPreview.h"

#include <QPainter>

namespace sketch {

namespace {

constexpr int kMargin = 5;

} // namespace

SketchPreview::SketchPreview(QWidget* parent) : QWidget(parent) {
    // With the margin on both sides this is 163 by 132, so a 153 by 122 picture is not cut off.
    setMinimumSize(153 + 2 * kMargin, 122 + 2 * kMargin);
}

void SketchPreview::showPicture(const inkpane::PanePicture& shown) {
    m_image = shown.image;
    m_text = shown.text;
    update();
}

void SketchPreview::paintEvent(QPaintEvent*) {
    if (m_image.isNull() && m_text.isEmpty())
        return;
    QPainter painter(this);
    if (!m_image.isNull()) {
        painter.drawImage(QPoint(kMargin, kMargin), m_image);
        return;
    }
    // Wrapping anywhere also breaks a long word without spaces, which would otherwise run past the
    // right margin.
    painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere,
                     m_text);
}

} // namespace sketch
