#pragma once
// Reserving a screen edge on X11: the window manager's strut hints
// (_NET_WM_STRUT_PARTIAL and _NET_WM_STRUT) on the bar's window, through
// xcb's EWMH helpers.

#include "dock/dockstrip/DockShell.h"

#include <functional>
#include <memory>
#include <xcb/xcb.h>

namespace dockstrip {

class X11DockShell final : public DockShell {
public:
    // `connection` stays the caller's; `window` names the bar's top-level
    // window at the time of the call (a toolkit may replace it, for instance
    // when it is shown with other stacking hints).
    using WindowId = std::function<xcb_window_t()>;
    X11DockShell(xcb_connection_t* connection, WindowId window, int screenNumber);
    ~X11DockShell() override;
    X11DockShell(const X11DockShell&) = delete;
    X11DockShell& operator=(const X11DockShell&) = delete;

    // True when a window manager runs that honours strut hints.
    bool canDock() const override { return m_canDock; }
    QRect freeArea(const QRect& screen) const override;
    void reserve(Edge edge, const QRect& rect) override;
    // X11 keeps no list of auto-hidden bars, so no edge is ever refused.
    bool claimAutoHide(Edge) override { return true; }
    void releaseAutoHide() override {}
    // Through the window manager: maximised, then made the active window.
    bool bringUp(const QString& title) override;

private:
    struct Ewmh;
    std::unique_ptr<Ewmh> m_ewmh;
    WindowId m_window;
    int m_screenNumber;
    bool m_canDock = false;
};

} // namespace dockstrip
