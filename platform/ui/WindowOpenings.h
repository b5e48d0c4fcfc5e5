#pragma once
// Each showing of a window is an opening of its own: a dialog the user
// closed and opened again is another one. A program that says a thing about
// an open dialog says it once for as long as that dialog stays open, and
// tells the openings apart by these numbers.

#include <QList>
#include <QWidget>

namespace platform::ui {

// The number of the window's present opening: the same for as long as it
// stays shown, a new one once it has been hidden and shown again. Never 0.
quint64 openingOf(QWidget& window);

// The openings of `windows`, in their order.
QList<quint64> openingsOf(const QWidgetList& windows);

} // namespace platform::ui
