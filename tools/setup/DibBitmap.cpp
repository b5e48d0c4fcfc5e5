/*
 * Holds one QImage that a load replaces and that saving, drawing and the colour count read. A load
 * first drops the old picture, so after a failure the object is null. A null picture draws nothing
 * and refuses to be saved.
 */
#include "DibBitmap.h"

#include "platform/files/Files.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace setup {

namespace {

// The largest picture the menu has any use for; anything claiming more is refused
// before its pixels are read.
constexpr int kMaxSide = 8192;

} // namespace

bool DibBitmap::Load(const QString& path) {
    m_image = QImage();
    QImageReader reader(path);
    // A reader that cannot tell the size up front gives an invalid QSize, and such a picture is
    // refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide)
        return false;
    QImage image;
    // The decoded size must match the announced one, so the kMaxSide limit also holds for the
    // image that is kept.
    if (!reader.read(&image) || image.size() != size)
        return false;
    m_image = std::move(image);
    return true;
}

bool DibBitmap::Save(const QString& path) const {
    if (m_image.isNull())
        return false;
    // Encoding into memory first means a failed encoding leaves the file at the path untouched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(m_image))
        return false;
    return platform::files::writeFile(path, bytes);
}

void DibBitmap::Draw(QPainter& painter, const QRect& target) const {
    if (!m_image.isNull())
        painter.drawImage(target, m_image);
}

void DibBitmap::Draw(QPainter& painter, const QPoint& at) const {
    if (!m_image.isNull())
        painter.drawImage(at, m_image);
}

void DibBitmap::DrawDIB(QPainter& painter, const QRect& target, const QRect& source) const {
    // Only the corner of the target counts; its width and height neither scale nor clip the part
    // drawn.
    if (!m_image.isNull())
        painter.drawImage(target.topLeft(), m_image, source);
}

int DibBitmap::colourCount() const {
    return m_image.depth() <= 8 ? m_image.colorCount() : 0;
}

} // namespace setup
