#include "platform/ui/DialogPlacement.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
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

class DialogPlacer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        placeOnScreen(*dialog);
        // Once the window manager has framed it, its real frame is known.
        QTimer::singleShot(100, dialog, [guard = QPointer<QDialog>(dialog)] {
            if (guard && guard->isVisible())
                placeOnScreen(*guard);
        });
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
    // A window's position is its frame's.
    window.move(placed.topLeft());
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
