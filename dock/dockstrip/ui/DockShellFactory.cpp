#include "dock/dockstrip/ui/DockShellFactory.h"

#include "dock/dockstrip/NoDockShell.h"
#include "dock/dockstrip/X11DockShell.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

namespace dockstrip {
namespace {

// The X screen of the display the program was started on.
int defaultScreenNumber() {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        free(host);
    return screen;
}

} // namespace

std::unique_ptr<DockShell> makeDockShell(QWidget& window) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection()) {
            // The native window is looked up at each call: it comes with the
            // first show, and the toolkit may replace it later.
            auto shell = std::make_unique<X11DockShell>(
                x11->connection(),
                [bar = QPointer<QWidget>(&window)] {
                    return bar && bar->windowHandle()
                               ? static_cast<xcb_window_t>(bar->windowHandle()->winId())
                               : xcb_window_t(XCB_NONE);
                },
                defaultScreenNumber());
            // Also without a window manager now: one that starts later is
            // used from then on.
            if (shell->usable())
                return shell;
        }
    }
    return std::make_unique<NoDockShell>();
}

} // namespace dockstrip
