/*
 * Computes what an icon button shows from its state and sizes, and separately tracks when the
 * mouse counts as being over a flat one. lookOf keeps nothing between calls, so the caller passes
 * the full state each time. FlatHover remembers two flags, and its return values tell the caller
 * when the hover look has changed and a repaint is due.
 */
#include "IconButtonLook.h"

namespace setup {

IconButtonLook lookOf(const IconButtonState& state, QSize button, QSize icon, bool hasCaption) {
    IconButtonLook look;
    QRect area(QPoint(0, 0), button);
    if (!state.flat && state.focused) {
        look.blackFrame = true;
        // The frame takes one pixel on each side, and the icon, caption and focus rectangle are
        // then laid out in what is left: 100 x 30 becomes 98 x 28 at (1, 1).
        area.adjust(1, 1, -1, -1);
    }
    look.activeColours = state.mouseOver || state.pressed;
    if (state.pressed) {
        if (!state.flat)
            look.edge = ButtonEdge::ShadowFrame;
        else if (state.drawBorder)
            look.edge = ButtonEdge::Sunken;
    } else if (!state.flat) {
        look.edge = ButtonEdge::Raised3D;
    } else if (state.mouseOver && state.drawBorder) {
        look.edge = ButtonEdge::RaisedSingle;
    }

    const bool caption = hasCaption && state.showText;
    QRect captionArea = area;
    if (!icon.isEmpty()) {
        look.hoverIcon = state.mouseOver || state.pressed;
        QPoint at;
        if (state.alignment == IconAlignment::BesideText) {
            if (caption) {
                // In an unframed button 30 high, a 16 x 16 icon lands at (3, 7) and the caption
                // area starts at x = 19.
                at = QPoint(area.left() + 3, area.top() + (area.height() - icon.height()) / 2);
                captionArea.setLeft(area.left() + icon.width() + 3);
            } else {
                at = QPoint(area.left() + (area.width() - icon.width()) / 2,
                            area.top() + (area.height() - icon.height()) / 2);
            }
        } else {
            at = QPoint(area.left() + (area.width() - icon.width()) / 2, area.top());
            if (caption)
                captionArea.setTop(area.top() + icon.height());
        }
        if (state.pressed)
            at += QPoint(1, 1);
        look.iconRect = QRect(at, icon);
    }
    if (caption) {
        if (state.pressed)
            captionArea.translate(1, 1);
        look.captionRect = captionArea;
    }
    // The icon and caption rectangles already include this shift; adding it to them again would
    // move them twice.
    if (state.pressed)
        look.contentShift = QSize(1, 1);
    look.focusRect = state.focused && (!state.flat || state.focusRectWhenFlat);
    if (look.focusRect)
        look.focusRectangle = area.adjusted(3, 3, -3, -3);
    return look;
}

// m_mouseOver is never true while m_tracking is false, so the first move in is the one that turns
// the hover on. Moves that leave the hover as it was return false.
bool FlatHover::mouseMove(bool leftHeld, bool inside) {
    if (leftHeld && !m_mouseOver)
        return false;
    if (!m_tracking) {
        if (!inside)
            return false;
        m_tracking = true;
        m_mouseOver = true;
        return true;
    }
    if (inside)
        return false;
    const bool repaint = m_mouseOver;
    m_mouseOver = false;
    if (!leftHeld)
        m_tracking = false;
    return repaint;
}

bool FlatHover::focusLost() {
    if (!m_mouseOver)
        return false;
    m_mouseOver = false;
    m_tracking = false;
    return true;
}

} // namespace setup
