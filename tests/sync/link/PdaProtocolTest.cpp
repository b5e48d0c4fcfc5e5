// Every command without record data against the simulated handheld, over a
// real pseudo-terminal and the real port, receive path and waits. The
// expected bytes are written out here as the handheld's protocol has them.

#include "sync/link/PdaProtocol.h"

#include "platform/settings/Settings.h"
#include "sim/SimHandheld.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaCommand.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/link/LinkState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace settings = platform::settings;
using namespace std::chrono_literals;
using sim::Bytes;
using sim::Command;
using sim::Fault;
using sim::FaultPoint;

namespace {

constexpr int kTestPort = 9;

// Runs fifty times faster than real time, so a wait that gets no answer gives
// up after a tenth of a second.
class FastClock : public WaitClock {
public:
    FastClock() { m_timer.start(); }
    // One clock second lasts 20 ms, so five have passed after 100 ms.
    qint64 WholeSeconds() override { return m_timer.elapsed() * 50 / 1000; }
    // Shorter than a fast second, so a wait can look at the clock several times before one has
    // passed.
    std::chrono::milliseconds PumpSlice() override { return 2ms; }

private:
    QElapsedTimer m_timer;
};

// The simulated handheld on its pseudo-terminal, COM9 mapped to it, and the
// port opened as the main window opens it; a session is running.
class PdaProtocolTest : public ::testing::Test {
protected:
    // The order matters: the settings root is set before the port map is written into it, the
    // handheld is started before its device path is asked for, and the map and the receive
    // callback are in place before Open. The session globals come last, so nothing from an earlier
    // test counts.
    void SetUp() override {
        ASSERT_TRUE(m_settingsRoot.isValid());
        settings::setRootFolder(m_settingsRoot.path());
        ASSERT_TRUE(m_handheld.setOwnerNames("John", "Smith"));
        std::string error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                         QStringLiteral("COM%1").arg(kTestPort),
                                         QString::fromStdString(m_handheld.devicePath())));
        m_port.m_nPort = kTestPort;
        m_port.SetOwner([this] { ReceiveSerialData(m_port); });
        ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
        g_pComPort = &m_port;

        ClearReceived();
        SetReceiveCallback(nullptr);
        // Takes the place of the connection-loss message, so tests can count how often it would be
        // shown.
        SetConnectionLossHandler([this] { ++m_connectionLossShown; });
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bShowConnectionLoss = 1;
    }
    void TearDown() override {
        // The clock and the handlers are global and point into this object or capture a test's
        // locals, so they are cleared before those go away. The port closes before the handheld
        // stops, so it does not meet a cut line here.
        SetWaitClock(nullptr);
        SetConnectionLossHandler(nullptr);
        SetStartSessionHandler(nullptr);
        SetReceiveCallback(nullptr);
        m_port.Close();
        g_pComPort = nullptr;
        g_bSessionAlive = 0;
        m_handheld.stop();
        settings::setRootFolder(QString());
    }

    // Where the handheld gives no answer the waits use the fast clock.
    void expectNoAnswer() { SetWaitClock(&m_fastClock); }

    // The handheld has taken `count` requests; their bytes are in the
    // transcript.
    void awaitCommands(std::size_t count) {
        // A failed ASSERT in a helper ends the helper and not the test, so the checks after a
        // timeout still run.
        ASSERT_TRUE(m_handheld.waitForCommands(count, 5s)) << m_handheld.formatCommandLog();
    }

    // Takes in whatever the handheld has sent and forgets it.
    void drainLink() {
        // Lasts 50 ms of real time whatever wait clock is set, and processes events because bytes
        // still under way are taken in there. Clearing comes afterwards; otherwise a late byte
        // would be taken for the next command's answer.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 50) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ClearReceived();
    }

    QTemporaryDir m_settingsRoot;
    sim::SimHandheld m_handheld;
    CComPort m_port;
    FastClock m_fastClock;
    int m_connectionLossShown = 0;
};

// One command with its exact bytes in both directions. The result is 0 for commands that just need
// an acknowledge, and the answer byte itself for the end markers and the state query, such as 0x05
// or 0xA0.
struct Exchange {
    const char* name;
    std::function<int()> command;
    Bytes fromPc;
    Bytes toPc;
    int result;
};

// Month 2 is March, as months count from 0. The year 2001 is 0x07D1, whose low byte has bit 7 set,
// which brings the checksum's sign extension into play.
PdaDateTime clockOf3March2001() {
    PdaDateTime value;
    value.second = 9;
    value.minute = 5;
    value.hour = 14;
    value.day = 3;
    value.month = 2;
    value.year = 2001;
    return value;
}

} // namespace

TEST_F(PdaProtocolTest, EachCommandGetsItsAnswer) {
    const Exchange exchanges[] = {
        {"begin session", PdaCmdBeginSession, {0x61}, {0x05}, 0},
        {"begin sync", PdaCmdBeginSync, {0x62}, {0x05}, 0},
        {"begin system transfer", PdaCmdBeginSystemTransfer, {0x63}, {0x05}, 0},
        {"read phase", PdaCmdBeginRead, {0x43}, {0x47}, 0},
        {"write phase", PdaCmdBeginWrite, {0x44}, {0x48}, 0},
        {"install phase", PdaCmdBeginInstall, {0x3C}, {0x3D}, 0},
        {"ping", PdaCmdPing, {0x3A}, {0x3B}, 0},
        {"end of id reset", PdaCmdEndIdReset, {0xB6}, {0x05}, 0},
        {"status byte", [] { return PdaCmdSendStatus(0x8D); }, {0x8D}, {0x05}, 0},
        {"status sends the low byte only",
         [] { return PdaCmdSendStatus(0x18E); },
         {0x8E},
         {0x05},
         0},
        {"end of to-dos", PdaCmdEndToDoSync, {0xAD}, {0x05}, 0x05},
        {"end of anniversaries", PdaCmdEndAnniversarySync, {0xAE}, {0x05}, 0x05},
        {"end of appointments", PdaCmdEndSchedulerSync, {0xAF}, {0x05}, 0x05},
        {"state query", PdaCmdQueryState, {0x9E}, {0xA0}, 0xA0},
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.name);
        m_handheld.clearTranscript();
        EXPECT_EQ(e.command(), e.result);
        // The handheld runs beside the test, so its transcript is read after it has noted the
        // request.
        awaitCommands(1);
        EXPECT_EQ(m_handheld.bytesFromPc(), e.fromPc);
        EXPECT_EQ(m_handheld.bytesToPc(), e.toPc);
        EXPECT_EQ(g_RxBuffer.GetLength(), 0) << "the answer was not consumed";
    }
    EXPECT_EQ(g_bStopRequested, 0);
    EXPECT_EQ(m_connectionLossShown, 0);
}

TEST_F(PdaProtocolTest, StateQueryReportsAResetHandheld) {
    // Both states give the same 0x9F, while the state query in the table above gets 0xA0.
    for (const auto state : {sim::PdaState::Reset, sim::PdaState::FailedLastSession}) {
        m_handheld.setState(state);
        EXPECT_EQ(PdaCmdQueryState(), 0x9F);
    }
    EXPECT_EQ(g_bStopRequested, 0);
}

// Refusals and answers other than the awaited one. A refused result gives
// the command's refusal code and asks for no stop; a wrong acknowledge is no
// answer at all.
TEST_F(PdaProtocolTest, RefusalsAndWrongAnswers) {
    struct Case {
        const char* name;
        Command command;
        Fault fault;
        std::function<int()> call;
        Bytes toPc;
        int result;
        bool stops;
    };
    // The clock shows the difference: 0x08 as the result, after 0x0C, gives 2 and no stop, while
    // 0x08 in place of 0x0C gives the same 2 with a stop. For the ping even 0x05 is wrong, since
    // it awaits 0x3B. The end markers hand the refusal byte back as their result.
    const Case cases[] = {
        {"to-do end marker refused",
         Command::EndToDoSync,
         Fault::refuse(),
         PdaCmdEndToDoSync,
         {0x08},
         0x08,
         false},
        {"anniversary end marker refused",
         Command::EndAnniversarySync,
         Fault::refuse(),
         PdaCmdEndAnniversarySync,
         {0x08},
         0x08,
         false},
        {"appointment end marker refused",
         Command::EndSchedulerSync,
         Fault::refuse(),
         PdaCmdEndSchedulerSync,
         {0x08},
         0x08,
         false},
        {"clock refused",
         Command::SetClock,
         Fault::refuse(0x08, FaultPoint::Result),
         [] { return PdaCmdSetClock(clockOf3March2001()); },
         {0x0C, 0x08},
         2,
         false},
        {"clock request refused at once",
         Command::SetClock,
         Fault::refuse(0x08, FaultPoint::Acknowledge),
         [] { return PdaCmdSetClock(clockOf3March2001()); },
         {0x08},
         2,
         true},
        {"session refused",
         Command::BeginSession,
         Fault::refuse(0x08, FaultPoint::Acknowledge),
         PdaCmdBeginSession,
         {0x08},
         1,
         true},
        {"ping answered wrongly",
         Command::Ping,
         Fault::refuse(0x05, FaultPoint::Acknowledge),
         PdaCmdPing,
         {0x05},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearReceived();
        m_handheld.clearTranscript();
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        if (c.stops) {
            // A wrong acknowledge does not end the wait, which runs to its deadline, so the fast
            // clock keeps the case short.
            expectNoAnswer();
        }
        m_handheld.injectFault(c.command, c.fault);
        EXPECT_EQ(c.call(), c.result);
        awaitCommands(1);
        EXPECT_EQ(m_handheld.bytesToPc(), c.toPc);
        EXPECT_EQ(g_bStopRequested, c.stops ? 1 : 0);
        // Back to the real clock, because under the fast one a proper answer has just a tenth of a
        // second to arrive.
        SetWaitClock(nullptr);
        drainLink();
    }
}

// No answer: the command's no-answer code, a stop request, and one
// "Connection Loss" for the whole run of failures.
TEST_F(PdaProtocolTest, SilenceGivesTheNoAnswerCodes) {
    struct Case {
        const char* name;
        Command command;
        FaultPoint point;
        std::function<int()> call;
        int result;
    };
    // Captured by reference in the last two cases, so they are declared before the table.
    QByteArray first;
    QByteArray last;
    // The no-answer code depends on the kind of command: 1 where just an acknowledge is awaited, 2
    // for the clock and the owner names at either point, and 3 where the answer byte is the
    // result. There 3 cannot be mistaken for one of the answers 0x05, 0x08, 0x9F or 0xA0.
    const Case cases[] = {
        {"begin session", Command::BeginSession, FaultPoint::Acknowledge, PdaCmdBeginSession, 1},
        {"begin sync", Command::BeginSync, FaultPoint::Acknowledge, PdaCmdBeginSync, 1},
        {"begin system transfer", Command::BeginSystemTransfer, FaultPoint::Acknowledge,
         PdaCmdBeginSystemTransfer, 1},
        {"read phase", Command::BeginRead, FaultPoint::Acknowledge, PdaCmdBeginRead, 1},
        {"write phase", Command::BeginWrite, FaultPoint::Acknowledge, PdaCmdBeginWrite, 1},
        {"install phase", Command::BeginInstall, FaultPoint::Acknowledge, PdaCmdBeginInstall, 1},
        {"ping", Command::Ping, FaultPoint::Acknowledge, PdaCmdPing, 1},
        {"end of id reset", Command::EndIdReset, FaultPoint::Acknowledge, PdaCmdEndIdReset, 1},
        {"status byte", Command::Status, FaultPoint::Acknowledge,
         [] { return PdaCmdSendStatus(0x8E); }, 1},
        {"end of to-dos", Command::EndToDoSync, FaultPoint::Result, PdaCmdEndToDoSync, 3},
        {"end of anniversaries", Command::EndAnniversarySync, FaultPoint::Result,
         PdaCmdEndAnniversarySync, 3},
        {"end of appointments", Command::EndSchedulerSync, FaultPoint::Result,
         PdaCmdEndSchedulerSync, 3},
        {"state query", Command::QueryState, FaultPoint::Result, PdaCmdQueryState, 3},
        {"clock, no acknowledge", Command::SetClock, FaultPoint::Acknowledge,
         [] { return PdaCmdSetClock(clockOf3March2001()); }, 2},
        {"clock, no result", Command::SetClock, FaultPoint::Result,
         [] { return PdaCmdSetClock(clockOf3March2001()); }, 2},
        {"owner names, no acknowledge", Command::GetOwnerNames, FaultPoint::Acknowledge,
         [&] { return PdaCmdGetOwnerNames(&first, &last); }, 2},
        {"owner names, no names", Command::GetOwnerNames, FaultPoint::Result,
         [&] { return PdaCmdGetOwnerNames(&first, &last); }, 2},
    };
    expectNoAnswer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_handheld.clearTranscript();
        // The case before has left the session dead and its loss reported, and in that state a
        // command fails without reporting, so the count and the flags are set afresh.
        m_connectionLossShown = 0;
        g_bShowConnectionLoss = 1;
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        m_handheld.injectFault(c.command, Fault::silence(c.point));
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(g_bStopRequested, 1);
        EXPECT_EQ(g_bSessionAlive, 0);
        EXPECT_EQ(m_connectionLossShown, 1);

        // The session is dead now: the next command fails at once, silently.
        EXPECT_NE(PdaCmdPing(), 0);
        // The ping is still sent, as the count of two requests below shows, but the loss is not
        // reported again.
        EXPECT_EQ(m_connectionLossShown, 1);

        // The ping's answer comes after its wait gave up; it must not be
        // taken for the next case's answer.
        awaitCommands(2);
        drainLink();
    }
}

TEST_F(PdaProtocolTest, LateAnswerWithinTheDeadlineCounts) {
    // Runs on the real clock: 300 ms would be 15 seconds on the fast one, past the point where its
    // waits give up.
    m_handheld.injectFault(Command::Ping, Fault::late(300ms));
    EXPECT_EQ(PdaCmdPing(), 0);
    EXPECT_EQ(g_bStopRequested, 0);
}

TEST_F(PdaProtocolTest, CutLinkIsNoAnswer) {
    expectNoAnswer();
    m_handheld.injectFault(Command::BeginRead, Fault::cutLink());
    EXPECT_EQ(PdaCmdBeginRead(), 1);
    EXPECT_EQ(g_bStopRequested, 1);
    // Besides the no-answer code, the port itself must have noticed the cut and stopped watching
    // the line.
    EXPECT_TRUE(m_port.LineLost());
    EXPECT_FALSE(m_port.IsWatching());
}

TEST_F(PdaProtocolTest, OwnerNames) {
    QByteArray first = "old";
    QByteArray last = "old";
    ASSERT_EQ(PdaCmdGetOwnerNames(&first, &last), 0);
    EXPECT_EQ(first, "John");
    EXPECT_EQ(last, "Smith");
    awaitCommands(1);
    EXPECT_EQ(m_handheld.bytesFromPc(), (Bytes{0x04}));
    // 0x05, the length (first, zero, last, zero, then as many zero bytes as
    // the first name has characters plus 12), the names.
    Bytes reply{0x05, 27, 0, 0, 0, 'J', 'o', 'h', 'n', 0, 'S', 'm', 'i', 't', 'h', 0};
    // The length adds up to 27: 4 + 1 for John, 5 + 1 for Smith, and 4 + 12 zeros.
    reply.insert(reply.end(), 4 + 12, 0);
    EXPECT_EQ(m_handheld.bytesToPc(), reply);
    EXPECT_EQ(g_RxBuffer.GetLength(), 0) << "the reply's tail was left behind";
}

TEST_F(PdaProtocolTest, OwnerNamesEdgeCases) {
    struct Case {
        const char* name;
        std::string firstName;
        std::string lastName;
        std::optional<qint32> announced; // a length the handheld announces instead
        int result;
        QByteArray first;
        QByteArray last;
    };
    // A length out of range must give 2 and leave both arrays at their old contents. The length is
    // signed, so 0x80000000 is the most negative value, and a check against 220 alone would let
    // the negative ones through.
    const Case cases[] = {
        {"empty first name", "", "Smith", std::nullopt, 0, "", "Smith"},
        {"empty last name", "Ann", "", std::nullopt, 0, "Ann", ""},
        {"windows-1252 bytes pass as they are", "J\xF6rg", "M\xFCller", std::nullopt, 0, "J\xF6rg",
         "M\xFCller"},
        {"a length above 220", "John", "Smith", 221, 2, "keep", "keep"},
        {"a negative length", "John", "Smith", -1, 2, "keep", "keep"},
        {"a large negative length", "John", "Smith", qint32(0x80000000), 2, "keep", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes of a reply refused for its length may still be in the buffer and would be read as
        // the next case's answer.
        ClearReceived();
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        ASSERT_TRUE(m_handheld.setOwnerNames(c.firstName, c.lastName));
        if (c.announced) {
            m_handheld.injectFault(Command::GetOwnerNames, Fault::badLength(*c.announced));
        }
        QByteArray first = "keep";
        QByteArray last = "keep";
        EXPECT_EQ(PdaCmdGetOwnerNames(&first, &last), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        awaitCommands(1);
        m_handheld.clearTranscript();
    }
}

TEST_F(PdaProtocolTest, Clock) {
    ASSERT_EQ(PdaCmdSetClock(clockOf3March2001()), 0);
    awaitCommands(1);
    // 0x0B, the nine words low byte first, their checksum: the XOR of the
    // bytes is 0xD5, and one byte (0xD1) has bit 7 set, so the high byte is 0xFF.
    const Bytes request{0x0B, 0x00, 0x00, 0x09, 0x00, 0x05, 0x00, 0x0E, 0x00, 0x03, 0x00,
                        0x02, 0x00, 0xD1, 0x07, 0x00, 0x00, 0x00, 0x00, 0xD5, 0xFF};
    EXPECT_EQ(m_handheld.bytesFromPc(), request);
    EXPECT_EQ(m_handheld.bytesToPc(), (Bytes{0x0C, 0x05}));
    EXPECT_EQ(m_handheld.checksumErrors(), 0);
    // The words in the order they were sent: second 9, minute 5, hour 14, day 3, month index 2 and
    // year 2001, with one zero word in front and two behind.
    const sim::SimDateTime expected{0, 9, 5, 14, 3, 2, 2001, 0, 0};
    EXPECT_EQ(m_handheld.clock(), expected);
}

// The opening of a session the PC starts, as the session driver runs it.
TEST_F(PdaProtocolTest, Handshake) {
    m_handheld.setState(sim::PdaState::Reset);
    EXPECT_EQ(PdaCmdBeginSession(), 0);
    EXPECT_EQ(PdaCmdSendStatus(0x8D), 0);
    EXPECT_EQ(PdaCmdQueryState(), 0x9F);
    EXPECT_EQ(PdaCmdSendStatus(0x8E), 0);
    QByteArray first;
    QByteArray last;
    EXPECT_EQ(PdaCmdGetOwnerNames(&first, &last), 0);
    EXPECT_EQ(PdaCmdPing(), 0);
    EXPECT_EQ(PdaCmdSetClock(clockOf3March2001()), 0);
    EXPECT_EQ(PdaCmdBeginSync(), 0);
    awaitCommands(8);

    // The clock request takes 21 bytes, 0x0B with nine words and the checksum; the other seven
    // requests are one byte each, which makes 28.
    Bytes fromPc{0x61, 0x8D, 0x9E, 0x8E, 0x04, 0x3A, 0x0B, 0x00, 0x00, 0x09,
                 0x00, 0x05, 0x00, 0x0E, 0x00, 0x03, 0x00, 0x02, 0x00, 0xD1,
                 0x07, 0x00, 0x00, 0x00, 0x00, 0xD5, 0xFF, 0x62};
    Bytes toPc{0x05, 0x05, 0x9F, 0x05, 0x05, 27,  0,   0,   0,   'J',
               'o',  'h',  'n',  0,    'S',  'm', 'i', 't', 'h', 0};
    toPc.insert(toPc.end(), 4 + 12, 0);
    // 0x3B answers the ping, 0x0C and 0x05 the clock, and the last 0x05 the start of the sync.
    toPc.insert(toPc.end(), {0x3B, 0x0C, 0x05, 0x05});
    EXPECT_EQ(m_handheld.bytesFromPc(), fromPc);
    EXPECT_EQ(m_handheld.bytesToPc(), toPc);
    EXPECT_EQ(m_handheld.phase(), sim::Phase::Sync);
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);
}

// The handheld asks for a session: the idle handler hears its attention byte
// and the main window's handler runs from the event loop.
TEST_F(PdaProtocolTest, HandheldStartsTheSession) {
    // The link is idle, and the second flag starts at 1 so that the check for 0 below proves that
    // the attention byte cleared it.
    g_bSessionAlive = 0;
    g_bPcInitiated = 1;
    int starts = 0;
    SetStartSessionHandler([&] { ++starts; });
    SetReceiveCallback(IdleReceiveCallback);

    m_handheld.sendAttention();
    QElapsedTimer timer;
    timer.start();
    // The handler runs from the event loop, so the test has to pump it; a plain sleep would wait
    // in vain. Five seconds bound the loop if nothing arrives.
    while (starts == 0 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(g_bPcInitiated, 0);
    EXPECT_EQ(g_RxBuffer.GetLength(), 0);

    // From here on the answers belong to the commands' own waits, so the idle callback is removed
    // first.
    SetReceiveCallback(nullptr);
    g_bSessionAlive = 1;
    m_handheld.clearTranscript();
    EXPECT_EQ(PdaCmdAttention(), 0);
    EXPECT_EQ(PdaCmdBeginSession(), 0);
    awaitCommands(2);
    EXPECT_EQ(m_handheld.bytesFromPc(), (Bytes{0x03, 0x61}));
}

TEST_F(PdaProtocolTest, ClosingBytesGoOutWithoutWaiting) {
    // Also when the handheld no longer answers and the session is over.
    m_handheld.injectNextCommandFault(Fault::silence());
    g_bSessionAlive = 0;
    EXPECT_EQ(PdaCmdEndSession(), 0);
    ASSERT_TRUE(m_handheld.waitForCommands(1, 5s));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // One noted request does not mean that the four bytes have arrived, so the loop polls the
    // transcript. It sleeps without processing events, so the bytes must have been handed over
    // during the call itself.
    while (m_handheld.bytesFromPc().size() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(m_handheld.bytesFromPc(), (Bytes{0x3A, 0x46, 0x39, 0x60}));
    EXPECT_EQ(g_bStopRequested, 0) << "the closing sequence must not wait for an answer";
    EXPECT_EQ(m_connectionLossShown, 0);
}

TEST(PdaChecksum, SignExtendedXor) {
    struct Case {
        QByteArray payload;
        quint16 checksum;
    };
    // Each byte is widened to 16 bits with its sign and then XORed: 0x80 0x01 gives 0xFF80 ^
    // 0x0001 = 0xFF81. Two bytes with bit 7 set cancel in the high half, so the high byte is 0xFF
    // for an odd number of them and 0 otherwise. Lengths are given explicitly because the last
    // payload starts with zero bytes, where a plain C string would end.
    const Case cases[] = {
        {{}, 0x0000},
        {QByteArray("\x01", 1), 0x0001},
        {QByteArray("\x7F", 1), 0x007F},
        {QByteArray("\x80", 1), 0xFF80},
        {QByteArray("\x80\x80", 2), 0x0000},
        {QByteArray("\xFF", 1), 0xFFFF},
        {QByteArray("\xFF\xFE", 2), 0x0001},
        {QByteArray("\x80\x01", 2), 0xFF81},
        {QByteArray("\x12\x34\x56", 3), 0x0070},
        {QByteArray("\x00\x00\x09\x00\x05\x00\x0E\x00\x03\x00\x02\x00\xD1\x07\x00\x00\x00\x00", 18),
         0xFFD5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.toHex().toStdString());
        EXPECT_EQ(PdaChecksum(c.payload), c.checksum);
    }
}

int main(int argc, char** argv) {
    // Event processing needs the application object; without it no received byte would reach a
    // waiting command.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
