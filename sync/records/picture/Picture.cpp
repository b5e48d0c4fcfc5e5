/*
 * Stores a picture's pixels in one vector and draws into it. pixel and setPixel check the bounds,
 * then index the vector by y times width plus x. fillRect, copy and paste go through these two,
 * while fill writes the vector directly.
 */
#include "sync/records/picture/Picture.h"

#include <algorithm>

namespace picture {

Picture::Picture(int width, int height, Rgb fill)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), fill) {
    // If either side is 0 or negative, both become 0, so a 5 by 0 picture equals a
    // default-constructed one.
    if (m_pixels.empty())
        m_width = m_height = 0;
}

Rgb Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return kWhite;
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

void Picture::setPixel(int x, int y, Rgb rgb) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = rgb;
}

void Picture::fill(Rgb rgb) {
    std::fill(m_pixels.begin(), m_pixels.end(), rgb);
}

void Picture::fillRect(const QRect& area, Rgb rgb) {
    const QRect clipped = area.intersected(rect());
    // right and bottom of a QRect are its last column and row, hence the <=. An empty intersection
    // ends before it starts, so nothing is drawn.
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            setPixel(x, y, rgb);
}

Picture Picture::copy(const QRect& area) const {
    const QRect clipped = area.intersected(rect());
    if (clipped.isEmpty())
        return {};
    Picture part(clipped.width(), clipped.height());
    for (int y = 0; y < clipped.height(); ++y)
        for (int x = 0; x < clipped.width(); ++x)
            part.setPixel(x, y, pixel(clipped.left() + x, clipped.top() + y));
    return part;
}

void Picture::paste(const Picture& source, QPoint at) {
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            setPixel(at.x() + x, at.y() + y, source.pixel(x, y));
}

} // namespace picture
