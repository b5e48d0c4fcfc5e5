#pragma once
// What the toolbar needs of the desktop to reserve a screen edge: on X11 the
// window manager's strut hints (X11DockShell), elsewhere nothing (the bar
// floats). Tests give their own.

#include "dock/dockstrip/AppBarState.h"

#include <QRect>
#include <QString>
#include <functional>
#include <vector>

namespace dockstrip {

class DockShell {
public:
    virtual ~DockShell() = default;

    // Whether a window can reserve a screen edge now. A desktop may gain
    // this (a window manager starts after the bar) or lose it.
    virtual bool canDock() const = 0;
    // Whether another window covers the whole screen now (a film, a game,
    // a presentation): a bar that stays on top then stays below it.
    virtual bool fullScreenApp() const { return false; }
    // `changed` is called whenever canDock() or fullScreenApp() may have
    // changed; a desktop that never changes never calls it.
    virtual void watch(std::function<void()> changed) { (void)changed; }
    // The screen less the strips that other windows reserve (never this
    // bar's own); the whole screen when nobody reserves anything.
    virtual QRect freeArea(const QRect& screen) const = 0;
    // Reserves `rect` (screen coordinates) along `edge`, replacing what this
    // bar reserved before; an empty rectangle or a floating edge reserves
    // nothing.
    virtual void reserve(Edge edge, const QRect& rect) = 0;
    // Makes the bar the auto-hidden bar of `edge`; false when another one
    // holds that edge.
    virtual bool claimAutoHide(Edge edge) = 0;
    virtual void releaseAutoHide() = 0;
    // Other programs' windows on the screen now (screen coordinates), where
    // the desktop tells them: a bar that floats on its first start keeps
    // clear of them. Empty where the desktop does not say.
    virtual std::vector<QRect> otherWindows() const { return {}; }
    // Brings another program's top-level window, found by its exact title,
    // to the front maximised; false when no such window is known here.
    virtual bool bringUp(const QString& title) {
        (void)title;
        return false;
    }
};

} // namespace dockstrip
