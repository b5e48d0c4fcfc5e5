// Launching one viewer at a time, with stand-in viewers started as real
// programs and the real session bus between them and the bar.

#include "dock/dockstrip/Launcher.h"

#include "platform/bus/BusWindow.h"
#include "tests/dock/dockstrip/BarStubs.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace dockstrip;
using namespace bartest;
namespace bus = platform::bus;

namespace {

// Keeps hide, show and bring-up calls in one list so that a test can check their order. Failure
// texts go to a list of their own and never disturb those comparisons.
class RecordingHost : public LaunchHost {
public:
    void hideBar() override { events << QStringLiteral("hide"); }
    void showBar() override { events << QStringLiteral("show"); }
    void bringUp(const QString& title) override { events << QStringLiteral("up ") + title; }
    void launchFailed(const QString& text) override { failures << text; }
    QStringList events;
    QStringList failures;
};

// Each test gets its own directory, bar title and start log, with Alpha and Beta ready to launch.
// The log path and bar title must be set before addViewer, which writes both into the viewer's
// script.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(m_dir.isValid());
        m_bar = unique("Launch bar");
        m_log = m_dir.filePath(QStringLiteral("starts.log"));
        // The handler reads m_launcher when a message arrives, not when the window is made. The
        // window can therefore exist before the launcher, and a test may replace the launcher
        // without rebuilding the window.
        m_window = std::make_unique<bus::BusWindow>(
            m_bar, [this](quint32 message, qlonglong, qlonglong) -> qlonglong {
                return message == bus::WM_LAUNCH_CONTINUE ? m_launcher->onLaunchContinue() : 0;
            });
        ASSERT_TRUE(m_window->isReachable());
        m_launcher = std::make_unique<Launcher>(m_host, m_link, m_dir.path(), times());
        for (const char* word : {"Alpha", "Beta"})
            addViewer(QString::fromLatin1(word));
    }
    void TearDown() override {
        // Stand-ins without a window are ended by their process id.
        for (const QString& line : logLines(m_log))
            ::kill(line.section(QLatin1Char(' '), 2, 2).toInt(), SIGTERM);
        // Waits for the titles to leave the bus. An entry that never had a window, such as "Lost",
        // passes at once.
        for (const ProgramEntry& program : m_programs)
            waitFor([&] { return !bus::exists(bus::viewerTitle(program.caption)); }, 30000);
    }

    // Only the three short intervals are set; `bound` keeps its default unless a test changes it.
    virtual LaunchTimes times() const {
        LaunchTimes t;
        t.startDelay = std::chrono::milliseconds(50);
        t.poll = std::chrono::milliseconds(50);
        t.settle = std::chrono::milliseconds(50);
        return t;
    }

    // A viewer `word` whose caption is unique on the bus.
    ProgramEntry& addViewer(const QString& word, const QStringList& extra = {}) {
        const QString caption = unique(word.toLatin1().constData());
        writeScript(
            m_dir.path(), word,
            QStringList{QStringLiteral("viewer"), caption, m_bar, QStringLiteral("--log"), m_log} +
                extra);
        // The word is also the path, which is what program() searches by. The returned reference
        // lasts only until the next push_back may move the entries.
        m_programs.push_back({word, word, caption});
        return m_programs.back();
    }
    // Matches the path exactly and returns a copy. An unknown word gives an empty entry, not an
    // error.
    ProgramEntry program(const QString& word) const {
        for (const ProgramEntry& p : m_programs)
            if (p.path == word)
                return p;
        return {};
    }
    QString title(const QString& word) const { return bus::viewerTitle(program(word).caption); }

    // Ends when the launcher is idle, which a refused or failed launch reaches too, so callers
    // must check the outcome themselves. A failed assertion here leaves only this helper, not the
    // calling test.
    void launchAndSettle(const QString& word) {
        m_launcher->launch(m_programs, program(word));
        ASSERT_TRUE(waitFor([&] { return !m_launcher->busy(); }));
    }
    // Counts over all viewers, because they share one log: Alpha followed by Beta gives 2.
    int starts() const { return static_cast<int>(logLines(m_log).size()); }

    QTemporaryDir m_dir;
    QString m_bar;
    QString m_log;
    RecordingHost m_host;
    BusLink m_link;
    std::vector<ProgramEntry> m_programs;
    // Declared before m_launcher, so the launcher is destroyed first, while the window, host and
    // link still exist.
    std::unique_ptr<bus::BusWindow> m_window;
    std::unique_ptr<Launcher> m_launcher;
};

} // namespace

TEST_F(LauncherTest, StartsTheProgramAndShowsTheBarOnceItsWindowIsThere) {
    launchAndSettle(QStringLiteral("Alpha"));
    EXPECT_TRUE(bus::exists(title(QStringLiteral("Alpha"))));
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("hide"), QStringLiteral("show")}));
    EXPECT_TRUE(m_host.failures.isEmpty());
    EXPECT_EQ(starts(), 1);

    // The program that runs is only brought up.
    m_launcher->launch(m_programs, program(QStringLiteral("Alpha")));
    // Checked without waiting: bringing up a running program must be finished when launch()
    // returns.
    EXPECT_FALSE(m_launcher->busy());
    EXPECT_EQ(m_host.events.last(), QStringLiteral("up ") + title(QStringLiteral("Alpha")));
    EXPECT_EQ(starts(), 1);
}

TEST_F(LauncherTest, AnotherProgramFirstClosesTheRunningOne) {
    launchAndSettle(QStringLiteral("Alpha"));
    launchAndSettle(QStringLiteral("Beta"));
    EXPECT_TRUE(bus::exists(title(QStringLiteral("Beta"))));
    // Alpha's title may go a little after the launcher is idle, so this waits, whereas Beta's
    // window must already be there.
    EXPECT_TRUE(waitFor([&] { return !bus::exists(title(QStringLiteral("Alpha"))); }));
    EXPECT_EQ(starts(), 2);
    EXPECT_TRUE(m_host.failures.isEmpty());
}

TEST_F(LauncherTest, ARefusingViewerKeepsTheBarAndStartsNothing) {
    addViewer(QStringLiteral("Gamma"), {QStringLiteral("--refuse")});
    launchAndSettle(QStringLiteral("Gamma"));
    // Drops the hide and show of Gamma's own launch, so an empty list below means Beta's launch
    // never touched the bar.
    m_host.events.clear();
    launchAndSettle(QStringLiteral("Beta"));
    EXPECT_TRUE(m_host.events.isEmpty());
    EXPECT_FALSE(bus::exists(title(QStringLiteral("Beta"))));
    EXPECT_TRUE(bus::exists(title(QStringLiteral("Gamma"))));
    EXPECT_EQ(starts(), 1);
}

TEST_F(LauncherTest, FailuresBringTheBarBackWithAMessageNamingTheProgram) {
    addViewer(QStringLiteral("Silent"), {QStringLiteral("--no-window")});
    // The script exists, so the lookup succeeds and it is the start itself that fails, on the
    // missing interpreter.
    writeScript(m_dir.path(), QStringLiteral("Broken"), {},
                QStringLiteral("/nonexistent/interpreter"));
    m_programs.push_back({QStringLiteral("Broken"), QStringLiteral("Broken"), unique("Broken")});
    // No script is written for this one. Its path differs from its name, so it is looked up as
    // "NoSuchProgram".
    m_programs.push_back({QStringLiteral("Lost"), QStringLiteral("NoSuchProgram"), unique("Lost")});

    LaunchTimes shortWait = times();
    // Silent never shows a window and uses up this whole wait, so one second keeps its case short.
    shortWait.bound = std::chrono::milliseconds(1000);
    m_launcher = std::make_unique<Launcher>(m_host, m_link, m_dir.path(), shortWait);

    const QStringList hideAndShow{QStringLiteral("hide"), QStringLiteral("show")};
    const struct {
        ProgramEntry program;
        QString expected;
        QStringList events;
    } cases[] = {
        {program(QStringLiteral("Silent")),
         Launcher::noWindowText(program(QStringLiteral("Silent")), shortWait.bound), hideAndShow},
        {program(QStringLiteral("Broken")),
         QStringLiteral("ERROR: Cannot start ") + program(QStringLiteral("Broken")).caption + ':',
         hideAndShow},
        {program(QStringLiteral("NoSuchProgram")),
         Launcher::notFoundText(program(QStringLiteral("NoSuchProgram"))), hideAndShow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.caption.toStdString());
        m_host.events.clear();
        m_host.failures.clear();
        m_launcher->launch(m_programs, c.program);
        ASSERT_TRUE(waitFor([&] { return !m_launcher->busy(); }));
        EXPECT_EQ(m_host.events, c.events);
        ASSERT_EQ(m_host.failures.size(), 1);
        // Compares only the beginning, since the Broken text goes on after the colon with a reason
        // the test does not fix.
        EXPECT_TRUE(m_host.failures.first().startsWith(c.expected))
            << m_host.failures.first().toStdString();
    }

    // With a viewer running, a program that cannot be found is named at
    // once and the running one is not asked to close.
    launchAndSettle(QStringLiteral("Alpha"));
    m_host.events.clear();
    m_host.failures.clear();
    m_launcher->launch(m_programs, program(QStringLiteral("NoSuchProgram")));
    EXPECT_FALSE(m_launcher->busy());
    EXPECT_TRUE(m_host.events.isEmpty());
    ASSERT_EQ(m_host.failures.size(), 1);
    // Gives pending events a turn, so that a close request sent by mistake has a chance to show
    // before Alpha is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(bus::exists(title(QStringLiteral("Alpha"))));
}

TEST_F(LauncherTest, AnEmptyCaptionShowsTheBarAtOnce) {
    writeScript(m_dir.path(), QStringLiteral("Plain"),
                {QStringLiteral("viewer"), unique("Plain"), m_bar, QStringLiteral("--log"), m_log,
                 QStringLiteral("--no-window")});
    // With no caption there is no title to wait for, so this windowless viewer counts as launched,
    // where Silent, which has a caption, fails.
    const ProgramEntry plain{QStringLiteral("Plain"), QStringLiteral("Plain"), QString()};
    m_launcher->launch(m_programs, plain);
    ASSERT_TRUE(waitFor([&] { return !m_launcher->busy(); }));
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("hide"), QStringLiteral("show")}));
    EXPECT_TRUE(m_host.failures.isEmpty());
    // The launcher can be idle before the new process has written its log line. TearDown also
    // needs that line, as it holds the process id to end.
    ASSERT_TRUE(waitFor([&] { return starts() == 1; }));
}

TEST_F(LauncherTest, ASecondClickDuringALaunchRunsAfterIt) {
    m_launcher->launch(m_programs, program(QStringLiteral("Alpha")));
    // Makes sure the second launch arrives in the middle of the first, not before it has begun or
    // after it is over.
    ASSERT_TRUE(waitFor([&] { return m_launcher->state() == Launcher::State::Waiting; }));
    m_launcher->launch(m_programs, program(QStringLiteral("Beta")));
    // Both conditions are needed: the launcher could look idle between the two launches, before
    // Beta has its window.
    ASSERT_TRUE(
        waitFor([&] { return !m_launcher->busy() && bus::exists(title(QStringLiteral("Beta"))); }));
    EXPECT_TRUE(waitFor([&] { return !bus::exists(title(QStringLiteral("Alpha"))); }));
    EXPECT_EQ(starts(), 2);
    // The first show comes before the second hide, so the launches ran one after the other and the
    // second click was neither lost nor merged.
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("hide"), QStringLiteral("show"),
                                          QStringLiteral("hide"), QStringLiteral("show")}));
}
