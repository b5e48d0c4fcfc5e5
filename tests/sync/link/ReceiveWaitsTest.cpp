/*
 * Exercises the blocking reply waits, which share a global receive buffer and global session
 * flags. Bytes enter through DeliverReceivedBytes, either before a wait starts or from a timer
 * that fires while the wait runs the event loop. The outcome is read from the return value, the
 * bytes left in the buffer and the stop and session flags. A replaceable clock lets most deadlines
 * pass without real waiting. Since the state is global, the fixture resets it before each test,
 * and the table-driven tests call SetUp again for each row.
 */
#include "sync/link/ReceiveWaits.h"

#include "sync/link/LinkState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Time moves on by `step` every time a wait looks at the clock, so a
// five-second deadline passes in a few dozen turns.
class FakeClock : public WaitClock {
public:
    FakeClock(qint64 startMs, qint64 stepMs) : m_nowMs(startMs), m_stepMs(stepMs) {}
    // Returns the time before the step and remembers it in milliseconds, so a test can tell which
    // reading ended the wait. Starting at 900 with a step of 250, the readings are 900, 1150, 1400
    // and the results 0, 1, 1.
    qint64 WholeSeconds() override {
        m_lastReadMs = m_nowMs;
        m_nowMs += m_stepMs;
        return m_lastReadMs / 1000;
    }
    // Zero, so that the fake readings alone bring a deadline nearer and no real time is spent
    // between them.
    std::chrono::milliseconds PumpSlice() override { return std::chrono::milliseconds(0); }
    qint64 lastReadMs() const { return m_lastReadMs; }

private:
    qint64 m_nowMs;
    qint64 m_stepMs;
    qint64 m_lastReadMs = -1;
};

// String literals passed here become a QByteArray up to their first zero, so test data written
// that way cannot contain a zero byte.
void deliver(const QByteArray& bytes) {
    DeliverReceivedBytes(reinterpret_cast<const quint8*>(bytes.constData()),
                         static_cast<int>(bytes.size()));
}

QByteArray received() {
    return g_RxBuffer.Left(g_RxBuffer.GetLength());
}

// Counts processor time of the whole process, so time spent blocked adds nothing, unlike a wall
// clock.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Does nothing; it only gives a wait a non-null handler whose removal can be checked.
void dummyHandler(quint8) {
}

class ReceiveWaitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_RxBuffer.Clear();
        SetReceiveCallback(nullptr);
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bSessionRunning = 0;
        // Unarmed by default, so a wait that times out leaves the session alive unless the test
        // arms the notice itself.
        g_bShowConnectionLoss = 0;
        g_bPcInitiated = 1;
    }
    void TearDown() override {
        // Clocks and handlers refer to locals of the test that has just ended, so they must be
        // taken out before another wait can use them.
        SetWaitClock(nullptr);
        SetConnectionLossHandler(nullptr);
        SetStartSessionHandler(nullptr);
        SetReceiveCallback(nullptr);
        g_bSessionAlive = 0;
        g_bSessionRunning = 0;
    }
};

enum class Call { Byte, Either, Four, Count };

struct PrefilledCase {
    const char* name;
    QByteArray buffer;
    Call call;
    QByteArray candidates; // the awaited bytes, in the order passed
    int consume;
    int alive;
    int result;
    std::optional<quint8> found; // nullopt: left as it was
    QByteArray remaining;
};

// Only the two- and four-candidate waits receive `found`; for the other calls it keeps the value
// the caller put in.
int run(const PrefilledCase& c, quint8* found) {
    const auto at = [&](int i) { return static_cast<quint8>(c.candidates.at(i)); };
    switch (c.call) {
    case Call::Byte:
        return WaitForByte(at(0), c.consume);
    case Call::Either:
        return WaitForEitherByte(at(0), at(1), found, c.consume);
    case Call::Four:
        return WaitForAnyOfFourBytes(at(0), at(1), at(2), at(3), found, c.consume);
    case Call::Count:
        // For a count, the first candidate byte is the number of bytes awaited: "\x03" asks for
        // three.
        return WaitForByteCount(at(0));
    }
    // Matches neither expected result, 0 or 1, so a call kind without a case would fail its row.
    return -1;
}

} // namespace

// What a wait finds among bytes that came before it started.
TEST_F(ReceiveWaitsTest, WaitsOverBytesAlreadyReceived) {
    const PrefilledCase cases[] = {
        {"consume drops the byte and everything before it", "\x12\x05\x07", Call::Byte, "\x05", 1,
         1, 1, std::nullopt, "\x07"},
        {"without consume the buffer stays", "\x12\x05\x07", Call::Byte, "\x05", 0, 1, 1,
         std::nullopt, "\x12\x05\x07"},
        {"consume drops up to the first occurrence only", "\x05\x01\x05", Call::Byte, "\x05", 1, 1,
         1, std::nullopt, "\x01\x05"},
        {"found although the session is dead",
         "\x12\x05",
         Call::Byte,
         "\x05",
         1,
         0,
         1,
         std::nullopt,
         {}},
        {"the first-named of two wins whichever came first", "\x08\x05\x09", Call::Either,
         "\x05\x08", 1, 1, 1, 0x05, "\x09"},
        {"the second of two when only it is there", "\x01\x08\x02", Call::Either, "\x05\x08", 1, 1,
         1, 0x08, "\x02"},
        {"either without consume", "\x01\x08\x02", Call::Either, "\x05\x08", 0, 1, 1, 0x08,
         "\x01\x08\x02"},
        {"the fourth candidate found at once",
         "\x44",
         Call::Four,
         "\x41\x42\x43\x44",
         1,
         1,
         1,
         0x44,
         {}},
        {"an earlier-named candidate beats an earlier-arrived one", "\x43\x41\x0F", Call::Four,
         "\x41\x42\x43\x44", 1, 1, 1, 0x41, "\x0F"},
        {"of four, found although the session is dead", "\x42", Call::Four, "\x41\x42\x43\x44", 0,
         0, 1, 0x42, "\x42"},
        {"a count already held consumes nothing", "\x01\x02\x03", Call::Count, "\x03", 0, 1, 1,
         std::nullopt, "\x01\x02\x03"},
        {"a count already held although the session is dead", "\x01\x02", Call::Count, "\x02", 0, 0,
         1, std::nullopt, "\x01\x02"},
        {"a missing byte fails at once when the session is dead", "\x12\x07", Call::Byte, "\x05", 1,
         0, 0, std::nullopt, "\x12\x07"},
        {"missing candidates leave found untouched", "\x12", Call::Either, "\x05\x08", 1, 0, 0,
         std::nullopt, "\x12"},
        {"a count not reached fails and consumes nothing", "\x01", Call::Count, "\x02", 0, 0, 0,
         std::nullopt, "\x01"},
    };

    for (const PrefilledCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs an empty buffer and fresh flags, because an earlier row may have left
        // bytes behind or raised the stop request.
        SetUp();
        deliver(c.buffer);
        // Installed after the delivery, so the bytes reach the buffer with no handler in place and
        // the handler is there only for the wait to remove.
        SetReceiveCallback(dummyHandler);
        g_bSessionAlive = c.alive;
        // 0xEE occurs in no row, so finding it afterwards proves the wait did not write to
        // `found`.
        quint8 found = 0xEE;
        EXPECT_EQ(run(c, &found), c.result);
        EXPECT_EQ(found, c.found.value_or(0xEE));
        EXPECT_EQ(received(), c.remaining);
        // A failed wait raises the stop request, even when it failed because the session was
        // already dead; a successful one leaves it alone.
        EXPECT_EQ(g_bStopRequested, c.result ? 0 : 1);
        EXPECT_EQ(g_pfnReceiveCallback, nullptr) << "the wait left a handler installed";
    }
}

// Deadlines count whole seconds of the clock: a wait started late in a second
// ends up to a second early, and a byte-count wait grows by 5 s per started
// 2100 bytes.
TEST_F(ReceiveWaitsTest, DeadlinesInWholeSeconds) {
    struct Case {
        const char* name;
        std::function<int()> wait;
        qint64 startMs;
        // A point on the fake clock, not a duration. A start at 1999 ms lies in second 1, so the
        // deadline is second 6, about four seconds later.
        qint64 deadlineSeconds;
    };
    quint8 found = 0;
    // The byte counts sit on both sides of each boundary: 4199 / 2100 is 1 and gives 10 s, while
    // 4200 / 2100 is 2 and gives 15 s.
    const Case cases[] = {
        {"one byte", [] { return WaitForByte(0x05, 1); }, 0, 5},
        {"one byte started late in a second", [] { return WaitForByte(0x05, 1); }, 900, 5},
        {"either byte", [&] { return WaitForEitherByte(0x05, 0x08, &found, 1); }, 2000, 7},
        {"four bytes", [&] { return WaitForAnyOfFourBytes(1, 2, 3, 4, &found, 1); }, 1999, 6},
        {"2099 bytes", [] { return WaitForByteCount(2099); }, 0, 5},
        {"2100 bytes", [] { return WaitForByteCount(2100); }, 0, 10},
        {"4199 bytes", [] { return WaitForByteCount(4199); }, 0, 10},
        {"4200 bytes", [] { return WaitForByteCount(4200); }, 0, 15},
    };
    constexpr qint64 kStepMs = 250;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FakeClock clock(c.startMs, kStepMs);
        SetWaitClock(&clock);
        EXPECT_EQ(c.wait(), 0);
        // The last reading must be the first one at or past the deadline. From 1999 in steps of
        // 250 that is 6249: the reading before it, 5999, is still too early, and 6250 would be one
        // step too late.
        EXPECT_GE(clock.lastReadMs(), c.deadlineSeconds * 1000);
        EXPECT_LT(clock.lastReadMs(), c.deadlineSeconds * 1000 + kStepMs);
        EXPECT_EQ(g_bStopRequested, 1);
        EXPECT_EQ(g_pfnReceiveCallback, nullptr);
    }
}

TEST_F(ReceiveWaitsTest, BytesArrivingDuringTheWaitEndIt) {
    // The timer can fire only while the wait runs the event loop, so a wait that merely blocked
    // would time out here.
    QTimer::singleShot(10, [] { deliver("\x12\x05\x07"); });
    EXPECT_EQ(WaitForByte(0x05, 1), 1);
    EXPECT_EQ(received(), "\x07");

    // A count reached over several deliveries; nothing is consumed.
    g_RxBuffer.Clear();
    for (int i = 1; i <= 3; ++i) {
        QTimer::singleShot(5 * i, [] { deliver(QByteArray(1000, 'x')); });
    }
    // Two deliveries give 2000 bytes, which is too few; the third reaches the count, and all 3000
    // bytes stay in the buffer.
    EXPECT_EQ(WaitForByteCount(2500), 1);
    EXPECT_EQ(g_RxBuffer.GetLength(), 3000);

    quint8 found = 0;
    g_RxBuffer.Clear();
    QTimer::singleShot(5, [] { deliver("\x01\x08\x05"); });
    EXPECT_EQ(WaitForEitherByte(0x05, 0x08, &found, 1), 1);
    EXPECT_EQ(found, 0x05) << "both came in the same delivery; the first-named wins";
    EXPECT_EQ(g_bStopRequested, 0);
}

// The Stop button clears the session while a wait runs: the wait ends without
// waiting out its deadline.
TEST_F(ReceiveWaitsTest, AWaitEndsWhenTheSessionStops) {
    // With a step of 0 the deadline can never pass, so only the cleared session flag can end this
    // wait.
    FakeClock frozen(0, 0);
    SetWaitClock(&frozen);
    QTimer::singleShot(10, [] { g_bSessionAlive = 0; });
    EXPECT_EQ(WaitForByte(0x05, 1), 0);
    EXPECT_EQ(g_bStopRequested, 1);
}

TEST_F(ReceiveWaitsTest, ConnectionLossIsShownOncePerArming) {
    FakeClock clock(0, 1000);
    SetWaitClock(&clock);
    int shown = 0;
    SetConnectionLossHandler([&] {
        ++shown;
        // Checked inside the handler because the order matters: afterwards the flag would be 0
        // either way.
        EXPECT_EQ(g_bSessionAlive, 0) << "the session dies before the dialog shows";
    });

    g_bShowConnectionLoss = 1;
    EXPECT_EQ(WaitForByte(0x05, 1), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(g_bShowConnectionLoss, 0);
    EXPECT_EQ(g_bStopRequested, 1);

    // Not armed: no dialog, and the session is left alive for the caller to
    // decide (the opening handshake retries this way).
    g_bSessionAlive = 1;
    g_bStopRequested = 0;
    EXPECT_EQ(WaitForByteCount(1), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(g_bSessionAlive, 1);
    EXPECT_EQ(g_bStopRequested, 1);

    // Arming again allows one more notice; the session is still alive here because the unarmed
    // time-out did not end it.
    g_bShowConnectionLoss = 1;
    quint8 found = 0;
    EXPECT_EQ(WaitForEitherByte(0x05, 0x08, &found, 1), 0);
    EXPECT_EQ(shown, 2);

    // Without a dialog to show, the flags change all the same.
    SetConnectionLossHandler(nullptr);
    // The notice before this one ended the session, and a wait on an ended session would leave
    // both flags as they are.
    g_bSessionAlive = 1;
    g_bShowConnectionLoss = 1;
    EXPECT_EQ(WaitForByte(0x05, 1), 0);
    EXPECT_EQ(g_bSessionAlive, 0);
    EXPECT_EQ(g_bShowConnectionLoss, 0);
}

// A wait that fails because the session had already ended (a conduit failed,
// the user stopped it) says nothing about the link: no notice, and the notice
// stays armed for a real time-out.
TEST_F(ReceiveWaitsTest, AWaitOnAnEndedSessionShowsNoConnectionLoss) {
    FakeClock clock(0, 1000);
    SetWaitClock(&clock);
    int shown = 0;
    SetConnectionLossHandler([&] { ++shown; });
    g_bShowConnectionLoss = 1;
    g_bSessionAlive = 0;
    EXPECT_EQ(WaitForByte(0x05, 1), 0);
    EXPECT_EQ(g_bStopRequested, 1);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(g_bShowConnectionLoss, 1);

    // The notice is still armed from above, so making the session live again is enough for the
    // next time-out to show it.
    g_bSessionAlive = 1;
    g_bStopRequested = 0;
    EXPECT_EQ(WaitForByte(0x05, 1), 0);
    EXPECT_EQ(shown, 1) << "a silent handheld is still told";
    // The handler refers to the local counter and is removed before that goes out of scope.
    SetConnectionLossHandler(nullptr);
}

namespace {
// The handler has no captures, so its count lives out here and the test must zero it first.
int g_secondHandlerBytes = 0;
void secondHandler(quint8) {
    ++g_secondHandlerBytes;
}
void firstHandler(quint8 byte) {
    if (byte == 0x01) {
        SetReceiveCallback(secondHandler);
    }
}
} // namespace

TEST_F(ReceiveWaitsTest, EachByteGoesToTheHandlerInstalledAtThatMoment) {
    g_secondHandlerBytes = 0;
    SetReceiveCallback(firstHandler);
    // Byte 0x01 goes to firstHandler, which swaps in secondHandler for 0x02 and 0x03, hence a
    // count of 2. Looking up the handler once per delivery would give 0.
    deliver("\x01\x02\x03");
    EXPECT_EQ(g_secondHandlerBytes, 2);
    EXPECT_EQ(received(), "\x01\x02\x03");
}

TEST_F(ReceiveWaitsTest, IdleHandlerPostsOneSessionStartAndKeepsNothing) {
    g_bSessionAlive = 0;
    int starts = 0;
    SetStartSessionHandler([&] { ++starts; });
    SetReceiveCallback(IdleReceiveCallback);

    deliver("\x41\x03");
    EXPECT_EQ(starts, 0) << "the session must start from the event loop, not the receive path";
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
    EXPECT_EQ(g_bPcInitiated, 0);
    // Runs the posted start; up to here the delivery has only cleared the buffer and the
    // PC-initiated flag.
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);

    // Set back to 1 so that the checks below can show that this second delivery leaves the flag
    // alone and starts nothing.
    g_bPcInitiated = 1;
    deliver("\x41\x11\x13");
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
    EXPECT_EQ(g_bPcInitiated, 1);
}

// A quit request that comes while a session runs is dropped, also from inside
// a reply wait; between sessions the program quits.
TEST_F(ReceiveWaitsTest, QuitDuringASessionIsDroppedAndQuitsBetweenSessions) {
    // Must exist before the event loop starts, and counts the quit requests it drops.
    QuitGuard guard;
    int waitResult = -1;
    bool quitBetweenSessions = false;

    // Run from a timer so that the wait is nested inside exec(), where a quit request could end
    // the whole program.
    QTimer::singleShot(0, [&] {
        g_bSessionRunning = 1;
        // Two routes to the same end, a call to quit() and a posted Quit event; both must be
        // caught.
        QTimer::singleShot(5, [] { QCoreApplication::quit(); });
        QTimer::singleShot(10, [] {
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        });
        // Comes well after both quit requests, so they arrive while the wait is still running.
        QTimer::singleShot(30, [] { deliver("\x05"); });
        waitResult = WaitForByte(0x05, 1);
        g_bSessionRunning = 0;

        QTimer::singleShot(10, [&] {
            quitBetweenSessions = true;
            QCoreApplication::quit();
        });
    });
    // A fallback for a final quit that is wrongly dropped: exit() ends the loop without a Quit
    // event, and its code 1 fails the check on exec().
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });

    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(waitResult, 1);
    EXPECT_TRUE(quitBetweenSessions) << "a quit during the session ended the program";
    // Only the two requests made during the session count; the last one is let through.
    EXPECT_EQ(guard.Swallowed(), 2);
}

// An idle reply wait blocks in the event loop instead of spinning: its whole
// five seconds cost well under 5% of one core.
TEST_F(ReceiveWaitsTest, AFiveSecondWaitLeavesTheProcessorAlone) {
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = processCpuSeconds();
    // No fake clock is installed, so this wait takes real seconds.
    EXPECT_EQ(WaitForByte(0x05, 1), 0);
    const double cpu = processCpuSeconds() - cpuBefore;
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    // Below five because a wait started late in a second may end almost a second early, just over
    // 4 s; the rest is margin.
    EXPECT_GE(elapsed, 3.9);
    EXPECT_LT(cpu, 0.05 * 5.0) << "cpu " << cpu << " s over " << elapsed << " s";
}

int main(int argc, char** argv) {
    // Timers and posted events need an application object, so it is created before the tests run
    // and outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
