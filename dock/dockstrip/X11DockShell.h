#pragma once
// Reserving a screen edge on X11: the window manager's strut hints
// (_NET_WM_STRUT_PARTIAL and _NET_WM_STRUT) on the bar's window, through
// xcb's EWMH helpers. Once watched, it follows the desktop: a window manager
// that starts or ends, and windows that go full screen (_NET_WM_STATE).

#include "dock/dockstrip/DockShell.h"

#include <QAbstractNativeEventFilter>
#include <functional>
#include <memory>
#include <xcb/xcb.h>

class QTimer;

namespace dockstrip {

class X11DockShell final : public DockShell, private QAbstractNativeEventFilter {
public:
    // `connection` stays the caller's; `window` names the bar's top-level
    // window at the time of the call (a toolkit may replace it, for instance
    // when it is shown with other stacking hints).
    using WindowId = std::function<xcb_window_t()>;
    X11DockShell(xcb_connection_t* connection, WindowId window, int screenNumber);
    ~X11DockShell() override;
    X11DockShell(const X11DockShell&) = delete;
    X11DockShell& operator=(const X11DockShell&) = delete;

    // Whether the connection and screen can be worked with at all (a window
    // manager may still be missing).
    bool usable() const;
    // True when a window manager runs that honours strut hints.
    bool canDock() const override { return m_canDock; }
    bool fullScreenApp() const override { return m_fullScreen; }
    // Follows the desktop through the application's native events (needs
    // the QCoreApplication whose connection this is).
    void watch(std::function<void()> changed) override;
    QRect freeArea(const QRect& screen) const override;
    void reserve(Edge edge, const QRect& rect) override;
    // X11 keeps no list of auto-hidden bars, so no edge is ever refused.
    bool claimAutoHide(Edge) override { return true; }
    void releaseAutoHide() override {}
    // The viewable top-level windows but the bar's own (and its frame), a
    // desktop's background and menus; read from the window tree, so also
    // without a window manager.
    std::vector<QRect> otherWindows() const override;
    // Through the window manager: maximised, then made the active window.
    bool bringUp(const QString& title) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // Reads the desktop's state again; calls the watcher when it changed.
    void refresh();
    bool windowManagerDocks() const;
    bool anyFullScreen() const;
    // Property changes of every managed window reach this connection.
    void followClients();
    void addEventMask(xcb_window_t window, uint32_t mask);

    struct Ewmh;
    std::unique_ptr<Ewmh> m_ewmh;
    WindowId m_window;
    int m_screenNumber;
    bool m_canDock = false;
    bool m_fullScreen = false;
    std::function<void()> m_changed;
    // Events come in bursts (a window manager sets a dozen properties as it
    // starts): one look after the burst.
    std::unique_ptr<QTimer> m_refresh;
};

} // namespace dockstrip
