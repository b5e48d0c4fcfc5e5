// The restart agent over the real bus, with a stand-in Pivane (a window that
// quits on 2027, late if told) and launch bar; and the Core program itself.

#include "tools/core/RestartAgent.h"

#include "platform/bus/Bus.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/Messages.h"

#include <QCoreApplication>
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

int argc = 1;
char name[] = "RestartAgentTest";
char* argv[] = {name, nullptr};

// Titles of this test's own, so tests sharing the bus never meet.
AgentTitles titlesFor(const char* test) {
    const QString base = QStringLiteral("%1 %2 ").arg(QCoreApplication::applicationPid()).arg(test);
    return {base + "agent", base + "bar", base + "Pivane"};
}

constexpr AgentTimes kFast{50ms, 100ms, 5000ms, 20ms};

// Pivane's control window: quits on 2027, after `quitAfter`.
class StubPivane {
public:
    StubPivane(const QString& title, std::chrono::milliseconds quitAfter = 0ms) : m_title(title) {
        m_window = std::make_unique<bus::BusWindow>(
            title, [this, quitAfter](quint32 message, qlonglong, qlonglong) -> qlonglong {
                if (message == bus::WM_LAUNCH_CONTINUE) {
                    ++quitRequests;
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

class RestartAgentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void makeAgent(const char* test, AgentTimes times = kFast) {
        titles = titlesFor(test);
        agent = std::make_unique<RestartAgent>(
            [this] {
                ++starts;
                oldPivaneRanAtStart = bus::exists(titles.pivane);
                // The new Pivane takes its window once it runs.
                newPivane = std::make_unique<StubPivane>(titles.pivane);
                return true;
            },
            titles, times);
        ASSERT_TRUE(agent->start());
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
};

} // namespace

TEST_F(RestartAgentTest, ARestartRequestQuitsPivaneAndStartsItOnceItHasGone) {
    makeAgent("restart");
    StubPivane old(titles.pivane, 300ms); // takes longer to quit than the restart delay
    ASSERT_EQ(bus::send(titles.agent, bus::WM_SYNC_REFUSED), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts > 0; }, 20000));
    EXPECT_EQ(old.quitRequests, 1);
    EXPECT_FALSE(oldPivaneRanAtStart) << "two Pivanes at once";
    ASSERT_TRUE(newPivane && newPivane->running());
    runChecks(4);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finished->count(), 0) << "the new Pivane keeps the agent";
}

TEST_F(RestartAgentTest, ARequestWhilePivaneDoesNotRunIsIgnored) {
    makeAgent("ignored");
    bus::BusWindow bar(titles.bar, [](quint32, qlonglong, qlonglong) -> qlonglong { return 0; });
    agent->OnSyncRefused();
    EXPECT_FALSE(agent->restartPending());
    runChecks(6);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(finished->count(), 0) << "the bar keeps the agent";
}

TEST_F(RestartAgentTest, ItEndsWhenNeitherTheBarNorPivaneRuns) {
    makeAgent("ends");
    {
        StubPivane pivane(titles.pivane);
        runChecks(4);
        EXPECT_EQ(finished->count(), 0) << "Pivane keeps the agent";
    }
    EXPECT_TRUE(finished->wait(20000));
    EXPECT_FALSE(bus::exists(titles.agent));
}

TEST_F(RestartAgentTest, APendingRestartIsNeverLostToTheExitCheck) {
    // Pivane quits at once, no bar runs, and the restart waits five checks.
    makeAgent("pending", AgentTimes{50ms, 250ms, 5000ms, 20ms});
    auto old = std::make_unique<StubPivane>(titles.pivane);
    agent->OnSyncRefused();
    EXPECT_TRUE(agent->restartPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts > 0; }, 20000));
    EXPECT_EQ(finished->count(), 0);
    EXPECT_EQ(starts, 1);
}

TEST_F(RestartAgentTest, AClosedAgentEnds) {
    makeAgent("closed");
    bus::BusWindow bar(titles.bar, [](quint32, qlonglong, qlonglong) -> qlonglong { return 0; });
    bus::post(titles.agent, bus::WM_CLOSE);
    EXPECT_TRUE(finished->wait(20000));
}

TEST(CoreProgram, OneAgentAtATimeAndItEndsWithTheSuite) {
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // The real program answers to the real titles: it runs on a bus of its
    // own, so other tests' windows never keep it alive or end it.
    if (!qEnvironmentVariableIsSet("KAVRI_CORE_TEST_OWN_BUS")) {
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
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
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
    ASSERT_TRUE(QTest::qWaitFor([] { return bus::exists(bus::kTitleAgent); }, 20000))
        << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KAVRI_CORE_PROGRAM), {"--check-ms", "100"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The bar goes: the agent follows.
    bar.clearTitle();
    EXPECT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}
