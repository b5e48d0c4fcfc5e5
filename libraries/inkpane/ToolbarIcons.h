#pragma once
// The toolbar pictures of the sketch and note dialogs, drawn here in black on
// a clear ground, 22 by 20 pixels, and the widths their buttons keep.

#include <QIcon>

class QToolBar;

namespace inkpane {

enum class IconId {
    Select,
    Pen,
    Eraser,
    Paint,
    Block,
    Circle,
    Line,
    Text,
    Clear,
    Delete,
    Undo,
    Cut,
    Copy,
    Paste,
    Export,
    SelectAll,
};

QIcon toolbarIcon(IconId id);

// The narrowest and widest a toolbar button may be, in pixels.
struct ButtonWidths {
    int minimum = 0;
    int maximum = 0;
    friend bool operator==(const ButtonWidths&, const ButtonWidths&) = default;
};
// The note dialog's toolbar: always 50 to 150.
inline constexpr ButtonWidths kNoteButtonWidths{50, 150};
// The sketch dialog's two toolbars, by the width of the screen's available
// area: below 800 pixels 20 to 40, exactly 800 30 to 50, above 800 50 to 150.
ButtonWidths sketchButtonWidths(int screenWidth);
// The sketch widths for the screen the program starts on.
ButtonWidths sketchButtonWidths();
// Holds every button of `bar` between the widths; called once its buttons are in.
void applyButtonWidths(QToolBar* bar, ButtonWidths widths);

} // namespace inkpane
