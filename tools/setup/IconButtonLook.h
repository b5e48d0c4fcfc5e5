#pragma once
// What the flat icon push button draws in each of its states, and how it
// follows the mouse, without a window: the widget only paints what this says.

#include <QRect>
#include <QSize>

namespace setup {

enum class IconAlignment { BesideText = 0, AboveText = 1 };

struct IconButtonState {
    IconAlignment alignment = IconAlignment::BesideText;
    bool showText = true;
    bool drawBorder = true;
    bool flat = true;
    bool focusRectWhenFlat = false;
    bool mouseOver = false;
    bool pressed = false;
    bool focused = false;
    bool disabled = false;
};

enum class ButtonEdge {
    None,
    ShadowFrame,  // pressed, not flat
    Sunken,       // pressed, flat with border
    Raised3D,     // not pressed, not flat: two line pairs
    RaisedSingle, // not pressed, flat with the mouse over it and a border
};

struct IconButtonLook {
    bool blackFrame = false;    // not flat and focused: framed, the rest drawn 1 pixel inside
    bool activeColours = false; // mouse over or pressed
    ButtonEdge edge = ButtonEdge::None;
    bool hoverIcon = false;
    QRect iconRect;     // empty without an icon
    QRect captionRect;  // where the caption is centred; empty without one
    QSize contentShift; // 1,1 while pressed
    bool focusRect = false;
    QRect focusRectangle;
};

IconButtonLook lookOf(const IconButtonState& state, QSize button, QSize icon, bool hasCaption);

// Hover tracking of a flat button. A move entering with the left mouse button
// already held shows no hover until the button is released over it and the
// mouse moves again.
class FlatHover {
public:
    // True when the button must be repainted.
    bool mouseMove(bool leftHeld, bool inside);
    bool focusLost();
    bool mouseOver() const { return m_mouseOver; }

private:
    bool m_mouseOver = false;
    bool m_tracking = false;
};

} // namespace setup
