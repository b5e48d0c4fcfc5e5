// The restart agent over the real bus, with a stand-in Pivane (a window that
// quits on 2027, late if told) and launch bar; and the Core program itself.

#include "tools/core/RestartAgent.h"

#include "platform/bus/Bus.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/Messages.h"
#include "platform/ui/ScriptedPrompter.h"
#include "tools/core/PivaneLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace core;
using namespace std::chrono_literals;
namespace bus = platform::bus;

namespace {

// QCoreApplication keeps references to argc and argv, so they must live as long as it does and
// cannot be locals. The name is a writable array because argv holds char pointers.
int argc = 1;
char name[] = "RestartAgentTest";
char* argv[] = {name, nullptr};

// Titles of this test's own, so tests sharing the bus never meet.
AgentTitles titlesFor(const char* test) {
    // For process 1234 and test "restart" the agent's title becomes "1234 restart agent". The
    // process id separates test programs running at once, the name separates tests within one.
    const QString base = QStringLiteral("%1 %2 ").arg(QCoreApplication::applicationPid()).arg(test);
    return {base + "agent", base + "bar", base + "Pivane"};
}

// An exit check each 50 ms, a restart delay of 100 ms and up to 5000 ms for the old Pivane to
// quit. Short enough for tests, while the quit limit stays well clear of the slowest stub, which
// takes 300 ms.
constexpr AgentTimes kFast{50ms, 100ms, 5000ms, 20ms};

// Pivane's control window: quits on 2027, after `quitAfter`.
class StubPivane {
public:
    // The window's handler captures this, so the stub must stay at the address where it was built.
    StubPivane(const QString& title, std::chrono::milliseconds quitAfter = 0ms) : m_title(title) {
        m_window = std::make_unique<bus::BusWindow>(
            title, [this, quitAfter](quint32 message, qlonglong, qlonglong) -> qlonglong {
                if (message == bus::WM_LAUNCH_CONTINUE) {
                    ++quitRequests;
                    // Others know Pivane by its title on the bus, so giving up the title counts as
                    // having quit, though the stub object still exists and can be asked for its
                    // count.
                    QTimer::singleShot(quitAfter, [this] { m_window->clearTitle(); });
                }
                return 0;
            });
    }
    bool running() const { return bus::exists(m_title); }
    int quitRequests = 0;

private:
    QString m_title;
    std::unique_ptr<bus::BusWindow> m_window;
};

// Holds an agent whose start action is replaced by a lambda: it counts the calls, notes whether
// the old Pivane still ran, and either fails with startError or puts up a new stub.
class RestartAgentTest : public ::testing::Test {
protected:
    // Qt allows one application object per process, so it is made just when none exists yet; the
    // bus and the timers need it.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void makeAgent(const char* test, AgentTimes times = kFast) {
        titles = titlesFor(test);
        agent = std::make_unique<RestartAgent>(
            [this] {
                ++starts;
                // Must be read before the new stub is made: that takes the same title and would be
                // mistaken for the old one.
                oldPivaneRanAtStart = bus::exists(titles.pivane);
                platform::process::StartResult result;
                if (!startError.isEmpty()) {
                    result.error = startError;
                    return result;
                }
                // The new Pivane takes its window once it runs.
                newPivane = std::make_unique<StubPivane>(titles.pivane);
                result.started = true;
                return result;
            },
            titles, times);
        // A failure here leaves makeAgent before the spy exists, and the test itself goes on to
        // its next line.
        ASSERT_TRUE(agent->start());
        // The spy stores each finished signal from here on, so a test can ask for the count after
        // the event loop has run.
        finished = std::make_unique<QSignalSpy>(agent.get(), &RestartAgent::finished);
    }
    // Lets the agent run for `ticks` of its exit check.
    void runChecks(int ticks) { QTest::qWait(int(kFast.check.count()) * ticks); }

    AgentTitles titles;
    std::unique_ptr<RestartAgent> agent;
    std::unique_ptr<QSignalSpy> finished;
    std::unique_ptr<StubPivane> newPivane;
    int starts = 0;
    bool oldPivaneRanAtStart = false;
    QString startError; // not empty: the start fails with it
};

} // namespace

TEST_F(RestartAgentTest, ARestartRequestQuitsPivaneAndStartsItOnceItHasGone) {
    makeAgent("restart");
    // The delay of 100 ms runs out while the old Pivane still has about 200 ms to go, so the agent
    // has to wait for the title to vanish before it starts the new one.
    StubPivane old(titles.pivane, 300ms); // takes longer to quit than the restart delay
    ASSERT_EQ(bus::send(titles.agent, bus::WM_SYNC_REFUSED), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts > 0; }, 20000));
    EXPECT_EQ(old.quitRequests, 1);
    EXPECT_FALSE(oldPivaneRanAtStart) << "two Pivanes at once";
    ASSERT_TRUE(newPivane && newPivane->running());
    // Another 200 ms show that the one request does not lead to a second start and that the new
    // stub's title keeps the agent from ending.
    runChecks(4);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finished->count(), 0) << "the new Pivane keeps the agent";
}

TEST_F(RestartAgentTest, ARequestWhilePivaneDoesNotRunIsIgnored) {
    makeAgent("ignored");
    // Without the bar the agent would end for want of company, and the test could not tell an
    // ignored request from an agent that had gone.
    bus::BusWindow bar(titles.bar, [](quint32, qlonglong, qlonglong) -> qlonglong { return 0; });
    agent->OnSyncRefused();
    EXPECT_FALSE(agent->restartPending());
    // Six checks take 300 ms, three times the restart delay, so a restart wrongly scheduled would
    // have shown itself.
    runChecks(6);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(finished->count(), 0) << "the bar keeps the agent";
}

TEST_F(RestartAgentTest, ItEndsWhenNeitherTheBarNorPivaneRuns) {
    makeAgent("ends");
    {
        // Pivane alone, without a bar, must be enough to keep the agent. Its title goes with the
        // end of this block.
        StubPivane pivane(titles.pivane);
        runChecks(4);
        EXPECT_EQ(finished->count(), 0) << "Pivane keeps the agent";
    }
    // The count was still 0 at the end of the block, so the signal awaited here follows from
    // Pivane's going.
    EXPECT_TRUE(finished->wait(20000));
    EXPECT_FALSE(bus::exists(titles.agent));
}

TEST_F(RestartAgentTest, APendingRestartIsNeverLostToTheExitCheck) {
    // Pivane quits at once, no bar runs, and the restart waits five checks.
    makeAgent("pending", AgentTimes{50ms, 250ms, 5000ms, 20ms});
    // The stub gives up its title about at once, and the restart is due after 250 ms. With a check
    // each 50 ms, several fall in the gap where neither bar nor Pivane exists, and a pending
    // restart must hold the agent through them.
    auto old = std::make_unique<StubPivane>(titles.pivane);
    agent->OnSyncRefused();
    EXPECT_TRUE(agent->restartPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts > 0; }, 20000));
    // The new stub has taken the title by now, so the agent again has a reason to stay.
    EXPECT_EQ(finished->count(), 0);
    EXPECT_EQ(starts, 1);
}

TEST_F(RestartAgentTest, AClosedAgentEnds) {
    makeAgent("closed");
    // The bar would keep the agent going, so an end can come from the close message alone.
    bus::BusWindow bar(titles.bar, [](quint32, qlonglong, qlonglong) -> qlonglong { return 0; });
    bus::post(titles.agent, bus::WM_CLOSE);
    EXPECT_TRUE(finished->wait(20000));
}

// Nobody reads the agent's output: a restart that fails is said in a box,
// with the reason; the agent goes on and ends with the suite as before.
TEST_F(RestartAgentTest, ARestartThatFailsIsSaidInABox) {
    // The two ways to fail: Pivane quits but the start reports an error, or Pivane never goes and
    // the start is not tried.
    const struct {
        const char* what;
        bool oldQuits;
        QString startError;
        const char* said;
    } cases[] = {
        {"no Pivane to start", true, QStringLiteral("no Pivane in the folders of the PATH"),
         "Pivane could not be started again: no Pivane in the folders of the PATH."},
        {"the old one never quits", false, QString(),
         "Pivane did not quit within 0.3 seconds of being asked to, so it was not started again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ui::ScriptedPrompter prompter(
            [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
        platform::ui::ScopedPrompter scoped(prompter);
        prompter.answer(platform::ui::Button::Ok);
        // Set before the agent is made; the start lambda reads it from the fixture when it is
        // called.
        startError = c.startError;
        starts = 0;
        // The quit limit is 300 ms here, which is the 0.3 seconds named in the expected text.
        makeAgent(c.what, AgentTimes{50ms, 100ms, 300ms, 20ms});
        std::unique_ptr<StubPivane> quits;
        std::unique_ptr<bus::BusWindow> stays;
        // The first case gets a stub that gives up its title when asked. The second gets a window
        // that answers 0 and keeps its title, so the limit runs out.
        if (c.oldQuits)
            quits = std::make_unique<StubPivane>(titles.pivane);
        else
            stays = std::make_unique<bus::BusWindow>(
                titles.pivane, [](quint32, qlonglong, qlonglong) -> qlonglong { return 0; });
        agent->OnSyncRefused();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter.asked().empty(); }, 20000));
        EXPECT_EQ(prompter.asked()[0].caption, RestartAgent::kCaption);
        EXPECT_EQ(prompter.asked()[0].text, QString::fromUtf8(c.said));
        EXPECT_EQ(prompter.asked()[0].icon, platform::ui::Icon::Warning);
        EXPECT_FALSE(agent->restartPending());
        // One try is counted when the start itself failed, none when the old Pivane stayed: the
        // agent must not start a second one beside it.
        EXPECT_EQ(starts, c.startError.isEmpty() ? 0 : 1);
        // Ends the agent before this round's prompter goes out of scope and before the next round
        // makes a new one.
        agent.reset();
    }
}

// Core finds Pivane where the suite keeps it: the program folder, its own
// folder, the build's Pivane, then the PATH.
TEST(PivaneLocation, ThePlacesAreLookedInInOrderAndEachOneFailedIsNamed) {
    QTemporaryDir dir;
    // Writes a small script with the owner's execute bit set, so it counts as a program, and
    // returns its absolute path for comparison.
    const auto program = [&dir](const QString& folder, const QString& name) {
        QDir().mkpath(dir.filePath(folder));
        const QString path = dir.filePath(folder + QLatin1Char('/') + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return QFileInfo(path).absoluteFilePath();
    };
    // The program folder gets the name with .exe, the other places the bare name, so the search
    // must accept the former there.
    const QString inFolder = program("programs", "Pivane.exe");
    const QString beside = program("bin", "Pivane");
    const QString built = program("build/sync/session", "Pivane");
    const QString onPath = program("path", "Pivane");
    QDir().mkpath(dir.filePath("empty"));
    const QString empty = dir.filePath("empty");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.filePath("path").toLocal8Bit());
    // Each row takes away the place that won in the row before, so the next in order must win:
    // program folder, own folder, build, PATH. The last row names a build file that does not exist
    // and must be passed over as well.
    const struct {
        PivanePlaces places;
        QString found;
    } cases[] = {
        {{dir.filePath("programs"), dir.filePath("bin"), built}, inFolder},
        {{empty, dir.filePath("bin"), built}, beside},
        {{empty, empty, built}, built},
        {{empty, empty, QString()}, onPath},
        {{empty, empty, dir.filePath("build/none")}, onPath},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findPivane(c.places), c.found) << c.found.toStdString();

    // Now the PATH leads to an empty folder too. The folder bin2 and the file build/none were
    // never made, so no place is left.
    qputenv("PATH", empty.toLocal8Bit());
    const PivanePlaces none{empty, dir.filePath("bin2"), dir.filePath("build/none")};
    EXPECT_TRUE(findPivane(none).isEmpty());
    // The start must fail with a text that names the places tried, in the order of the search,
    // with the real paths filled in.
    const platform::process::StartResult result = startPivane(none);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.error, QStringLiteral("no Pivane in the program folder %1, Core's folder %2, "
                                           "%3, the folders of the PATH")
                                .arg(empty, dir.filePath("bin2"), dir.filePath("build/none")));
    // This build's Pivane is found with nothing on the PATH.
    const PivanePlaces ours = defaultPivanePlaces();
    EXPECT_FALSE(ours.buildFile.isEmpty());
    EXPECT_EQ(findPivane({empty, empty, ours.buildFile}),
              QFileInfo(ours.buildFile).absoluteFilePath());
    // The environment belongs to the whole process, so the old PATH is put back for the tests that
    // follow.
    qputenv("PATH", oldPath);
}

TEST(CoreProgram, OneAgentAtATimeAndItEndsWithTheSuite) {
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // The real program answers to the real titles: it runs on a bus of its
    // own, so other tests' windows never keep it alive or end it.
    if (!qEnvironmentVariableIsSet("KAVRI_CORE_TEST_OWN_BUS")) {
        // The test runs its own program again under dbus-run-session, with the variable set. The
        // inner run sees the variable and skips this block; without that mark it would start
        // itself over and over.
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAVRI_CORE_TEST_OWN_BUS", "1");
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start("dbus-run-session",
                    {"--", QCoreApplication::applicationFilePath(),
                     "--gtest_filter=CoreProgram.OneAgentAtATimeAndItEndsWithTheSuite"});
        ASSERT_TRUE(inner.waitForFinished(120000));
        const QString output = QString::fromUtf8(inner.readAll());
        EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
        // A filter that matches no test also ends with exit code 0, so the printed count is what
        // proves the inner test ran.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    // Both agents get this same private runtime folder, limited to its owner as XDG_RUNTIME_DIR is
    // meant to be, and it is deleted after the test.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    // The bar runs, so the first agent stays.
    bus::BusWindow bar(bus::kTitleDockstrip,
                       [](quint32, qlonglong, qlonglong) -> qlonglong { return 0; });
    ASSERT_TRUE(bar.isReachable());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(KAVRI_CORE_PROGRAM), {"--check-ms", "100"});
    ASSERT_TRUE(first.waitForStarted());
    // The second agent must not start before the first holds the title, or it would be left to
    // chance which of them stays.
    ASSERT_TRUE(QTest::qWaitFor([] { return bus::exists(bus::kTitleAgent); }, 20000))
        << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    // Started the same way as the first, it must end by itself with exit code 0, as finding
    // another agent is no error, and leave the first running.
    second.start(QStringLiteral(KAVRI_CORE_PROGRAM), {"--check-ms", "100"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The bar goes: the agent follows.
    bar.clearTitle();
    EXPECT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}
