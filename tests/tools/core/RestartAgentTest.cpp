// Core's agent over the real session bus, with the launch bar and Pivane
// stood in for by windows of the test that hold their titles.

#include "tools/core/RestartAgent.h"

#include "platform/bus/Bus.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/Messages.h"
#include "tests/sync/session/PivaneTestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace bus = platform::bus;
using namespace std::chrono_literals;

namespace {

bool pumpUntil(const std::function<bool()>& done, int boundMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > boundMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Serves the event loop for a while (for "nothing happens" checks).
void pumpFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Pivane's control window: quits `quitAfterMs` after 2027.
class StubPivane {
public:
    explicit StubPivane(int quitAfterMs) {
        m_window.setHandler([this, quitAfterMs](quint32 message, qlonglong, qlonglong) {
            if (message == bus::WM_LAUNCH_CONTINUE) {
                ++quitRequests;
                QTimer::singleShot(quitAfterMs, &m_window, [this] { m_window.clearTitle(); });
            }
            return qlonglong{0};
        });
        EXPECT_TRUE(m_window.setTitle(bus::kTitlePivaneControl));
    }
    int quitRequests = 0;

private:
    bus::BusWindow m_window;
};

class RestartAgentTest : public ::testing::Test {
protected:
    core::AgentTimings quick(std::chrono::milliseconds restartDelay = 50ms) {
        core::AgentTimings timings;
        timings.check = 30ms;
        timings.restartDelay = restartDelay;
        timings.goneStep = 10ms;
        return timings;
    }
    std::unique_ptr<core::RestartAgent> makeAgent(core::AgentTimings timings) {
        auto agent = std::make_unique<core::RestartAgent>(
            [this] {
                ++starts;
                oldPivaneGoneAtStart = !bus::exists(bus::kTitlePivaneControl);
                newPivane = std::make_unique<StubPivane>(0);
            },
            [this] { ended = true; }, timings);
        EXPECT_TRUE(agent->Start());
        return agent;
    }

    int starts = 0;
    bool ended = false;
    bool oldPivaneGoneAtStart = false;
    std::unique_ptr<StubPivane> newPivane;
};

TEST_F(RestartAgentTest, RefusedSyncRestartsPivaneOnceTheOldOneHasGone) {
    auto oldPivane = std::make_unique<StubPivane>(200);
    auto agent = makeAgent(quick());
    ASSERT_TRUE(bus::post(bus::kTitleAgent, bus::WM_SYNC_REFUSED));

    ASSERT_TRUE(pumpUntil([&] { return starts > 0; }));
    EXPECT_EQ(oldPivane->quitRequests, 1);
    EXPECT_TRUE(oldPivaneGoneAtStart);
    pumpFor(150);
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(ended); // the new Pivane runs
}

TEST_F(RestartAgentTest, WithoutPivaneARefusedSyncStartsNothing) {
    bus::BusWindow bar;
    ASSERT_TRUE(bar.setTitle(bus::kTitleDockstrip));
    auto agent = makeAgent(quick());
    ASSERT_TRUE(bus::post(bus::kTitleAgent, bus::WM_SYNC_REFUSED));
    pumpFor(200);
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(agent->restartPending());
}

TEST_F(RestartAgentTest, EndsOnceNeitherTheBarNorPivaneRuns) {
    auto bar = std::make_unique<bus::BusWindow>();
    ASSERT_TRUE(bar->setTitle(bus::kTitleDockstrip));
    auto agent = makeAgent(quick());
    pumpFor(200);
    EXPECT_FALSE(ended);

    auto pivane = std::make_unique<StubPivane>(0);
    bar.reset();
    pumpFor(200);
    EXPECT_FALSE(ended);

    pivane.reset();
    EXPECT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_FALSE(bus::exists(bus::kTitleAgent));
}

TEST_F(RestartAgentTest, APendingRestartIsNeverLostToTheExitCheck) {
    // No bar; Pivane quits at once on 2027 and the restart waits 300 ms,
    // through ten checks that find nothing running.
    auto oldPivane = std::make_unique<StubPivane>(0);
    auto agent = makeAgent(quick(300ms));
    ASSERT_TRUE(bus::post(bus::kTitleAgent, bus::WM_SYNC_REFUSED));
    ASSERT_TRUE(pumpUntil([&] { return starts > 0 || ended; }));
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(ended);
}

TEST_F(RestartAgentTest, WmCloseEndsTheAgent) {
    bus::BusWindow bar;
    ASSERT_TRUE(bar.setTitle(bus::kTitleDockstrip));
    auto agent = makeAgent(quick());
    ASSERT_TRUE(bus::post(bus::kTitleAgent, bus::WM_CLOSE));
    EXPECT_TRUE(pumpUntil([&] { return ended; }));
}

} // namespace

int main(int argc, char** argv) {
    // A bus of its own: test programs running side by side hold the same titles.
    pivane_test::IsolatedEnvironment environment;
    if (!environment.ok()) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
