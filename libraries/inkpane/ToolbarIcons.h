#pragma once
// The toolbar pictures of the sketch and note dialogs, drawn here in black on
// a clear ground, 22 by 20 pixels.

#include <QIcon>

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

} // namespace inkpane
