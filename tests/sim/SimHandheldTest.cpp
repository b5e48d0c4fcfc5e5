// The simulated handheld driven over a real pseudo-terminal by a peer that
// writes the PC's bytes as literals.

#include "sim/SimHandheld.h"

#include "PtyPeer.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::PtyPeer;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class SimHandheldTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        peer = std::make_unique<PtyPeer>(sim.devicePath());
        ASSERT_TRUE(peer->isOpen());
    }

    // The request and the reply the peer receives for it.
    Bytes exchange(const Bytes& request, std::size_t replyBytes) {
        peer->send(request);
        return peer->read(replyBytes);
    }

    // A silent handheld shows itself in the next reply: the ping's answer must
    // be the first byte that comes back.
    void expectNothingThenPing() { EXPECT_THAT(exchange({0x3A}, 1), ElementsAre(0x3B)); }

    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (const auto& e : sim.commandLog()) {
            lines.push_back(e.line());
        }
        return lines;
    }

    std::string lastLogLine() {
        const auto log = sim.commandLog();
        return log.empty() ? std::string() : log.back().line();
    }

    sim::SimHandheld sim;
    std::unique_ptr<PtyPeer> peer;
};

// The 18 clock bytes for 3 March 2001 14:05:09 (month word 2) and their
// checksum: 0x09^0x05^0x0E^0x03^0x02^0xD1^0x07 = 0xD5, one byte with bit 7.
const Bytes kClock2001 = {0x00, 0x00, 0x09, 0x00, 0x05, 0x00, 0x0E, 0x00, 0x03,
                          0x00, 0x02, 0x00, 0xD1, 0x07, 0x00, 0x00, 0x00, 0x00};
const Bytes kClock2001Sum = {0xD5, 0xFF};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SimpleCase {
    std::uint8_t request;
    std::uint8_t reply;
    const char* logLine;
};

TEST_F(SimHandheldTest, AnswersEverySingleByteCommand) {
    const SimpleCase cases[] = {
        {0x61, 0x05, "BeginSession -> 0x05"},
        {0x62, 0x05, "BeginSync -> 0x05"},
        {0x63, 0x05, "BeginSystemTransfer -> 0x05"},
        {0x43, 0x47, "BeginRead -> 0x47"},
        {0x44, 0x48, "BeginWrite -> 0x48"},
        {0x3C, 0x3D, "BeginInstall -> 0x3D"},
        {0x3A, 0x3B, "Ping -> 0x3B"},
        {0xB6, 0x05, "EndIdReset -> 0x05"},
        {0xAD, 0x05, "EndToDoSync -> 0x05"},
        {0xAE, 0x05, "EndAnniversarySync -> 0x05"},
        {0xAF, 0x05, "EndSchedulerSync -> 0x05"},
        {0x8D, 0x05, "Status(0x8D session) -> 0x05"},
        {0x8E, 0x05, "Status(0x8E session) -> 0x05"},
        {0x64, 0x05, "Status(0x64 e-mail done) -> 0x05"},
        {0x69, 0x05, "Status(0x69 anniversary done) -> 0x05"},
        {0x6D, 0x05, "Status(0x6D system done) -> 0x05"},
        {0x78, 0x05, "Status(0x78 e-mail failed) -> 0x05"},
        {0x7F, 0x05, "Status(0x7F expense failed) -> 0x05"},
        {0x81, 0x05, "Status(0x81 system failed) -> 0x05"},
    };
    std::size_t answered = 0;
    for (const SimpleCase& c : cases) {
        SCOPED_TRACE(c.logLine);
        EXPECT_THAT(exchange({c.request}, 1), ElementsAre(c.reply));
        ASSERT_TRUE(sim.waitForCommands(++answered, 1s));
        EXPECT_EQ(lastLogLine(), c.logLine);
    }
    // Every status byte of every conduit, done and failed, is acknowledged.
    for (int b = 0x64; b <= 0x6D; ++b) {
        EXPECT_THAT(exchange({static_cast<std::uint8_t>(b)}, 1), ElementsAre(0x05)) << b;
        EXPECT_THAT(exchange({static_cast<std::uint8_t>(b + 0x14)}, 1), ElementsAre(0x05))
            << b + 0x14;
    }
}

TEST_F(SimHandheldTest, PhaseCommandsMoveThePhase) {
    EXPECT_EQ(sim.phase(), sim::Phase::Idle);
    const std::pair<std::uint8_t, sim::Phase> steps[] = {
        {0x61, sim::Phase::Session}, {0x62, sim::Phase::Sync},
        {0x43, sim::Phase::Read},    {0x44, sim::Phase::Write},
        {0x3C, sim::Phase::Install}, {0x63, sim::Phase::SystemTransfer},
    };
    for (const auto& [request, phase] : steps) {
        exchange({request}, 1);
        EXPECT_EQ(sim.phase(), phase) << int(request);
    }
    // The closing bytes end the session; the first of them is answered as a ping.
    EXPECT_THAT(exchange({0x3A, 0x46, 0x39, 0x60}, 1), ElementsAre(0x3B));
    ASSERT_TRUE(sim.waitForCommands(8, 2s));
    EXPECT_EQ(sim.phase(), sim::Phase::Idle);
}

TEST_F(SimHandheldTest, StateQueryReportsResetAndFailedSessionAlike) {
    const std::pair<sim::PdaState, std::uint8_t> cases[] = {
        {sim::PdaState::Normal, 0xA0},
        {sim::PdaState::Reset, 0x9F},
        {sim::PdaState::FailedLastSession, 0x9F},
    };
    for (const auto& [state, reply] : cases) {
        sim.setState(state);
        EXPECT_THAT(exchange({0x9E}, 1), ElementsAre(reply));
    }
}

// The state lasts from session to session as a handheld's does: a session
// that closes leaves it normal, one that asked and never closed leaves "last
// session failed" for the next; a held state never moves.
TEST_F(SimHandheldTest, StateLastsAcrossSessionsAsAHandheldsDoes) {
    const Bytes closing = {0x3A, 0x46, 0x39, 0x60};
    struct Session {
        bool closes;
        std::uint8_t heard;
    };
    struct Case {
        const char* name;
        sim::PdaState start;
        bool held;
        std::vector<Session> sessions;
    };
    const Case cases[] = {
        {"reset, restored, then ordinary",
         sim::PdaState::Reset,
         false,
         {{true, 0x9F}, {true, 0xA0}, {true, 0xA0}}},
        {"reset, cut, asked again",
         sim::PdaState::Reset,
         false,
         {{false, 0x9F}, {true, 0x9F}, {true, 0xA0}}},
        {"normal, cut, then closed",
         sim::PdaState::Normal,
         false,
         {{true, 0xA0}, {false, 0xA0}, {true, 0x9F}, {true, 0xA0}}},
        {"held in its reset state",
         sim::PdaState::Reset,
         true,
         {{true, 0x9F}, {false, 0x9F}, {true, 0x9F}}},
    };
    // Requests served so far: a state is set only once the closing before
    // it was taken, as a handheld's owner would set it.
    std::size_t served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim.waitForCommands(served, 2s));
        if (c.held)
            sim.holdState(c.start);
        else
            sim.setState(c.start);
        for (std::size_t i = 0; i < c.sessions.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_THAT(exchange({0x61}, 1), ElementsAre(0x05));
            EXPECT_THAT(exchange({0x9E}, 1), ElementsAre(c.sessions[i].heard));
            served += 2;
            // The handheld serves requests in order: the closing is
            // taken before the next session begins.
            if (c.sessions[i].closes) {
                EXPECT_THAT(exchange(closing, 1), ElementsAre(0x3B));
                served += 2; // the ping and the rest of the closing
            }
        }
    }
    // Between sessions the state says what the next one will hear.
    ASSERT_TRUE(sim.waitForCommands(served, 2s));
    sim.setState(sim::PdaState::Normal);
    exchange({0x9E}, 1);
    EXPECT_EQ(sim.state(), sim::PdaState::FailedLastSession);
}

TEST_F(SimHandheldTest, HandshakeTranscriptByteForByte) {
    sim.sendAttention();
    EXPECT_THAT(peer->read(1), ElementsAre(0x03));
    peer->send({0x01});
    EXPECT_THAT(exchange({0x61}, 1), ElementsAre(0x05));
    EXPECT_THAT(exchange({0x8D}, 1), ElementsAre(0x05));
    EXPECT_THAT(exchange({0x9E}, 1), ElementsAre(0xA0));
    EXPECT_THAT(exchange({0x8E}, 1), ElementsAre(0x05));
    ASSERT_TRUE(sim.waitForCommands(6, 1s));

    const auto t = sim.transcript();
    using sim::Direction;
    const std::vector<std::pair<Direction, std::uint8_t>> expected = {
        {Direction::SimToPc, 0x03}, {Direction::PcToSim, 0x01}, {Direction::PcToSim, 0x61},
        {Direction::SimToPc, 0x05}, {Direction::PcToSim, 0x8D}, {Direction::SimToPc, 0x05},
        {Direction::PcToSim, 0x9E}, {Direction::SimToPc, 0xA0}, {Direction::PcToSim, 0x8E},
        {Direction::SimToPc, 0x05},
    };
    ASSERT_EQ(t.size(), expected.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].direction, expected[i].first) << i;
        EXPECT_EQ(t[i].byte, expected[i].second) << i;
        if (i > 0) {
            EXPECT_GE(t[i].at, t[i - 1].at) << i;
        }
    }
    EXPECT_THAT(logLines(), ElementsAre("SendAttention -> 0x03", "Wake -> no reply",
                                        "BeginSession -> 0x05", "Status(0x8D session) -> 0x05",
                                        "QueryState -> 0xA0", "Status(0x8E session) -> 0x05"));
    const std::string text = sim.formatTranscript();
    EXPECT_THAT(text, HasSubstr("SIM>PC 0x03\n"));
    EXPECT_THAT(text, HasSubstr("PC>SIM 0x61\n"));
}

TEST_F(SimHandheldTest, SetClockKeepsTheDateAndTranscriptMatches) {
    EXPECT_THAT(exchange({0x0B}, 1), ElementsAre(0x0C));
    EXPECT_THAT(exchange(concat(kClock2001, kClock2001Sum), 1), ElementsAre(0x05));
    ASSERT_TRUE(sim.waitForCommands(1, 1s));

    const auto clock = sim.clock();
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->year, 2001);
    EXPECT_EQ(clock->month, 2);
    EXPECT_EQ(clock->day, 3);
    EXPECT_EQ(clock->hour, 14);
    EXPECT_EQ(clock->minute, 5);
    EXPECT_EQ(clock->second, 9);
    EXPECT_EQ(lastLogLine(), "SetClock(2001-03-03 14:05:09) -> 0x05");
    EXPECT_EQ(sim.checksumErrors(), 0);

    const Bytes fromPc = concat(concat({0x0B}, kClock2001), kClock2001Sum);
    EXPECT_EQ(sim.bytesFromPc(), fromPc);
    EXPECT_THAT(sim.bytesToPc(), ElementsAre(0x0C, 0x05));
}

TEST_F(SimHandheldTest, SetClockRefusesBadChecksumAndBadDate) {
    struct Case {
        const char* what;
        Bytes payload;
        const char* logPart;
        int checksumErrors;
    };
    Bytes december = kClock2001;
    december[10] = 12; // month word 12 does not exist (0..11)
    // The same date with month 12: low byte 0xD5 ^ 0x02 ^ 0x0C = 0xDB.
    const Case cases[] = {
        {"swapped checksum bytes", concat(kClock2001, {0xFF, 0xD5}),
         "checksum mismatch: got 0xD5FF, want 0xFFD5", 1},
        {"high byte not sign-extended", concat(kClock2001, {0xD5, 0x00}), "checksum mismatch", 2},
        {"month out of range", concat(december, {0xDB, 0xFF}), "invalid date", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = sim.commandLog().size();
        EXPECT_THAT(exchange({0x0B}, 1), ElementsAre(0x0C));
        EXPECT_THAT(exchange(c.payload, 1), ElementsAre(0x08));
        ASSERT_TRUE(sim.waitForCommands(before + 1, 1s));
        EXPECT_THAT(lastLogLine(), HasSubstr(c.logPart));
        EXPECT_EQ(sim.checksumErrors(), c.checksumErrors);
        EXPECT_FALSE(sim.clock().has_value());
    }
}

TEST_F(SimHandheldTest, NeverAnswersBeforeTheRequestIsComplete) {
    EXPECT_THAT(exchange({0x0B}, 1), ElementsAre(0x0C));
    peer->send(Bytes(kClock2001.begin(), kClock2001.begin() + 10));
    // A ping inside the payload is payload, not a command.
    peer->send(Bytes(kClock2001.begin() + 10, kClock2001.end()));
    peer->send(kClock2001Sum);
    EXPECT_THAT(peer->read(1), ElementsAre(0x05));
    ASSERT_TRUE(sim.waitForCommands(1, 1s));

    // The result byte comes after the last checksum byte in the transcript.
    const auto t = sim.transcript();
    ASSERT_EQ(t.size(), 23u);
    EXPECT_EQ(t[21].direction, sim::Direction::PcToSim);
    EXPECT_EQ(t[21].byte, 0xFF);
    EXPECT_EQ(t[22].direction, sim::Direction::SimToPc);
    EXPECT_EQ(t[22].byte, 0x05);
}

TEST_F(SimHandheldTest, IncompleteRequestIsDroppedAfterTheTimeout) {
    sim.setRequestTimeout(100ms);
    EXPECT_THAT(exchange({0x0B}, 1), ElementsAre(0x0C));
    peer->send(Bytes(kClock2001.begin(), kClock2001.begin() + 5));
    ASSERT_TRUE(sim.waitForCommands(1, 5s));
    EXPECT_EQ(lastLogLine(), "SetClock -> incomplete request (5 of 20 bytes)");
    EXPECT_FALSE(sim.clock().has_value());
    expectNothingThenPing();
}

TEST_F(SimHandheldTest, OwnerNamesReplyLayout) {
    ASSERT_TRUE(sim.setOwnerNames("John", "Smith"));
    // 5, length 27, "John\0Smith\0", then 4 + 12 bytes that the PC skips.
    Bytes expected = {0x05, 0x1B, 0x00, 0x00, 0x00, 'J', 'o', 'h',
                      'n',  0x00, 'S',  'm',  'i',  't', 'h', 0x00};
    expected.resize(expected.size() + 16, 0x00);
    EXPECT_EQ(exchange({0x04}, expected.size()), expected);
    expectNothingThenPing();
    EXPECT_EQ(sim.bytesToPc(), concat(expected, {0x3B}));
    EXPECT_THAT(logLines().front(),
                HasSubstr("GetOwnerNames -> 0x05 \"John\" \"Smith\" (27 bytes)"));
}

// Paced replies go out a byte at a time at the line's speed; nothing may be
// lost, doubled or reordered on the way, with or without a transcript.
TEST_F(SimHandheldTest, PacedRepliesArriveWholeAndInOrder) {
    const std::string first = "Abcdefghijklmnopqrstuvwxyz0123456789";
    const std::string last = "Zyxwvutsrqponmlkjihgfedcba9876543210";
    ASSERT_TRUE(sim.setOwnerNames(first, last));
    Bytes names = {0x05, 0x00, 0x00, 0x00, 0x00};
    names.insert(names.end(), first.begin(), first.end());
    names.push_back(0x00);
    names.insert(names.end(), last.begin(), last.end());
    names.push_back(0x00);
    names[1] = static_cast<std::uint8_t>(names.size() - 5 + first.size() + 12);
    names.resize(names.size() + first.size() + 12, 0x00);
    struct Records {
        bool transcript;
        bool commandLog;
    };
    for (const auto [transcript, commandLog] :
         {Records{true, true}, Records{false, true}, Records{false, false}}) {
        SCOPED_TRACE(std::string(transcript ? "with transcript" : "without transcript") +
                     (commandLog ? ", with command log" : ", without command log"));
        sim.clearTranscript();
        sim.setTranscriptEnabled(transcript);
        sim.setCommandLogEnabled(commandLog);
        sim.setReplyPacing(sim::SimHandheld::kDefaultBaudRate);
        // Two requests at once: the second reply queues behind the first.
        // Paced bytes leave one sleep apart, and on a loaded machine each
        // sleep may run long: the bounds wait for the bytes, not on a speed.
        const Bytes expected = concat(concat(names, {0x3B}), {0x05});
        peer->send({0x04, 0x3A, 0x61});
        EXPECT_EQ(peer->read(expected.size(), std::chrono::seconds(60)), expected);
        ASSERT_TRUE(sim.waitForCommands(3, std::chrono::seconds(60)));
        EXPECT_EQ(sim.byteCounts().fromPc, 3u);
        EXPECT_EQ(sim.byteCounts().toPc, expected.size());
        EXPECT_EQ(sim.bytesToPc(), transcript ? expected : Bytes{});
        EXPECT_EQ(sim.commandLog().size(), commandLog ? 3u : 0u);
        sim.setReplyPacing(std::nullopt);
        expectNothingThenPing();
        // The handheld notes a command after its reply has gone: the next
        // round's clearing must not come before the ping is noted.
        ASSERT_TRUE(sim.waitForCommands(4, std::chrono::seconds(60)));
    }
}

TEST_F(SimHandheldTest, OwnerNamesWithEmptyFirstName) {
    ASSERT_TRUE(sim.setOwnerNames("", "X"));
    Bytes expected = {0x05, 0x0F, 0x00, 0x00, 0x00, 0x00, 'X', 0x00};
    expected.resize(expected.size() + 12, 0x00);
    EXPECT_EQ(exchange({0x04}, expected.size()), expected);
    expectNothingThenPing();
}

TEST_F(SimHandheldTest, OwnerNamesThatDoNotFitAreRejected) {
    EXPECT_FALSE(sim.setOwnerNames(std::string("a\0b", 3), "Smith"));
    // 2 * 70 + 67 + 14 = 221: one byte more than the PC accepts.
    EXPECT_FALSE(sim.setOwnerNames(std::string(70, 'a'), std::string(67, 'b')));
    EXPECT_TRUE(sim.setOwnerNames(std::string(70, 'a'), std::string(66, 'b')));
    EXPECT_EQ(sim.ownerLastName(), std::string(66, 'b'));
}

TEST_F(SimHandheldTest, ClosingSequenceTranscript) {
    EXPECT_THAT(exchange({0x3A, 0x46, 0x39, 0x60}, 1), ElementsAre(0x3B));
    ASSERT_TRUE(sim.waitForCommands(2, 2s));
    EXPECT_THAT(sim.bytesFromPc(), ElementsAre(0x3A, 0x46, 0x39, 0x60));
    EXPECT_THAT(sim.bytesToPc(), ElementsAre(0x3B));
    EXPECT_THAT(logLines(), ElementsAre("Ping -> 0x3B", "EndSession -> closed"));
}

TEST_F(SimHandheldTest, BrokenClosingSequenceLetsTheByteStartARequest) {
    // 0x46 0x61: not the closing bytes; 0x61 is then a session request.
    EXPECT_THAT(exchange({0x46, 0x61}, 1), ElementsAre(0x05));
    ASSERT_TRUE(sim.waitForCommands(2, 2s));
    EXPECT_THAT(logLines(), ElementsAre("EndSession -> malformed closing sequence at 0x61",
                                        "BeginSession -> 0x05"));
}

TEST_F(SimHandheldTest, UnknownBytesAreLoggedAndIgnored) {
    peer->send({0x99});
    expectNothingThenPing();
    ASSERT_TRUE(sim.waitForCommands(2, 2s));
    EXPECT_THAT(logLines(), ElementsAre("Unknown(0x99) -> ignored", "Ping -> 0x3B"));
}

// --- faults -----------------------------------------------------------------

struct FaultCase {
    const char* what;
    sim::Command command;
    sim::Fault fault;
    Bytes request;         // sent in one go
    Bytes continuation;    // sent after the first reply byte came
    Bytes expectedReplies; // everything the peer gets before the next ping's 0x3B
    const char* logPart;
};

TEST_F(SimHandheldTest, InjectedFaultsReplaceTheReply) {
    using sim::Command;
    using sim::Fault;
    using sim::FaultPoint;
    Bytes owner = {0x05, 0xDD, 0x00, 0x00, 0x00, 'A', 0x00, 'B', 0x00};
    owner.resize(owner.size() + 13, 0x00);
    Bytes negative = owner;
    negative[1] = negative[2] = negative[3] = negative[4] = 0xFF;
    Bytes ownerTrue = owner;
    ownerTrue[1] = 0x11; // 1 + 1 + 1 + 1 + 1 + 12 = 17
    const FaultCase cases[] = {
        {"silent session request",
         Command::BeginSession,
         Fault::silence(),
         {0x61},
         {},
         {},
         "silence (fault)"},
        {"refused end marker",
         Command::EndToDoSync,
         Fault::refuse(0x08),
         {0xAD},
         {},
         {0x08},
         "refused 0x08 (fault)"},
        {"refused state query",
         Command::QueryState,
         Fault::refuse(0x03),
         {0x9E},
         {},
         {0x03},
         "refused 0x03"},
        {"late ping",
         Command::Ping,
         Fault::late(30ms),
         {0x3A},
         {},
         {0x3B},
         "0x3B late 30 ms (fault)"},
        {"clock not acknowledged",
         Command::SetClock,
         Fault::silence(),
         {0x0B},
         {},
         {},
         "silence (fault)"},
        {"clock refused after the date",
         Command::SetClock,
         Fault::refuse(),
         {0x0B},
         concat(kClock2001, kClock2001Sum),
         {0x0C, 0x08},
         "refused 0x08 (fault)"},
        {"clock result withheld",
         Command::SetClock,
         Fault::silence(FaultPoint::Result),
         {0x0B},
         concat(kClock2001, kClock2001Sum),
         {0x0C},
         "silence (fault)"},
        {"owner names not acknowledged",
         Command::GetOwnerNames,
         Fault::silence(),
         {0x04},
         {},
         {},
         "silence"},
        {"owner names acknowledged only",
         Command::GetOwnerNames,
         Fault::silence(FaultPoint::Result),
         {0x04},
         {},
         {0x05},
         "0x05 silence (fault)"},
        {"oversized owner length",
         Command::GetOwnerNames,
         Fault::badLength(221),
         {0x04},
         {},
         owner,
         "announced length 221 (fault)"},
        {"negative owner length",
         Command::GetOwnerNames,
         Fault::badLength(-1),
         {0x04},
         {},
         negative,
         "announced length -1 (fault)"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sim.setOwnerNames("A", "B"));
        sim.clearTranscript();
        sim.injectFault(c.command, c.fault);
        peer->send(c.request);
        std::size_t alreadyRead = 0;
        if (!c.continuation.empty()) {
            EXPECT_EQ(peer->read(1),
                      Bytes(c.expectedReplies.begin(), c.expectedReplies.begin() + 1));
            alreadyRead = 1;
            peer->send(c.continuation);
        }
        peer->send({0x3A});
        const Bytes replies = peer->read(c.expectedReplies.size() + 1 - alreadyRead);
        EXPECT_EQ(sim.bytesToPc(), concat(c.expectedReplies, {0x3B}));
        EXPECT_EQ(replies.back(), 0x3B);
        ASSERT_TRUE(sim.waitForCommands(2, 2s));
        EXPECT_THAT(sim.commandLog().front().line(), HasSubstr(c.logPart));
        // The fault was used once: the same request is answered normally now.
        EXPECT_THAT(sim.commandLog().back().line(), "Ping -> 0x3B");
    }
    // After the faults, the owner request is answered in full again.
    sim.clearTranscript();
    EXPECT_EQ(exchange({0x04}, ownerTrue.size()), ownerTrue);
}

TEST_F(SimHandheldTest, RefusedClockIsNotKeptButALostAnswerIs) {
    sim.injectFault(sim::Command::SetClock, sim::Fault::refuse());
    EXPECT_THAT(exchange({0x0B}, 1), ElementsAre(0x0C));
    EXPECT_THAT(exchange(concat(kClock2001, kClock2001Sum), 1), ElementsAre(0x08));
    ASSERT_TRUE(sim.waitForCommands(1, 1s));
    EXPECT_FALSE(sim.clock().has_value());

    sim.injectFault(sim::Command::SetClock, sim::Fault::silence(sim::FaultPoint::Result));
    EXPECT_THAT(exchange({0x0B}, 1), ElementsAre(0x0C));
    peer->send(concat(kClock2001, kClock2001Sum));
    expectNothingThenPing();
    ASSERT_TRUE(sim.clock().has_value());
    EXPECT_EQ(sim.clock()->year, 2001);
}

TEST_F(SimHandheldTest, FaultCountsAndNextCommandFaults) {
    sim.injectFault(sim::Command::EndSchedulerSync, sim::Fault::refuse(), 2);
    EXPECT_THAT(exchange({0xAF}, 1), ElementsAre(0x08));
    EXPECT_THAT(exchange({0xAF}, 1), ElementsAre(0x08));
    EXPECT_THAT(exchange({0xAF}, 1), ElementsAre(0x05));

    sim.injectFault(sim::Command::Ping, sim::Fault::refuse(0x1D), 0); // until cleared
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(exchange({0x3A}, 1), ElementsAre(0x1D));
    }
    sim.clearFaults();
    EXPECT_THAT(exchange({0x3A}, 1), ElementsAre(0x3B));

    // The next answered command takes it; the unanswered wake byte does not.
    sim.injectNextCommandFault(sim::Fault::refuse(0x08));
    peer->send({0x01});
    EXPECT_THAT(exchange({0x62}, 1), ElementsAre(0x08));
    EXPECT_EQ(sim.phase(), sim::Phase::Idle) << "a refused phase command leaves the phase";
    EXPECT_THAT(exchange({0x62}, 1), ElementsAre(0x05));
    EXPECT_EQ(sim.phase(), sim::Phase::Sync);
}

// A handheld that hangs mid-session: it answers N more requests, then none,
// not even those a fault was armed for, until the faults are cleared.
TEST_F(SimHandheldTest, FallsSilentAfterNCommandsUntilCleared) {
    sim.injectFault(sim::Command::BeginRead, sim::Fault::refuse(), 0);
    sim.fallSilentAfter(2);
    peer->send({0x01}); // unanswered: does not count
    EXPECT_THAT(exchange({0x3A}, 1), ElementsAre(0x3B));
    EXPECT_THAT(exchange({0x62}, 1), ElementsAre(0x05));
    for (const std::uint8_t opcode : {0x3A, 0x43, 0xAE}) {
        peer->send({opcode});
        EXPECT_TRUE(peer->read(1, 300ms).empty()) << int(opcode);
    }
    ASSERT_TRUE(sim.waitForCommands(6, 2s));
    EXPECT_EQ(sim.commandLog()[3].name, "Ping") << "a silent request is still logged";

    sim.clearFaults();
    EXPECT_THAT(exchange({0x43}, 1), ElementsAre(0x47));
    expectNothingThenPing();

    sim.fallSilentAfter(0);
    peer->send({0x3A});
    EXPECT_TRUE(peer->read(1, 300ms).empty());
}

TEST_F(SimHandheldTest, CutLinkClosesTheLine) {
    sim.injectFault(sim::Command::BeginSession, sim::Fault::cutLink());
    EXPECT_THAT(exchange({0x3A}, 1), ElementsAre(0x3B));
    peer->send({0x61});
    EXPECT_TRUE(peer->waitForHangup());
    ASSERT_TRUE(sim.waitForCommands(2, 2s));
    EXPECT_TRUE(sim.linkCut());
    EXPECT_FALSE(sim.running());
    EXPECT_EQ(lastLogLine(), "BeginSession -> link cut (fault)");
    EXPECT_THAT(sim.bytesToPc(), ElementsAre(0x3B));
    sim.stop();
}

// --- the line itself ----------------------------------------------------------

TEST_F(SimHandheldTest, PcMayReopenTheDevice) {
    for (int i = 0; i < 3; ++i) {
        peer = std::make_unique<PtyPeer>(sim.devicePath());
        ASSERT_TRUE(peer->isOpen()) << i;
        EXPECT_THAT(exchange({0x3A}, 1), ElementsAre(0x3B)) << i;
        peer.reset();
    }
}

TEST_F(SimHandheldTest, DeviceOpensAsARawLine) {
    // The PC's first open must already see a raw line: no echo of what it
    // sends, no line editing, no CR/NL or flow-control translation.
    const int fd = ::open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    ::close(fd);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & PARENB, 0u);
}

TEST_F(SimHandheldTest, EveryByteValuePassesTheLineUnchanged) {
    // PC to handheld: all 256 values as clock payloads, 20 bytes a request.
    Bytes sent;
    for (int start = 0; start < 256; start += 20) {
        Bytes payload;
        for (int v = start; v < start + 20; ++v) {
            payload.push_back(static_cast<std::uint8_t>(v % 256));
        }
        EXPECT_THAT(exchange({0x0B}, 1), ElementsAre(0x0C)) << start;
        EXPECT_EQ(exchange(payload, 1).size(), 1u) << start;
        sent.push_back(0x0B);
        sent.insert(sent.end(), payload.begin(), payload.end());
    }
    ASSERT_TRUE(sim.waitForCommands(13, 2s));
    EXPECT_EQ(sim.bytesFromPc(), sent);

    // Handheld to PC: every non-zero value inside owner names (zeros come
    // with every reply anyway), two requests of at most 220 bytes each.
    for (int start = 1; start < 256; start += 128) {
        std::string first;
        std::string last;
        for (int v = start; v < std::min(start + 128, 256); ++v) {
            (first.size() < 50 ? first : last).push_back(static_cast<char>(v));
        }
        ASSERT_TRUE(sim.setOwnerNames(first, last)) << start;
        const std::size_t length = first.size() + 1 + last.size() + 1 + first.size() + 12;
        const Bytes reply = exchange({0x04}, 5 + length);
        ASSERT_EQ(reply.size(), 5 + length) << start;
        EXPECT_EQ(Bytes(reply.begin() + 5, reply.begin() + 5 + first.size()),
                  Bytes(first.begin(), first.end()));
        const auto lastAt = reply.begin() + 5 + first.size() + 1;
        EXPECT_EQ(Bytes(lastAt, lastAt + last.size()), Bytes(last.begin(), last.end()));
    }
}

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

TEST(SimHandheldLifecycle, StopLeavesNoThreadAndStartsAgain) {
    const std::size_t before = threadCount();
    sim::SimHandheld sim;
    for (int i = 0; i < 3; ++i) {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        EXPECT_FALSE(sim.start(&error));
        PtyPeer peer(sim.devicePath());
        peer.send({0x3A});
        EXPECT_THAT(peer.read(1), ElementsAre(0x3B));
        sim.stop();
        sim.stop();
        EXPECT_EQ(threadCount(), before) << i;
    }
}

// The link a PC follows the handheld by: made anew at each start over an old
// link (whoever's), served through, and removed at the stop only while it
// still leads to this handheld. Anything but a link is not replaced.
TEST(SimHandheldLifecycle, PointsItsLinkAtEachNewDevice) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("simlink" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path link = folder / "cradle";
    fs::create_symlink("/dev/null", link); // a stale one
    sim::SimHandheld sim;
    sim.setDeviceLink(link.string());
    std::string error;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sim.start(&error)) << error;
        const fs::file_status before = fs::symlink_status(link);
        EXPECT_TRUE(fs::is_symlink(before));
        EXPECT_EQ(fs::read_symlink(link), sim.devicePath()) << i;
        {
            PtyPeer peer(link.string());
            peer.send({0x3A});
            EXPECT_THAT(peer.read(1), ElementsAre(0x3B));
        }
        sim.stop();
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << i;
    }

    // Pointed elsewhere meanwhile: left to whoever did it.
    ASSERT_TRUE(sim.start(&error)) << error;
    fs::remove(link);
    fs::create_symlink("/dev/null", link);
    sim.stop();
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");

    // A file or a folder where the link should be stays as it was.
    for (const bool folderThere : {false, true}) {
        fs::remove_all(link);
        if (folderThere) {
            fs::create_directory(link);
        } else {
            std::ofstream(link) << "kept";
        }
        EXPECT_FALSE(sim.start(&error));
        EXPECT_THAT(error, HasSubstr(link.string())) << error;
        EXPECT_FALSE(sim.running());
        EXPECT_EQ(fs::is_directory(link), folderThere);
        if (!folderThere) {
            std::ifstream in(link);
            std::string text;
            in >> text;
            EXPECT_EQ(text, "kept");
        }
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
            ++entries;
        }
        EXPECT_EQ(entries, 1u) << "nothing left beside it";
    }
    fs::remove_all(folder);
}

TEST(SimHandheldLifecycle, DestructorStopsAServingSimulator) {
    const std::size_t before = threadCount();
    {
        sim::SimHandheld sim;
        ASSERT_TRUE(sim.start());
        PtyPeer peer(sim.devicePath());
        peer.send({0x0B}); // left waiting for the date
        EXPECT_THAT(peer.read(1), ElementsAre(0x0C));
    }
    EXPECT_EQ(threadCount(), before);
}

} // namespace
