/*
 * Drives a push button from its own reading of mouse and focus events. The handlers keep the state
 * in m_nFrame, m_bPressed and m_bHover, and DrawItem turns it into a picture when the button is
 * owner-drawn. The first move over the button grabs the mouse; later moves watch for the pointer
 * leaving and give the grab back, as do hiding and destruction. A left release emits command() and
 * then clicked().
 */
#include "sync/session/ui/HoverBitmapButton.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

CHoverBitmapButton::CHoverBitmapButton(QWidget* parent) : QPushButton(parent) {
    // Moves must arrive without a button held, or hovering is never seen.
    setMouseTracking(true);
    // No click focus: Qt would give the focus before the press handler runs,
    // and a press on an unfocused button must do nothing but focus it.
    setFocusPolicy(Qt::TabFocus);
    // EnabledChange tells only of later changes, so the starting state is read here.
    m_bDisabled = isEnabled() ? 0 : 1;
}

CHoverBitmapButton::CHoverBitmapButton(const QString& text, int controlId, QWidget* parent)
    : CHoverBitmapButton(parent) {
    setText(text);
    m_nControlId = controlId;
}

CHoverBitmapButton::~CHoverBitmapButton() {
    if (mouseGrabber() == this) {
        releaseMouse();
    }
}

void CHoverBitmapButton::SetOwnerDraw(bool ownerDraw) {
    m_bOwnerDraw = ownerDraw;
    update();
}

void CHoverBitmapButton::Repaint() {
    // repaint() draws at once, where update() would wait for the event loop; a new frame is
    // visible before the handler goes on.
    repaint();
}

void CHoverBitmapButton::TakeFocus() {
    setFocus(Qt::MouseFocusReason);
}

void CHoverBitmapButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    // A flat frame while tracking, as focusOutEvent or a double click leaves it, fails this test,
    // so the next move raises the button again.
    if (m_bTracking && mouseGrabber() == this && m_nFrame != kFrameFlat) {
        // The grab delivers moves from outside too. On a button 70 pixels wide, x 0 to 69 is
        // inside and 70 ends the hover.
        if (!rect().contains(event->position().toPoint())) {
            m_nFrame = kFrameFlat;
            m_bPressed = 0;
            m_bHover = 0;
            Repaint();
            m_bTracking = 0;
            releaseMouse();
        }
        return;
    }
    // Holding the mouse is what lets the button see the pointer leave.
    if (isVisible()) {
        grabMouse();
    }
    m_bTracking = 1;
    // A move event has no button() of its own; buttons() tells which are held.
    m_bPressed = (event->buttons() & Qt::LeftButton) ? 1 : 0;
    m_bHover = 1;
    m_nFrame = m_bPressed ? kFrameSunken : kFrameRaised;
    Repaint();
}

void CHoverBitmapButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // Set before the focus moves, because focusInEvent chooses the sunken frame from it.
    m_bPressed = 1;
    m_bHover = 0;
    if (!hasFocus()) {
        TakeFocus();
        return;
    }
    m_nFrame = kFrameSunken;
    QPushButton::mousePressEvent(event);
    Repaint();
}

void CHoverBitmapButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    // Cleared first, so that focusInEvent, when TakeFocus() triggers it, shows the raised frame.
    m_bPressed = 0;
    m_bHover = 1;
    if (hasFocus()) {
        m_nFrame = kFrameRaised;
        Repaint();
    } else {
        TakeFocus();
    }
    // The release alone reports the click, wherever the pointer is now; the
    // base class would report it only inside and only after a press it saw.
    setDown(false);
    const int id = m_nControlId;
    emit command(id);
    // The base class's release handler is not called for the left button, so clicked() goes out
    // once per release.
    emit clicked(isChecked());
}

void CHoverBitmapButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QPushButton::mouseDoubleClickEvent(event);
        return;
    }
    m_bPressed = 1;
    if (!hasFocus()) {
        TakeFocus();
        return;
    }
    m_nFrame = kFrameSunken;
    Repaint();
    // QWidget's double-click handler calls mousePressEvent, which sinks the frame again. The flat
    // value set afterwards is not painted here; it makes the next move start tracking afresh.
    QPushButton::mouseDoubleClickEvent(event);
    m_nFrame = kFrameFlat;
}

void CHoverBitmapButton::focusInEvent(QFocusEvent* event) {
    m_bFocused = 1;
    // Focus counts as hover, so IsHover() can be true with the pointer elsewhere.
    m_bHover = 1;
    m_nFrame = m_bPressed ? kFrameSunken : kFrameRaised;
    QPushButton::focusInEvent(event);
    Repaint();
}

void CHoverBitmapButton::focusOutEvent(QFocusEvent* event) {
    m_nFrame = kFrameFlat;
    m_bFocused = 0;
    m_bHover = 0;
    QPushButton::focusOutEvent(event);
    Repaint();
}

void CHoverBitmapButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        m_bDisabled = isEnabled() ? 0 : 1;
    }
    QPushButton::changeEvent(event);
}

void CHoverBitmapButton::hideEvent(QHideEvent* event) {
    // A hidden button must not keep the mouse from the rest of the program.
    if (mouseGrabber() == this) {
        releaseMouse();
    }
    // Tracking ends with the grab, so the first move after the button is shown again takes the
    // mouse anew.
    m_bTracking = 0;
    QPushButton::hideEvent(event);
}

void CHoverBitmapButton::paintEvent(QPaintEvent* event) {
    if (!m_bOwnerDraw) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    DrawItem(painter, rect());
}

void CHoverBitmapButton::DrawItem(QPainter& painter, QRect rect) {
    painter.save();
    const QPalette& pal = palette();
    const QColor face = pal.color(QPalette::Button);
    const QColor shadow = pal.color(QPalette::Dark);
    const QColor highlight = pal.color(QPalette::Light);
    painter.fillRect(rect, face);

    QColor topLeft = face;
    QColor bottomRight = face;
    // The light comes from the top left: a sunken frame is dark there, a raised one light. A flat
    // frame draws its lines in the face colour, so they vanish.
    if (m_nFrame == kFrameSunken) {
        topLeft = shadow;
        bottomRight = highlight;
    } else if (m_nFrame == kFrameRaised) {
        topLeft = highlight;
        bottomRight = shadow;
    }
    const int left = rect.left();
    const int top = rect.top();
    // QRect::right() is left + width - 1: in a rectangle 70 by 26 at the origin, right is 69 and
    // bottom 25, so the lines stay inside. The top and left lines stop one pixel short and leave
    // the shared corners to the other colour.
    const int right = rect.right();
    const int bottom = rect.bottom();
    painter.setPen(topLeft);
    painter.drawLine(left, top, right - 1, top);
    painter.drawLine(left, top, left, bottom - 1);
    painter.setPen(bottomRight);
    painter.drawLine(right, top, right, bottom);
    painter.drawLine(left, bottom, right, bottom);

    rect.adjust(5, 2, -5, -2);
    m_bDisabled = isEnabled() ? 0 : 1;
    if (!m_bDisabled && m_bPressed) {
        // The text moves with the pressed face by one pixel each way; a disabled button does not
        // move it.
        rect.translate(1, 1);
    }
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    painter.setFont(font());
    if (m_bDisabled) {
        // Embossed: a light copy below right, the shadow-coloured text on top.
        painter.setPen(highlight);
        painter.drawText(rect.translated(1, 1), flags, text());
        painter.setPen(shadow);
        painter.drawText(rect, flags, text());
    } else {
        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawText(rect, flags, text());
    }
    painter.restore();
}
