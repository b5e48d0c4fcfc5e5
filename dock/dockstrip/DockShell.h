#pragma once
// What the toolbar needs of the desktop to reserve a screen edge: on X11 the
// window manager's strut hints (X11DockShell), elsewhere nothing (the bar
// floats). Tests give their own.

#include "dock/dockstrip/AppBarState.h"

#include <QRect>
#include <QString>

namespace dockstrip {

class DockShell {
public:
    virtual ~DockShell() = default;

    // Whether a window can reserve a screen edge in this session.
    virtual bool canDock() const = 0;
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
    // Brings another program's top-level window, found by its exact title,
    // to the front maximised; false when no such window is known here.
    virtual bool bringUp(const QString& title) {
        (void)title;
        return false;
    }
};

} // namespace dockstrip
