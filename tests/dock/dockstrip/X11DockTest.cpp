// The bar on a real X server: a docked bar's strip is taken off the screen's
// available area, so another window, maximised, leaves it free; a window
// manager that starts after the bar docks it; a full-screen window drops the
// bar below it; and on narrow screens no control lies under another. Each
// case starts its own Xvfb (on a display it picks) and openbox, so no strip
// of an earlier case can linger on the desktop it reads; the test is skipped
// when they cannot start.

#include "tests/X11Desktop.h"

#include <QProcess>
#include <QRect>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using kavritest::X11Desktop;

namespace {

constexpr int kProbeMs = 180000;

// What the probe printed: rectangles and other lines by their first word.
struct ProbeReport {
    int exitCode = -1;
    std::map<QString, QRect> rects;
    std::map<QString, QList<int>> numbers; // the last line of each word
    std::vector<QList<int>> stacking;      // every STACKING line in order

    void read(const QByteArray& text) {
        for (const QByteArray& line : text.split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.isEmpty() || words[0].isEmpty())
                continue;
            const QString word = QString::fromLatin1(words[0]);
            // STACKING names its phase before the numbers.
            const qsizetype first = word == QLatin1String("STACKING") ? 2 : 1;
            QList<int> values;
            for (qsizetype i = first; i < words.size(); ++i)
                values << words[i].toInt();
            if (word == QLatin1String("STACKING"))
                stacking.push_back(values);
            numbers[word] = values;
            if (words.size() == 5)
                rects[word] = QRect(values[0], values[1], values[2], values[3]);
        }
    }
};

class X11DockTest : public ::testing::Test {
protected:
    // Starts the bar on `desktop` with `args`; `shown` runs once the probe
    // said SHOWN. The report of the whole run.
    static ProbeReport probe(const X11Desktop& desktop, const QStringList& args,
                             const std::function<void()>& shown = {}) {
        QProcess bar;
        bar.setProcessEnvironment(desktop.environment());
        bar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bar.start(QStringLiteral(KAVRI_BAR_PROBE), args);
        ProbeReport report;
        QByteArray out;
        bool told = false;
        while (bar.state() != QProcess::NotRunning || bar.bytesAvailable() > 0) {
            if (!bar.waitForReadyRead(kProbeMs) && bar.state() != QProcess::NotRunning) {
                ADD_FAILURE() << "the probe fell silent";
                bar.kill();
                break;
            }
            out += bar.readAllStandardOutput();
            if (!told && shown && out.contains("SHOWN\n")) {
                told = true;
                shown();
            }
        }
        bar.waitForFinished(kProbeMs);
        out += bar.readAllStandardOutput();
        std::printf("%s", out.constData());
        report.read(out);
        report.exitCode = bar.exitStatus() == QProcess::NormalExit ? bar.exitCode() : -1;
        return report;
    }
};

#define START_DESKTOP(desktop, ...)                                                                \
    if (const QString problem = (desktop).start(__VA_ARGS__); !problem.isEmpty())                  \
    GTEST_SKIP() << "no X server with a window manager could start (" << problem.toStdString()     \
                 << ")"

TEST_F(X11DockTest, ADockedBarReservesItsEdgeAndAFloatingOneNothing) {
    const QRect screen(0, 0, 1024, 768);
    const int thickness = 39;
    const struct {
        const char* edge;
        QRect bar;
        QRect available;
    } cases[] = {
        {"top", {0, 0, 1024, thickness}, {0, thickness, 1024, 768 - thickness}},
        {"bottom", {0, 768 - thickness, 1024, thickness}, {0, 0, 1024, 768 - thickness}},
        {"floating", {}, screen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        X11Desktop desktop;
        START_DESKTOP(desktop);
        const ProbeReport report =
            probe(desktop, {QStringLiteral("--edge"), QString::fromLatin1(c.edge),
                            QStringLiteral("--probe")});
        EXPECT_EQ(report.exitCode, 0) << "the desktop never settled";
        ASSERT_EQ(report.rects.count("SCREEN"), 1u);
        EXPECT_EQ(report.rects.at("SCREEN"), screen);
        if (!c.bar.isNull()) {
            EXPECT_EQ(report.rects.at("BAR"), c.bar);
        }
        EXPECT_EQ(report.rects.at("AVAILABLE"), c.available);
        // The maximised window keeps clear of the strip.
        EXPECT_TRUE(c.available.contains(report.rects.at("OTHER")));
        if (!c.bar.isNull()) {
            EXPECT_FALSE(report.rects.at("OTHER").intersects(c.bar));
        }
    }
}

// A first start, with nothing saved: the bar docks at the top and reserves
// its strip, so a maximised window (a viewer) keeps its title bar and
// toolbar clear of it.
TEST_F(X11DockTest, AFirstStartDocksAtTheTopAndAMaximisedWindowLeavesItsStrip) {
    for (const QSize screen : {QSize(800, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(::testing::Message() << screen.width() << "x" << screen.height());
        X11Desktop desktop;
        START_DESKTOP(desktop, screen);
        const ProbeReport report = probe(
            desktop, {QStringLiteral("--edge"), QStringLiteral("none"), QStringLiteral("--probe")});
        EXPECT_EQ(report.exitCode, 0) << "the desktop never settled";
        EXPECT_EQ(report.numbers.at("EDGE"), QList<int>{1});
        const QRect bar(0, 0, screen.width(), 39);
        EXPECT_EQ(report.rects.at("BAR"), bar);
        EXPECT_EQ(report.rects.at("AVAILABLE"), QRect(0, 39, screen.width(), screen.height() - 39));
        EXPECT_FALSE(report.rects.at("OTHER").intersects(bar));
        EXPECT_TRUE(report.rects.at("AVAILABLE").contains(report.rects.at("OTHER")));
    }
}

// Where nothing reserves an edge (no window manager), a first start floats
// where it covers none of the windows already there; when they leave no
// room, in the bottom right corner, clear of title bars and toolbars.
TEST_F(X11DockTest, WithoutAWindowManagerAFirstStartFloatsClearOfTheWindowsThere) {
    const QRect screen(0, 0, 1024, 768);
    const struct {
        const char* what;
        QRect before;
        bool room;
    } cases[] = {
        {"a window at the top right", {400, 0, 624, 300}, true},
        {"a window over the whole screen", screen, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        X11Desktop desktop;
        START_DESKTOP(desktop, screen.size(), false);
        const ProbeReport report = probe(desktop, {QStringLiteral("--edge"), QStringLiteral("none"),
                                                   QStringLiteral("--before"),
                                                   QStringLiteral("%1,%2,%3,%4")
                                                       .arg(c.before.x())
                                                       .arg(c.before.y())
                                                       .arg(c.before.width())
                                                       .arg(c.before.height())});
        EXPECT_EQ(report.exitCode, 0) << "the bar never showed in its place";
        EXPECT_EQ(report.numbers.at("EDGE"), QList<int>{-2});
        ASSERT_EQ(report.rects.count("BAR"), 1u);
        const QRect bar = report.rects.at("BAR");
        EXPECT_EQ(report.rects.at("BEFORE"), c.before);
        EXPECT_TRUE(screen.contains(bar));
        if (c.room) {
            EXPECT_FALSE(bar.intersects(c.before));
        } else {
            EXPECT_EQ(bar.bottomRight(), screen.bottomRight());
        }
    }
}

TEST_F(X11DockTest, AWindowManagerThatStartsAfterTheBarDocksIt) {
    X11Desktop desktop;
    START_DESKTOP(desktop, QSize(1024, 768), false);
    QString late;
    const ProbeReport report =
        probe(desktop,
              {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--await-dock")},
              [&] { late = desktop.startWindowManager(); });
    ASSERT_TRUE(late.isEmpty()) << late.toStdString();
    EXPECT_EQ(report.exitCode, 0) << "the bar never docked";
    EXPECT_EQ(report.numbers.at("EDGE"), QList<int>{3});
    EXPECT_EQ(report.rects.at("BAR"), QRect(0, 768 - 39, 1024, 39));
    EXPECT_EQ(report.rects.at("AVAILABLE"), QRect(0, 0, 1024, 768 - 39));
    EXPECT_EQ(report.numbers.at("CONTROLS"), (QList<int>{0, 0}));
}

TEST_F(X11DockTest, AFullScreenWindowDropsTheAlwaysOnTopBarBelowItUntilItCloses) {
    X11Desktop desktop;
    START_DESKTOP(desktop);
    const ProbeReport report = probe(
        desktop, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--fullscreen")});
    EXPECT_EQ(report.exitCode, 0);
    // Above and below as the window manager keeps them on the bar's window.
    const std::vector<QList<int>> expected{{1, 0}, {0, 1}, {1, 0}};
    EXPECT_EQ(report.stacking, expected);
}

TEST_F(X11DockTest, OnNarrowScreensNoControlLiesUnderAnotherOrOutsideTheBar) {
    const QString longName = QStringLiteral("Maximilian Alexander Fitzgerald-Montgomery");
    for (const QSize screen : {QSize(640, 480), QSize(800, 600), QSize(1024, 768)}) {
        for (const char* edge : {"top", "floating"}) {
            SCOPED_TRACE(::testing::Message() << screen.width() << " " << edge);
            X11Desktop desktop;
            START_DESKTOP(desktop, screen);
            const ProbeReport report =
                probe(desktop, {QStringLiteral("--edge"), QString::fromLatin1(edge),
                                QStringLiteral("--programs"), QStringLiteral("20"),
                                QStringLiteral("--user"), longName, QStringLiteral("--probe")});
            EXPECT_EQ(report.exitCode, 0);
            EXPECT_EQ(report.numbers.at("CONTROLS"), (QList<int>{0, 0}));
        }
    }
}

} // namespace
