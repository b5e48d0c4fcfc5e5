#pragma once
// Every dialog opens where Qt puts it (over its parent, else in the middle of
// its screen) and whole on its screen: its frame, title bar included, moved
// only as far as it must to lie inside the screen's free area (a tall dialog
// centred on a window near the top of a small screen would otherwise open
// with its title bar, and the only handle to move it, above the screen).

#include <QMargins>
#include <QRect>

class QWidget;

namespace platform::ui {

// The frame `frame` moved (and, where it is larger, cut down) to lie inside
// `available`; its top-left corner is kept visible first.
QRect placedOnScreen(const QRect& frame, const QRect& available);

// Places the window `window` so: its frame where the window manager has
// framed it, else the frame a window manager usually adds.
void placeOnScreen(QWidget& window);

// Watches every dialog of the application as it is shown and, once Qt has
// placed it, places it on its screen. Idempotent; every program with windows
// does it at its start.
void keepDialogsOnScreen();

} // namespace platform::ui
