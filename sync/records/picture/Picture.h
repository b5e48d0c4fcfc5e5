#pragma once
// A picture in memory: width by height pixels of 24-bit colour, row 0 at the
// top. Sketches hold only black and white, but a loaded file keeps its colours.

#include <QPoint>
#include <QRect>
#include <QtGlobal>
#include <vector>

namespace picture {

// 0x00RRGGBB.
using Rgb = quint32;
inline constexpr Rgb kBlack = 0x000000;
inline constexpr Rgb kWhite = 0xFFFFFF;

inline constexpr int kSketchWidth = 153;
inline constexpr int kSketchHeight = 122;

inline constexpr int blueOf(Rgb rgb) {
    return static_cast<int>(rgb & 0xFF);
}

class Picture {
public:
    Picture() = default; // null: no pixels
    Picture(int width, int height, Rgb fill = kWhite);

    // A new sketch: 153 by 122, all white.
    static Picture blankSketch() { return Picture(kSketchWidth, kSketchHeight); }

    bool isNull() const { return m_width <= 0 || m_height <= 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QRect rect() const { return QRect(0, 0, m_width, m_height); }
    bool contains(QPoint p) const { return rect().contains(p); }

    // Outside the picture: pixel() gives white, setPixel() does nothing, so
    // drawing code may run past the edges and is clipped there.
    Rgb pixel(int x, int y) const;
    Rgb pixel(QPoint p) const { return pixel(p.x(), p.y()); }
    void setPixel(int x, int y, Rgb rgb);
    void setPixel(QPoint p, Rgb rgb) { setPixel(p.x(), p.y(), rgb); }

    void fill(Rgb rgb);
    // Clipped to the picture.
    void fillRect(const QRect& area, Rgb rgb);
    // The pixels of `area` (clipped to the picture) as a picture of their own;
    // null when nothing of it lies inside.
    Picture copy(const QRect& area) const;
    // Puts `source` with its top-left at `at`; what falls outside is dropped.
    void paste(const Picture& source, QPoint at);

    const std::vector<Rgb>& pixels() const { return m_pixels; }

    friend bool operator==(const Picture&, const Picture&) = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Rgb> m_pixels; // row by row from the top
};

} // namespace picture
