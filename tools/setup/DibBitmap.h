#pragma once
// A picture the start menu draws with: read through Qt's image readers, which
// check every size in a file against the file itself, and drawn whole, scaled
// or in part. Windows' device-independent bitmaps and palettes are Qt's images
// here; a picture of 256 colours keeps its colour table.

#include <QImage>
#include <QString>

class QPainter;
class QPoint;
class QRect;

namespace setup {

class DibBitmap {
public:
    // A file or a resource (":/..."); false leaves the picture empty.
    bool Load(const QString& path);
    bool LoadResource(const QString& name) { return Load(name); }
    // A Windows BMP file; false when it cannot be written whole.
    bool Save(const QString& path) const;

    // Scaled into the rectangle.
    void Draw(QPainter& painter, const QRect& target) const;
    // At its own size.
    void Draw(QPainter& painter, const QPoint& at) const;
    // The part `source` of the picture, unscaled, at `target`'s corner.
    void DrawDIB(QPainter& painter, const QRect& target, const QRect& source) const;

    bool isNull() const { return m_image.isNull(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    int bitsPerPixel() const { return m_image.depth(); }
    // The colour table's length; 0 for pictures of more than 8 bits a pixel.
    int colourCount() const;
    const QImage& image() const { return m_image; }

private:
    QImage m_image;
};

} // namespace setup
