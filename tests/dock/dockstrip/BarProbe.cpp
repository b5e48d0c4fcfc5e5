// A launch bar window without the launch bar program: docked or floating as
// asked, with a made-up program list. With --probe it also opens a second,
// maximised window, waits until the desktop has placed it, prints where the
// bar, that window and the screen's available area are, and ends.
//
//   dockstrip_bar_probe [--edge top|bottom|floating|none] [--programs N] [--user NAME]
//                       [--probe] [--await-dock] [--fullscreen] [--before X,Y,W,H]
//
// --edge none: a first start, with nothing saved.
// --before X,Y,W,H: a window at that place is shown before the bar; once the
// bar shows, the probe prints where both are (BEFORE, BAR) and ends.
// --await-dock: the desktop has no window manager yet; the probe prints
// "SHOWN" once the bar floats, then waits for one to come and dock the bar.
// --fullscreen: once settled, a full-screen window opens and closes again;
// the probe prints the bar's stacking as the window manager shows it
// (STACKING <phase> <above> <below>) after each step.
// Every probe prints the overlaps of the bar's controls and the controls
// outside the window or the screen (CONTROLS <overlaps> <outside>).

#include "dock/dockstrip/AppBarIni.h"
#include "platform/settings/Settings.h"
#include "tests/dock/dockstrip/LoneBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <xcb/xcb_ewmh.h>

using namespace dockstrip;

namespace {

constexpr int kSettleMs = 60000;

void print(const char* what, const QRect& r) {
    std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
    std::fflush(stdout);
}

// The window manager's _NET_WM_STATE of `window`: above, below.
std::pair<bool, bool> stackingOf(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.windowHandle())
        return {false, false};
    static xcb_ewmh_connection_t ewmh;
    static const bool ready = [x11] {
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(x11->connection(), &ewmh);
        return cookies && xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr);
    }();
    if (!ready)
        return {false, false};
    xcb_ewmh_get_atoms_reply_t state;
    const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
    if (!xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, id), &state, nullptr))
        return {false, false};
    xcb_atom_t* end = state.atoms + state.atoms_len;
    const std::pair<bool, bool> result{std::find(state.atoms, end, ewmh._NET_WM_STATE_ABOVE) != end,
                                       std::find(state.atoms, end, ewmh._NET_WM_STATE_BELOW) !=
                                           end};
    xcb_ewmh_get_atoms_reply_wipe(&state);
    return result;
}

// Serves the event loop until `done` holds; false after the bound.
bool settle(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kSettleMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Edge edge = Edge::Top;
    int count = 6;
    QString user = QStringLiteral("Ann Lee");
    bool probe = false;
    bool awaitDock = false;
    bool fullScreen = false;
    bool firstStart = false;
    std::optional<QRect> before;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == QLatin1String("--edge")) {
            edge = next == QLatin1String("bottom")     ? Edge::Bottom
                   : next == QLatin1String("floating") ? Edge::Floating
                                                       : Edge::Top;
            firstStart = next == QLatin1String("none");
            ++i;
        } else if (args[i] == QLatin1String("--before")) {
            const QStringList v = next.split(QLatin1Char(','));
            if (v.size() == 4)
                before = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
            ++i;
        } else if (args[i] == QLatin1String("--programs")) {
            count = next.toInt();
            ++i;
        } else if (args[i] == QLatin1String("--user")) {
            user = next;
            ++i;
        } else if (args[i] == QLatin1String("--probe")) {
            probe = true;
        } else if (args[i] == QLatin1String("--await-dock")) {
            awaitDock = true;
            probe = true;
        } else if (args[i] == QLatin1String("--fullscreen")) {
            fullScreen = true;
            probe = true;
        }
    }

    // WIN.INI of its own, holding the edge asked for as the saved one: the
    // toolbar takes it as far as the desktop lets it.
    QTemporaryDir settingsFolder;
    platform::settings::setRootFolder(settingsFolder.path());
    if (!firstStart)
        AppBarIni::write(QRect(), edge, false, true);

    // Another program's window, there before the bar.
    QWidget earlier;
    if (before) {
        earlier.setWindowTitle(QStringLiteral("Earlier window"));
        earlier.setGeometry(*before);
        earlier.show();
        if (!settle([&] { return earlier.windowHandle()->isExposed(); })) {
            std::fprintf(stderr, "the earlier window never showed\n");
            return 2;
        }
    }

    bartest::LoneBar lone(count, user);
    AppBarWindow& bar = lone.window();
    QObject::connect(&lone.buttons(), &BarButtons::closeClicked, &app, &QApplication::quit);
    lone.start();
    bar.show();
    if (before) {
        // Shown, and where the toolbar put it.
        const bool shown = settle([&] {
            return bar.isVisible() && bar.windowHandle()->isExposed() && !bar.sliding() &&
                   bar.inPlace() &&
                   (isDocked(bar.appBar()->edge()) ||
                    outerGeometry(bar).topLeft() == bar.appBar()->floatingPlace().topLeft());
        });
        std::printf("EDGE %d\n", static_cast<int>(bar.appBar()->edge()));
        print("BEFORE", earlier.frameGeometry());
        print("BAR", outerGeometry(bar));
        return shown ? 0 : 2;
    }
    if (!probe)
        return app.exec();

    const QRect screen = bar.screen()->geometry();
    const auto controls = [&] {
        std::printf("CONTROLS %d %d\n", lone.overlaps(), lone.outside(screen));
        std::fflush(stdout);
    };
    if (awaitDock) {
        if (!settle([&] { return bar.isVisible() && bar.windowHandle()->isExposed(); })) {
            std::fprintf(stderr, "the bar never showed\n");
            return 2;
        }
        std::printf("EDGE %d\n", static_cast<int>(bar.appBar()->edge()));
        controls();
        std::printf("SHOWN\n");
        std::fflush(stdout);
    }

    QWidget other;
    other.setWindowTitle(QStringLiteral("Other window"));
    QRect available;
    // Docked: wait until the desktop has taken the strip off the screen and
    // the other window lies inside what is left. Floating: until nothing is
    // taken off (a bar of an earlier run may still be going). The desktop may
    // still show an earlier run's strip for a moment, an edge of its own or
    // the other one: settled means exactly this bar's strip is off the
    // available area, nothing more.
    const bool settled = settle([&] {
        if (!other.isVisible())
            other.showMaximized();
        available = bar.screen()->availableGeometry();
        const bool placed =
            other.windowHandle() && other.windowHandle()->isExposed() && other.isMaximized();
        const bool wanted = !awaitDock || isDocked(bar.appBar()->edge());
        return wanted && placed && bar.inPlace() && available.contains(other.frameGeometry()) &&
               (isDocked(bar.appBar()->edge()) ? !available.intersects(bar.geometry()) &&
                                                     available.united(bar.geometry()) == screen
                                               : available == screen);
    });
    if (!settled) {
        const QRect b = bar.geometry();
        const QRect o = other.frameGeometry();
        std::fprintf(stderr,
                     "never settled: edge %d, in place %d, bar %d,%d %dx%d, "
                     "available %d,%d %dx%d, other %d,%d %dx%d\n",
                     static_cast<int>(bar.appBar()->edge()), int(bar.inPlace()), b.x(), b.y(),
                     b.width(), b.height(), available.x(), available.y(), available.width(),
                     available.height(), o.x(), o.y(), o.width(), o.height());
    }
    std::printf("EDGE %d\n", static_cast<int>(bar.appBar()->edge()));
    print("SCREEN", screen);
    print("BAR", bar.geometry());
    // What the settled check saw, not a later reading of a desktop that may move on.
    print("AVAILABLE", available);
    print("OTHER", other.frameGeometry());
    controls();
    if (!settled)
        return 2;

    if (fullScreen) {
        const auto stacking = [&](const char* phase, bool above, bool below) {
            const bool seen = settle([&] {
                return bar.appBar()->fullScreenApp() == below &&
                       stackingOf(bar) == std::make_pair(above, below);
            });
            const auto [isAbove, isBelow] = stackingOf(bar);
            std::printf("STACKING %s %d %d\n", phase, int(isAbove), int(isBelow));
            std::fflush(stdout);
            return seen;
        };
        bool seen = stacking("before", true, false);
        QWidget film;
        film.setWindowTitle(QStringLiteral("Full-screen window"));
        film.showFullScreen();
        seen = stacking("fullscreen", false, true) && seen;
        film.close();
        seen = stacking("after", true, false) && seen;
        if (!seen)
            return 2;
    }
    return 0;
}
