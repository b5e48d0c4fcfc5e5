/*
 * Turns press, drag and release into changes of one picture. press() takes the undo copy and sets
 * the starting state for the current tool, drag() goes on from it and release() ends it; Pen,
 * Eraser and Paint write into the picture at once, while Block, Circle and Line wait for the
 * release. A selection is at first only a rectangle; a press inside it lifts its pixels into
 * m_floatImage, and m_selection then says where they are shown. The selection commands choose
 * between m_floatImage and m_picture by m_floating.
 */
#include "libraries/inkpane/SketchModel.h"

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace inkpane {

using picture::kBlack;
using picture::kWhite;
using picture::Picture;
using picture::Rgb;

namespace {

// The rectangle two pointer positions span, the far corner excluded: a
// marquee dragged in any direction marks the same pixels.
QRect span(QPoint a, QPoint b) {
    // From (10,4) to (3,9) this gives left 3, top 4 and a size of 7 by 5, so columns 3 to 9 and
    // rows 4 to 8.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
}

} // namespace

SketchModel::SketchModel(Picture picture) : m_picture(std::move(picture)) {
}

// Drops everything that refers to the old picture, but keeps the chosen tool.
void SketchModel::setPicture(Picture picture) {
    m_picture = std::move(picture);
    m_undo.reset();
    m_shapeEnd.reset();
    m_textRequest.reset();
    endSelection();
}

// Switching to another tool leaves the pixels floating; the next press puts them down.
void SketchModel::setTool(Tool tool) {
    if (tool == Tool::Select && m_floating) {
        m_floating = false;
        m_selection = QRect();
    }
    m_tool = tool;
}

void SketchModel::press(QPoint p) {
    // There is a single copy, and each press replaces it, even one that only starts a marquee.
    m_undo = m_picture;
    if (m_tool == Tool::Select) {
        const bool inside = m_selection.contains(p);
        if (inside) {
            m_dragAnchor = p;
            // Only the first press inside lifts: the pixels move to m_floatImage and leave white
            // behind. Later presses just take a new grip on what already floats.
            if (!m_floating) { // lift
                m_floatImage = m_picture.copy(m_selection);
                m_picture.fillRect(m_selection, kWhite);
                m_floating = true;
            }
            return;
        }
        dropFloating();
        m_origin = p;
        // Needed as well as dropFloating, which leaves a marquee alone when nothing floats.
        m_selection = QRect();
        m_marking = true;
        return;
    }

    // dropFloating must come first, because endSelection throws the floating image away.
    dropFloating();
    endSelection();
    // The press itself draws nothing for Pen and Eraser; their first pixels come with the first
    // drag to another position.
    m_last = p;
    switch (m_tool) {
    case Tool::Paint:
        floodFill(p);
        break;
    case Tool::Block:
    case Tool::Circle:
    case Tool::Line:
        m_shapeStart = p;
        // A set m_shapeEnd is the sign that a shape is being dragged; drag(), release() and
        // rubberBand() all test it.
        m_shapeEnd = p;
        break;
    case Tool::Text:
        m_textRequest = p;
        break;
    default:
        break;
    }
}

void SketchModel::drag(QPoint p) {
    switch (m_tool) {
    case Tool::Pen:
        drawLine(m_last, p, kBlack, 1);
        m_last = p;
        break;
    case Tool::Eraser:
        drawLine(m_last, p, kWhite, kEraserWidth);
        m_last = p;
        break;
    case Tool::Block:
    case Tool::Circle:
    case Tool::Line:
        if (m_shapeEnd)
            m_shapeEnd = p;
        break;
    case Tool::Select:
        if (m_floating) {
            // A step that would cross the edge is refused whole, and the anchor stays too, so the
            // grip point is kept. With a selection at (0,0) gripped at (5,5), a move to (2,7) does
            // nothing, and a following move to (6,7) shifts it by (1,2).
            const QRect moved = m_selection.translated(p - m_dragAnchor);
            // The floating pixels never leave the picture, so none are lost on the drop.
            if (m_picture.rect().contains(moved)) {
                m_selection = moved;
                m_dragAnchor = p;
            }
        } else if (m_marking) {
            m_selection = span(m_origin, p).intersected(m_picture.rect());
        }
        break;
    default:
        break;
    }
}

void SketchModel::release(QPoint p, bool inside) {
    // Read before the reset below, so the drag state is cleared even when the release draws
    // nothing.
    const std::optional<QPoint> start =
        m_shapeEnd ? std::optional<QPoint>(m_shapeStart) : std::nullopt;
    m_shapeEnd.reset();
    m_marking = false;
    if (!start || !inside)
        return;
    // Block and Circle need a release strictly right of and below the press, which gives an area
    // of at least one pixel; Line takes any direction.
    const bool downRight = p.x() > start->x() && p.y() > start->y();
    switch (m_tool) {
    case Tool::Block:
        if (downRight)
            drawFrame(span(*start, p));
        break;
    case Tool::Circle:
        if (downRight)
            drawEllipse(span(*start, p));
        break;
    case Tool::Line:
        drawLine(*start, p, kBlack, 1);
        break;
    default:
        break;
    }
}

// Clears the request as it hands it over, so one press asks for text once.
std::optional<QPoint> SketchModel::takeTextRequest() {
    return std::exchange(m_textRequest, std::nullopt);
}

void SketchModel::stampText(QPoint at, const QString& text) {
    const QString line = text.left(kMaxStampText);
    // The space from `at` to the right and bottom edges; a stamp of this size cuts the text off
    // there.
    const QSize room(m_picture.width() - at.x(), m_picture.height() - at.y());
    if (line.isEmpty() || room.width() <= 0 || room.height() <= 0)
        return;
    // Rendered without smoothing, so a sketch keeps only black and white.
    QImage stamp(room, QImage::Format_RGB32);
    stamp.fill(Qt::white);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    {
        // The inner scope ends the painter before the stamp's pixels are read.
        QPainter painter(&stamp);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(0, 0), room),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    }
    // Only dark stamp pixels are copied, so the picture shows through between the letters.
    for (int y = 0; y < room.height(); ++y)
        for (int x = 0; x < room.width(); ++x)
            if (qGray(stamp.pixel(x, y)) < 128)
                m_picture.setPixel(at.x() + x, at.y() + y, kBlack);
}

// Floating pixels are discarded, not put down. No undo copy is taken here, so undo() still goes
// back to before the latest press.
void SketchModel::clear() {
    endSelection();
    m_picture.fill(kWhite);
}

bool SketchModel::undo() {
    if (!m_undo)
        return false;
    // The undo copy was taken before any lift, so floating pixels are in it.
    endSelection();
    // Copied rather than moved, because m_undo stays set and must still hold a picture for the
    // next Undo.
    m_picture = *m_undo;
    return true;
}

std::optional<RubberBand> SketchModel::rubberBand() const {
    if (!m_shapeEnd)
        return std::nullopt;
    return RubberBand{m_tool, m_shapeStart, *m_shapeEnd};
}

// Floating pixels turn white but go on floating, so they whiten whatever they are later put down
// on.
void SketchModel::deleteSelection() {
    if (m_tool != Tool::Select || m_selection.isEmpty())
        return;
    if (m_floating)
        m_floatImage.fill(kWhite);
    else
        m_picture.fillRect(m_selection, kWhite);
}

void SketchModel::copy(PictureClipboard& clipboard) const {
    if (m_selection.isEmpty())
        return;
    clipboard.setPicture(m_floating ? m_floatImage : m_picture.copy(m_selection));
}

// Whitens as deleteSelection does, but without asking for the Select tool. The copy has to come
// first, or the clipboard would get white.
void SketchModel::cut(PictureClipboard& clipboard) {
    if (m_selection.isEmpty())
        return;
    copy(clipboard);
    if (m_floating)
        m_floatImage.fill(kWhite);
    else
        m_picture.fillRect(m_selection, kWhite);
}

bool SketchModel::paste(const PictureClipboard& clipboard) {
    if (m_tool != Tool::Select || m_selection.isEmpty())
        return false;
    const std::optional<Picture> pasted = clipboard.picture();
    if (!pasted || pasted->isNull())
        return false;
    // Cutting to the picture's size lets the floating rectangle fit inside, as drag() demands: a
    // 300 by 50 clipboard picture on a 200 by 100 canvas becomes 200 by 50.
    m_floatImage = pasted->copy(QRect(0, 0, std::min(pasted->width(), m_picture.width()),
                                      std::min(pasted->height(), m_picture.height())));
    m_selection = QRect(0, 0, m_floatImage.width(), m_floatImage.height());
    m_origin = QPoint(0, 0);
    m_marking = false;
    // Already floating, so the next press inside moves the pixels without lifting, and no white
    // hole appears under them.
    m_floating = true;
    return true;
}

// Does nothing when nothing floats, and a plain marquee then stays marked.
void SketchModel::dropFloating() {
    if (!m_floating)
        return;
    m_picture.paste(m_floatImage, m_selection.topLeft());
    m_floating = false;
    m_selection = QRect();
}

// Forgets the selection without putting floating pixels down; a caller that wants them kept calls
// dropFloating first.
void SketchModel::endSelection() {
    m_floating = false;
    m_marking = false;
    m_selection = QRect();
    m_floatImage = Picture();
}

// From (0,0) to (4,2) at width 1 this sets (0,0), (1,1), (2,1) and (3,2). Equal ends draw nothing.
void SketchModel::drawLine(QPoint from, QPoint to, Rgb rgb, int width) {
    // Bresenham, the end pixel left out.
    int x = from.x();
    int y = from.y();
    const int dx = std::abs(to.x() - x);
    const int dy = -std::abs(to.y() - y);
    const int sx = x < to.x() ? 1 : -1;
    const int sy = y < to.y() ? 1 : -1;
    int err = dx + dy;
    // A wide line is a square brush, one pixel more to the right and below
    // the stroke than to the left and above.
    const int before = (width - 1) / 2;
    while (x != to.x() || y != to.y()) {
        if (width <= 1)
            m_picture.setPixel(x, y, rgb);
        else
            m_picture.fillRect(QRect(x - before, y - before, width, width), rgb);
        // Taken once, because both tests below must see the error from before either step changes
        // it.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void SketchModel::drawFrame(const QRect& area) {
    for (int x = area.left(); x <= area.right(); ++x) {
        m_picture.setPixel(x, area.top(), kBlack);
        m_picture.setPixel(x, area.bottom(), kBlack);
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        m_picture.setPixel(area.left(), y, kBlack);
        m_picture.setPixel(area.right(), y, kBlack);
    }
}

void SketchModel::drawEllipse(const QRect& area) {
    // An ellipse one or two pixels across is its rectangle.
    if (area.width() <= 2 || area.height() <= 2) {
        drawFrame(area);
        return;
    }
    // The outline of the ellipse that fits the rectangle's pixels (A. Zingl's
    // rectangle form of Bresenham's ellipse).
    qint64 x0 = area.left();
    qint64 x1 = area.right();
    qint64 y0 = area.top();
    qint64 y1 = area.bottom();
    qint64 a = x1 - x0;
    const qint64 b = y1 - y0;
    qint64 b1 = b & 1;
    qint64 dx = 4 * (1 - a) * b * b;
    qint64 dy = 4 * (b1 + 1) * a * a;
    qint64 err = dx + dy + b1 * a * a;
    // Starts at the middle and works outwards. With top 0, five rows (b = 4) start with y0 and y1
    // both on row 2, and six rows (b = 5) start on rows 3 and 2.
    y0 += (b + 1) / 2;
    y1 = y0 - b1;
    // From here a and b1 are no longer the width and the odd bit but the fixed amounts by which dy
    // and dx grow.
    a = 8 * a * a;
    b1 = 8 * b * b;
    auto plot = [this](qint64 x, qint64 y) { m_picture.setPixel(int(x), int(y), kBlack); };
    do {
        plot(x1, y0);
        plot(x0, y0);
        plot(x0, y1);
        plot(x1, y1);
        const qint64 e2 = 2 * err;
        if (e2 <= dy) {
            ++y0;
            --y1;
            err += dy += a;
        }
        if (e2 >= dx || 2 * err > dy) {
            ++x0;
            --x1;
            err += dx += b1;
        }
    } while (x0 <= x1);
    // The columns can meet before the rows reach top and bottom; this adds the rows still left.
    while (y0 - y1 < b) { // the tips of a very flat ellipse
        plot(x0 - 1, y0);
        plot(x1 + 1, y0++);
        plot(x0 - 1, y1);
        plot(x1 + 1, y1--);
    }
}

void SketchModel::floodFill(QPoint at) {
    if (!m_picture.contains(at))
        return;
    const Rgb target = m_picture.pixel(at);
    // Black is also the colour filled in, so a black target would match again after being set and
    // the loop would never end.
    if (target == kBlack)
        return;
    // A list of its own instead of recursion, so a large area cannot exhaust the call stack.
    std::vector<QPoint> pending{at};
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        // Neighbours are pushed unchecked and a pixel can be waiting several times; this test
        // drops those outside, of another colour or already filled.
        if (!m_picture.contains(p) || m_picture.pixel(p) != target)
            continue;
        m_picture.setPixel(p, kBlack);
        pending.push_back(p + QPoint(1, 0));
        pending.push_back(p + QPoint(-1, 0));
        pending.push_back(p + QPoint(0, 1));
        pending.push_back(p + QPoint(0, -1));
    }
}

} // namespace inkpane
