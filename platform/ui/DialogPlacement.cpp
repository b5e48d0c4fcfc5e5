#include "platform/ui/DialogPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace platform::ui {

namespace {

// What a window manager usually draws around a dialog before it has framed
// it: a title bar above, thin borders elsewhere.
const QMargins kUsualFrame(4, 32, 4, 4);

int placedStart(int start, int length, int first, int room) {
    if (length >= room)
        return first;
    return std::clamp(start, first, first + room - length);
}

// The dialog `window` shows, if it is one.
QDialog* dialogIn(const QWindow* window) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return qobject_cast<QDialog*>(widget);
    }
    return nullptr;
}

// A dialog is placed by Qt as it is shown (over its parent, else in the
// middle of its screen) unless the program moved it; a move before that
// would count as the program's and leave it where it stood. So the placer
// waits for the dialog's window: its Show comes after the dialog's own
// placement and before the screen shows anything, and its first exposure
// after the window manager has framed it, when its real frame is known.
class DialogPlacer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        static const char* const kAwaitsFrame = "kavriDialogAwaitsFrame";
        if (event->type() == QEvent::Show) {
            if (QDialog* dialog = dialogIn(window)) {
                // A layout that its parts' showing changed (a scroll bar
                // that appeared) settles now, not once the window is on the
                // screen: a resize then would go out with the position of a
                // frame not yet there, and put the title bar above the top.
                if (QLayout* layout = dialog->layout())
                    layout->activate();
                placeOnScreen(*dialog);
                window->setProperty(kAwaitsFrame, true);
            }
        } else if (event->type() == QEvent::Expose && window->property(kAwaitsFrame).toBool() &&
                   window->isExposed()) {
            window->setProperty(kAwaitsFrame, false);
            if (QDialog* dialog = dialogIn(window))
                placeOnScreen(*dialog);
        }
        return false;
    }
};

} // namespace

QRect placedOnScreen(const QRect& frame, const QRect& available) {
    QRect placed(frame.topLeft(), frame.size().boundedTo(available.size()));
    placed.moveTo(placedStart(frame.left(), placed.width(), available.left(), available.width()),
                  placedStart(frame.top(), placed.height(), available.top(), available.height()));
    return placed;
}

void placeOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen || !window.isWindow())
        return;
    const QRect inner = window.geometry();
    QRect frame = window.frameGeometry();
    QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                     frame.right() - inner.right(), frame.bottom() - inner.bottom());
    if (margins.isNull() && !(window.windowFlags() & Qt::FramelessWindowHint)) {
        margins = kUsualFrame;
        frame = inner.marginsAdded(margins);
    }
    const QRect placed = placedOnScreen(frame, screen->availableGeometry());
    if (placed == frame)
        return;
    if (placed.size() != frame.size()) {
        const QSize inside = placed.marginsRemoved(margins).size();
        window.resize(inside.expandedTo(window.minimumSize()));
    }
    // A window's position is its frame's. Only the screen asked for the move:
    // the window's next showing is placed afresh, as one never moved.
    const bool moved = window.testAttribute(Qt::WA_Moved);
    window.move(placed.topLeft());
    window.setAttribute(Qt::WA_Moved, moved);
}

void keepDialogsOnScreen() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    static const char* const kInstalled = "kavriDialogPlacer";
    if (app->property(kInstalled).toBool())
        return;
    app->setProperty(kInstalled, true);
    app->installEventFilter(new DialogPlacer(app));
}

} // namespace platform::ui
