#include "dock/dockstrip/ui/DockShellFactory.h"

#include "dock/dockstrip/NoDockShell.h"
#include "dock/dockstrip/X11DockShell.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

namespace dockstrip {
namespace {

// The number of the X screen whose root the window hangs under.
int screenNumberOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry)
        return 0;
    const xcb_window_t root = geometry->root;
    free(geometry);
    int number = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++number) {
        if (it.data->root == root)
            return number;
    }
    return 0;
}

} // namespace

std::unique_ptr<DockShell> makeDockShell(QWidget& window) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection()) {
            const auto id = static_cast<xcb_window_t>(window.winId());
            auto shell = std::make_unique<X11DockShell>(x11->connection(), id,
                                                        screenNumberOf(x11->connection(), id));
            if (shell->canDock())
                return shell;
        }
    }
    return std::make_unique<NoDockShell>();
}

} // namespace dockstrip
