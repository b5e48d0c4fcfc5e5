/*
 * Paints a push button and tracks its hover state itself instead of leaving that to Qt. Mouse,
 * leave and focus events feed m_hover, whose answer tells whether the button must be painted
 * again. paintEvent then takes the state joined by buttonState(), has lookOf() turn it into a look
 * and draws that look from the background up. The event handlers also hand each event on to
 * QAbstractButton, so clicks and the down state remain its work.
 */
#include "IconPushButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace setup {

IconPushButton::IconPushButton(QWidget* parent) : QAbstractButton(parent) {
    // Without tracking Qt sends move events only while a mouse button is held, and plain hovering
    // would go unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_inactiveBackground = palette().color(QPalette::Button);
    m_inactiveText = palette().color(QPalette::ButtonText);
    // The background and text colours are copied from the palette once, here; paintEvent takes the
    // edge colours from the palette at each paint.
    m_activeBackground = m_inactiveBackground;
    m_activeText = m_inactiveText;
}

void IconPushButton::SetIcon(const QIcon& hover, const QIcon& normal, QSize size) {
    m_hoverIcon = hover;
    m_icon = normal.isNull() ? hover : normal;
    m_iconSize = size;
    repaint();
}

void IconPushButton::setFlat(bool flat) {
    m_state.flat = flat;
    update();
}

// Hover counts only while the button is flat, so a hover left in m_hover from before
// setFlat(false) does not show. Pressed, focused and disabled are asked of Qt at each call and
// never stored in m_state.
IconButtonState IconPushButton::buttonState() const {
    IconButtonState state = m_state;
    state.mouseOver = m_state.flat && m_hover.mouseOver();
    state.pressed = isDown();
    state.focused = hasFocus();
    state.disabled = !isEnabled();
    return state;
}

QSize IconPushButton::sizeHint() const {
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    // A 32 by 32 icon with a caption of 100 by 15 gives 32 + 100 + 16 = 148 wide and 32 + 8 = 40
    // high.
    return QSize(m_iconSize.width() + textSize.width() + 16,
                 std::max(m_iconSize.height(), textSize.height()) + 8);
}

void IconPushButton::paintEvent(QPaintEvent*) {
    const IconButtonState state = buttonState();
    const IconButtonLook look = lookOf(state, size(), m_iconSize, !text().isEmpty());

    // Drawn off screen and copied in one step, so the button never flickers.
    QPixmap canvas(size() * devicePixelRatioF());
    // At a ratio of 2 a button of 100 by 40 has a canvas of 200 by 80 pixels; with the ratio set,
    // the drawing below still counts in widget coordinates.
    canvas.setDevicePixelRatio(devicePixelRatioF());
    QPainter p(&canvas);
    QRect area = rect();
    if (look.blackFrame) {
        p.setPen(Qt::black);
        // drawRect with a pen one pixel wide covers one pixel more than the rectangle's size,
        // hence the -1. The area then shrinks by the frame, so that fill and edge do not paint
        // over it.
        p.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(1, 1, -1, -1);
    }
    p.fillRect(area, look.activeColours ? m_activeBackground : m_inactiveBackground);

    const QPalette& pal = palette();
    auto linePair = [&](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        // Drawn second, so the corners both pairs share, bottom left and top right, take this
        // colour.
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    };
    switch (look.edge) {
    case ButtonEdge::None:
        break;
    case ButtonEdge::ShadowFrame:
        p.setPen(pal.color(QPalette::Dark));
        p.drawRect(area.adjusted(0, 0, -1, -1));
        break;
    case ButtonEdge::Sunken:
        linePair(area.adjusted(0, 0, -1, -1), pal.color(QPalette::Dark),
                 pal.color(QPalette::Light));
        break;
    case ButtonEdge::Raised3D:
        linePair(area.adjusted(0, 0, -1, -1), pal.color(QPalette::Light),
                 pal.color(QPalette::Shadow));
        // The second pair lies one pixel inside the first on each side, which makes the bevel two
        // steps deep.
        linePair(area.adjusted(1, 1, -2, -2), pal.color(QPalette::Midlight),
                 pal.color(QPalette::Dark));
        break;
    case ButtonEdge::RaisedSingle:
        linePair(area.adjusted(0, 0, -1, -1), pal.color(QPalette::Light),
                 pal.color(QPalette::Dark));
        break;
    }

    if (!look.iconRect.isEmpty()) {
        const QIcon& icon = look.hoverIcon ? m_hoverIcon : m_icon;
        icon.paint(&p, look.iconRect, Qt::AlignCenter,
                   state.disabled ? QIcon::Disabled : QIcon::Normal);
    }
    if (!look.captionRect.isEmpty()) {
        p.setFont(font());
        p.setPen(look.activeColours ? m_activeText : m_inactiveText);
        style()->drawItemText(&p, look.captionRect, Qt::AlignCenter | Qt::TextShowMnemonic, pal,
                              !state.disabled, text(), QPalette::NoRole);
    }
    if (look.focusRect) {
        p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(look.focusRectangle.adjusted(0, 0, -1, -1));
    }
    // Painting on the canvas must end before the canvas serves as the source for another painter.
    p.end();
    QPainter(this).drawPixmap(0, 0, canvas);
}

void IconPushButton::mouseMoveEvent(QMouseEvent* event) {
    // While a button is held Qt also sends moves from outside the widget, so the position is
    // tested rather than taken to be inside.
    if (m_state.flat && m_hover.mouseMove(event->buttons() & Qt::LeftButton,
                                          rect().contains(event->position().toPoint())))
        update();
    QAbstractButton::mouseMoveEvent(event);
}

void IconPushButton::leaveEvent(QEvent* event) {
    // Leaving is passed on as a move outside with no button held, since no further move event may
    // come to say so.
    if (m_state.flat && m_hover.mouseMove(false, false))
        update();
    QAbstractButton::leaveEvent(event);
}

void IconPushButton::focusOutEvent(QFocusEvent* event) {
    if (m_state.flat && m_hover.focusLost())
        update();
    QAbstractButton::focusOutEvent(event);
}

} // namespace setup
