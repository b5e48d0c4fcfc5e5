// Every decision of the handshake: which message, a popup open or not, Pivane
// there or not, the launch bar there or not -> what the viewer does, in order.

#include "viewers/common/Handshake.h"

#include "viewers/common/RecordProgram.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace platform::bus;

namespace {

const QString kPivane = QStringLiteral("Pivane");
const QString kBar = QStringLiteral("Kavri Desktop - Dockstrip");
const QString kLaunchRefusal =
    QStringLiteral("ERROR: Please close any popup before opening another program.");

// Host and bus write into one log, so the order across both shows.
struct World : viewer::HandshakeHost, viewer::HandshakeBus {
    quint64 popup = 0; // the opening of the dialog open, 0 for none
    bool pivane = false;
    bool bar = false;
    std::vector<std::string> log;

    QList<quint64> popups() const override {
        return popup ? QList<quint64>{popup} : QList<quint64>{};
    }
    void setEnabled(bool enabled) override { log.push_back(enabled ? "enable" : "disable"); }
    void minimise() override { log.push_back("minimise"); }
    void reload() override { log.push_back("reload"); }
    void showRefusal(const QString& text) override {
        log.push_back(text == kLaunchRefusal ? "refuse launch" : "refuse ?");
    }
    void showSyncRefusal(const QString& text) override {
        log.push_back(text == viewer::texts::kSyncRefusal ? "refuse sync" : "refuse ?");
    }
    void quit(int code) override { log.push_back("quit " + std::to_string(code)); }
    bool exists(const QString& title) override {
        return title == kPivane ? pivane : title == kBar ? bar : false;
    }
    void send(const QString& title, quint32 message) override {
        log.push_back((title == kPivane ? "Pivane <- "
                       : title == kBar  ? "bar <- "
                                        : "? <- ") +
                      std::to_string(message));
    }
};

struct Case {
    quint32 message;
    bool popup, pivane, bar;
    std::vector<std::string> actions;
};

TEST(Handshake, DecisionTable) {
    using V = std::vector<std::string>;
    const Case cases[] = {
        // A session starts.
        {WM_SYNC_STARTING, false, true, true, V{"disable", "minimise"}},
        {WM_SYNC_STARTING, false, true, false, V{"disable", "minimise"}},
        {WM_SYNC_STARTING, true, true, true, V{"bar <- 2025", "Pivane <- 2034", "refuse sync"}},
        {WM_SYNC_STARTING, true, true, false, V{"Pivane <- 2034", "refuse sync"}},
        {WM_SYNC_STARTING, false, false, true, V{}},
        {WM_SYNC_STARTING, true, false, true, V{}},
        {WM_SYNC_STARTING, false, false, false, V{}},
        {WM_SYNC_STARTING, true, false, false, V{}},
        // The session ended: whatever else is there.
        {WM_SYNC_FINISHED, false, true, true, V{"enable", "reload"}},
        {WM_SYNC_FINISHED, true, true, true, V{"enable", "reload"}},
        {WM_SYNC_FINISHED, false, false, false, V{"enable", "reload"}},
        {WM_SYNC_FINISHED, true, false, false, V{"enable", "reload"}},
        // The bar wants to start another program.
        {WM_CLOSE_FOR_LAUNCH, false, true, true, V{"bar <- 2027", "quit 1"}},
        {WM_CLOSE_FOR_LAUNCH, false, false, true, V{"bar <- 2027", "quit 1"}},
        {WM_CLOSE_FOR_LAUNCH, false, true, false, V{}},
        {WM_CLOSE_FOR_LAUNCH, false, false, false, V{}},
        {WM_CLOSE_FOR_LAUNCH, true, true, true, V{"refuse launch"}},
        {WM_CLOSE_FOR_LAUNCH, true, false, false, V{"refuse launch"}},
    };
    for (const Case& c : cases) {
        World world;
        world.popup = c.popup;
        world.pivane = c.pivane;
        world.bar = c.bar;
        viewer::Handshake handshake(world, world, kLaunchRefusal);
        EXPECT_TRUE(handshake.handle(c.message));
        EXPECT_EQ(world.log, c.actions)
            << c.message << " popup " << c.popup << " pivane " << c.pivane << " bar " << c.bar;
    }
}

// Pivane leaving the bus ends a session it never finished; it changes
// nothing for a viewer that did not step aside.
TEST(Handshake, PivaneGoneBringsBackOnlyAViewerThatSteppedAside) {
    using V = std::vector<std::string>;
    const struct {
        const char* what;
        bool popup;
        std::vector<quint32> before;
        V actions;
    } cases[] = {
        {"in a session", false, {WM_SYNC_STARTING}, V{"disable", "minimise", "enable", "reload"}},
        {"no session", false, {}, V{}},
        {"after the session's end",
         false,
         {WM_SYNC_STARTING, WM_SYNC_FINISHED},
         V{"disable", "minimise", "enable", "reload"}},
        {"after refusing",
         true,
         {WM_SYNC_STARTING},
         V{"bar <- 2025", "Pivane <- 2034", "refuse sync"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        world.pivane = world.bar = true;
        world.popup = c.popup;
        viewer::Handshake handshake(world, world, kLaunchRefusal);
        for (const quint32 message : c.before)
            handshake.handle(message);
        handshake.onPivaneGone();
        EXPECT_EQ(world.log, c.actions);
        EXPECT_FALSE(handshake.inSession());
    }
}

// A session known by its lock alone: a viewer whose first look finds it
// held stays on show, disabled; one already up when the lock is taken gets
// out of the way as for a session it is told of; both come back at its end.
TEST(Handshake, ASessionKnownByItsLock) {
    using V = std::vector<std::string>;
    const struct {
        const char* what;
        std::vector<bool> looks;
        V actions;
    } cases[] = {
        {"held as the window opens", {true, true, false}, V{"disable", "enable", "reload"}},
        {"taken later", {false, true, false}, V{"disable", "minimise", "enable", "reload"}},
        {"never held", {false, false}, V{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        viewer::Handshake handshake(world, world, kLaunchRefusal);
        for (const bool held : c.looks)
            handshake.onSessionLock(held);
        EXPECT_EQ(world.log, c.actions);
        EXPECT_FALSE(handshake.inSession());
    }
}

// While the refusal box is open the viewer refuses without another; once the
// window says the user closed it, the next refusal is said again if the edit
// it was said for has gone meanwhile, and not while that edit stays.
TEST(Handshake, ARefusalIsSaidOnceWhileItsBoxIsOpen) {
    using V = std::vector<std::string>;
    const V refusal{"bar <- 2025", "Pivane <- 2034"};
    World world;
    world.pivane = world.bar = true;
    world.popup = 1;
    viewer::Handshake handshake(world, world, kLaunchRefusal);
    for (int i = 0; i < 3; ++i)
        handshake.handle(WM_SYNC_STARTING);
    V expected = refusal;
    expected.push_back("refuse sync");
    expected.insert(expected.end(), refusal.begin(), refusal.end());
    expected.insert(expected.end(), refusal.begin(), refusal.end());
    EXPECT_EQ(world.log, expected);

    world.log.clear();
    handshake.onNoticeClosed();
    handshake.handle(WM_SYNC_STARTING);
    EXPECT_EQ(world.log, refusal);

    world.log.clear();
    world.popup = 2;
    handshake.handle(WM_SYNC_STARTING);
    expected = refusal;
    expected.push_back("refuse sync");
    EXPECT_EQ(world.log, expected);
}

TEST(Handshake, OtherMessagesAreLeftAlone) {
    World world;
    world.pivane = world.bar = true;
    viewer::Handshake handshake(world, world, kLaunchRefusal);
    EXPECT_FALSE(handshake.handle(WM_LAUNCH_CONTINUE));
    EXPECT_FALSE(handshake.handle(WM_CLOSE));
    EXPECT_TRUE(world.log.empty());
}

} // namespace
