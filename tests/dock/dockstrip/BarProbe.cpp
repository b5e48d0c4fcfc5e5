// A launch bar window without the launch bar program: docked or floating as
// asked, with a made-up program list. With --probe it also opens a second,
// maximised window, waits until the desktop has placed it, prints where the
// bar, that window and the screen's available area are, and ends.
//
//   dockstrip_bar_probe [--edge top|bottom|floating] [--programs N] [--user NAME] [--probe]

#include "dock/dockstrip/ui/AppBarWindow.h"
#include "dock/dockstrip/ui/BarButtons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

using namespace dockstrip;

namespace {

void print(const char* what, const QRect& r) {
    std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Edge edge = Edge::Top;
    int count = 6;
    QString user = QStringLiteral("Ann Lee");
    bool probe = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == QLatin1String("--edge")) {
            edge = next == QLatin1String("bottom")     ? Edge::Bottom
                   : next == QLatin1String("floating") ? Edge::Floating
                                                       : Edge::Top;
            ++i;
        } else if (args[i] == QLatin1String("--programs")) {
            count = next.toInt();
            ++i;
        } else if (args[i] == QLatin1String("--user")) {
            user = next;
            ++i;
        } else if (args[i] == QLatin1String("--probe")) {
            probe = true;
        }
    }

    std::vector<ProgramEntry> programs;
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("Program %1").arg(i);
        programs.push_back({name, QString(), name});
    }

    AppBarWindow bar;
    bar.setWindowTitle(QStringLiteral("Kavri Desktop - Dockstrip"));
    BarButtons buttons(bar, {});
    bar.resize(126, 37);
    int firstRow = 1;
    const auto layout = [&](Edge e) {
        const ButtonLayout::Result r = buttons.layout(e, programs, user, firstRow);
        firstRow = r.firstRow;
        ButtonLayout::apply(*bar.appBar(), e, r);
    };
    const auto shift = [&](std::optional<int> row) {
        if (!row)
            return;
        firstRow = *row;
        buttons.shift(bar.appBar()->currentEdge(), programs, firstRow);
    };
    QObject::connect(&bar, &AppBarWindow::relayoutRequested, layout);
    QObject::connect(&buttons, &BarButtons::cycleLeftClicked,
                     [&] { shift(ButtonLayout::cycleLeft(firstRow)); });
    QObject::connect(&buttons, &BarButtons::cycleRightClicked, [&] {
        shift(ButtonLayout::cycleRight(firstRow, buttons.last().shownCount, count));
    });
    QObject::connect(&buttons, &BarButtons::closeClicked, &app, &QApplication::quit);

    bar.startAppBar();
    layout(edge);
    bar.show();
    if (!probe)
        return app.exec();

    QWidget other;
    other.setWindowTitle(QStringLiteral("Other window"));
    const QRect screen = bar.screen()->geometry();
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    int result = 1;
    QRect available;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!other.isVisible())
            other.showMaximized();
        available = bar.screen()->availableGeometry();
        const bool placed =
            other.windowHandle() && other.windowHandle()->isExposed() && other.isMaximized();
        // Docked: wait until the desktop has taken the strip off the screen
        // and the other window lies inside what is left. Floating: until
        // nothing is taken off (a bar of an earlier run may still be going).
        // The desktop may still show an earlier run's strip for a moment, an
        // edge of its own or the other one: settled means exactly this bar's
        // strip is off the available area, nothing more.
        const bool settled = placed && bar.inPlace() && available.contains(other.frameGeometry()) &&
                             (isDocked(bar.appBar()->edge())
                                  ? !available.intersects(bar.geometry()) &&
                                        available.united(bar.geometry()) == screen
                                  : available == screen);
        if (settled || clock.elapsed() > 60000) {
            result = settled ? 0 : 2;
            if (!settled) {
                const QRect b = bar.geometry();
                const QRect o = other.frameGeometry();
                std::fprintf(stderr,
                             "never settled: placed %d, in place %d, bar %d,%d %dx%d, "
                             "available %d,%d %dx%d, other %d,%d %dx%d\n",
                             int(placed), int(bar.inPlace()), b.x(), b.y(), b.width(), b.height(),
                             available.x(), available.y(), available.width(), available.height(),
                             o.x(), o.y(), o.width(), o.height());
            }
            poll.stop();
            app.quit();
        }
    });
    poll.start(100);
    app.exec();
    std::printf("EDGE %d\n", static_cast<int>(bar.appBar()->edge()));
    print("SCREEN", screen);
    print("BAR", bar.geometry());
    // What the settled check saw, not a later reading of a desktop that may move on.
    print("AVAILABLE", available);
    print("OTHER", other.frameGeometry());
    std::fflush(stdout);
    return result;
}
