// Firmflash's rules against the simulated handheld over a pseudo-terminal.

#include "tools/firmflash/FlashSession.h"

#include "FlashFixture.h"

using firmflash::FlashSession;
using firmflash::PayloadId;
using Outcome = firmflash::FlashSession::Outcome;
using platform::ui::Button;
using namespace flashtest;
using namespace std::chrono_literals;

namespace {

const QString kBatteryText = QStringLiteral("ERROR: Battery low.\nPlease replace the battery");
const QString kDoneText = QStringLiteral("Update completed.\nPlease hard reset the Kavri");
const QString kTickDoneText = QStringLiteral("Update completed.\nPlease hard reset the Kavri.");
const QString kConnectionText =
    QStringLiteral("ERROR: Cannot get response from Kavri. Please check the connection.");
const QString kComText = QStringLiteral(
    "ERROR: Cannot get response from Kavri, please check the COM port configuration.");

// Five block waits: 3,072 x 5 + 100 bytes.
constexpr int kSmallImage = 3072 * 5 + 100;

class FlashSessionTest : public FlashFixture {
protected:
    // Runs a session to its end; the prompter must have the confirmation's OK
    // and whatever else the case asks queued.
    Outcome run(const firmflash::FlashPayloads& payloads,
                firmflash::FlashTimings timings = quick()) {
        FlashSession session(m_window, *m_prompter, payloads, timings);
        session.port().SetLinePacing(false);
        m_session = &session;
        if (session.Start()) {
            EXPECT_TRUE(pumpUntil([this] { return m_window.ended; }));
        }
        m_session = nullptr;
        return session.outcome();
    }

    // As the program runs it: the paced line and the time-outs on `clock`.
    // The session is started; the confirmation's answer must be queued.
    std::unique_ptr<FlashSession> startPaced(firmflash::FlashClock& clock,
                                             firmflash::FlashTimings timings = quick()) {
        auto session =
            std::make_unique<FlashSession>(m_window, *m_prompter, m_payloads, timings, clock);
        m_session = session.get();
        EXPECT_TRUE(session->Start());
        return session;
    }

    // Serves the dialog until it has ended and the transfer thread with it.
    void finish(FlashSession& session) {
        EXPECT_TRUE(pumpUntil([&] { return m_window.ended; }));
        EXPECT_TRUE(pumpUntil([&] { return !session.WorkerRunning(); }));
    }

    void startSmall(int loaderSize = 4000, int imageSize = kSmallImage, int baud = 57600,
                    bool paced = false) {
        m_payloads.bytes[PayloadId::Loader] = patterned(loaderSize, 1);
        m_payloads.bytes[PayloadId::Image] = patterned(imageSize, 2);
        startHandheld(m_payloads.bytes[PayloadId::Loader], m_payloads.bytes[PayloadId::Image], baud,
                      paced);
    }

    // The Part's time-outs, a short pause after the loader.
    static firmflash::FlashTimings quick() {
        firmflash::FlashTimings timings;
        timings.loaderPause = 20ms;
        timings.handshakeGap = 5ms;
        return timings;
    }

    static std::unique_ptr<platform::ui::ScriptedPrompter> newPrompter() {
        return std::make_unique<platform::ui::ScriptedPrompter>(
            [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    }

    std::vector<QString> texts() const {
        std::vector<QString> result;
        for (const auto& request : m_prompter->asked()) {
            result.push_back(request.text);
        }
        return result;
    }

    RecordingWindow m_window;
    std::unique_ptr<platform::ui::ScriptedPrompter> m_prompter = newPrompter();
    GivenPayloads m_payloads;
    FlashSession* m_session = nullptr;
};

TEST_F(FlashSessionTest, SendsTheBuiltInPayloadsByteForByteAndRecordsTheVersion) {
    const QByteArray loader = readPayloadFile("loader.s19");
    const QByteArray image = readPayloadFile("image.ros");
    ASSERT_EQ(loader.size(), 49588);
    ASSERT_EQ(image.size(), 3026260);
    startHandheld(loader, image);
    m_prompter->answer(Button::Ok).answer(Button::Ok);

    const firmflash::FlashPayloads builtIn;
    EXPECT_EQ(run(builtIn), Outcome::Completed);

    const sim::FlashReport report = m_handheld->report();
    EXPECT_TRUE(report.exact(loader.size(), image.size()));
    EXPECT_EQ(report.blocksAcknowledged, 984);
    EXPECT_EQ(report.strayBytes, 0u);
    EXPECT_EQ(version(), QStringLiteral("2.0"));
    EXPECT_EQ(texts().back(), kDoneText);
    EXPECT_EQ(m_window.statuses, std::vector<QString>{QStringLiteral("Update OS in progress...")});
    // The loader shows 0 and 1, the blocks climb to 96, the done reply 100.
    // The done reply may be read before the last block's value reaches the
    // bar; the bar then stays at 100 and never goes back.
    ASSERT_GE(m_window.progress.size(), 3u);
    EXPECT_EQ(m_window.progress.front(), 0);
    EXPECT_TRUE(std::is_sorted(m_window.progress.begin(), m_window.progress.end()));
    EXPECT_GE(m_window.progress[m_window.progress.size() - 2], 95);
    EXPECT_LE(m_window.progress[m_window.progress.size() - 2], 96);
    EXPECT_EQ(m_window.progress.back(), 100);
}

TEST_F(FlashSessionTest, WithoutTheDoneReplyCompletesAtTheHundredAndTwentiethTick) {
    startSmall();
    m_handheld->setDoneReply(false);
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    firmflash::FlashTimings timings = quick();
    timings.finalTick = 1ms;

    EXPECT_EQ(run(m_payloads, timings), Outcome::Completed);
    EXPECT_TRUE(m_handheld->report().exact(4000, kSmallImage));
    EXPECT_EQ(m_handheld->report().blocksAcknowledged, 4);
    EXPECT_EQ(texts().back(), kTickDoneText);
    EXPECT_EQ(m_window.waitShown, 1);
    EXPECT_EQ(m_window.waitClosed, 1);
    EXPECT_EQ(m_window.progress.back(), 100);
    EXPECT_EQ(std::count(m_window.progress.begin(), m_window.progress.end(), 100), 1);
    EXPECT_EQ(version(), QStringLiteral("2.0"));
}

// Replies that come with other bytes, in one read or apart: every byte counts, in order.
struct ReplyCase {
    const char* name;
    sim::FlashPoint point;
    int block;
    sim::FlashFault fault;
    Outcome outcome;
    QString lastText;
};

class ReplyBytesTest : public FlashSessionTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyBytesTest, EveryByteIsActedOnInOrder) {
    const ReplyCase& c = GetParam();
    startSmall();
    m_handheld->injectFault(c.point, c.fault, c.block);
    m_prompter->answer(Button::Ok).answer(Button::Ok);

    EXPECT_EQ(run(m_payloads), c.outcome);
    EXPECT_EQ(texts().back(), c.lastText);
    EXPECT_EQ(version().has_value(), c.outcome == Outcome::Completed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyBytesTest,
    ::testing::Values(
        ReplyCase{"AcknowledgementWithBatteryWarning", sim::FlashPoint::Block, 1,
                  sim::FlashFault::merged({}, {0x08}), Outcome::BatteryLow, kBatteryText},
        ReplyCase{"BatteryWarningForAnAcknowledgement", sim::FlashPoint::Block, 0,
                  sim::FlashFault::batteryLow(), Outcome::BatteryLow, kBatteryText},
        ReplyCase{"AcknowledgementWithDone", sim::FlashPoint::Block, 2,
                  sim::FlashFault::merged({}, {0x02}), Outcome::Completed, kDoneText},
        ReplyCase{"ReadyBetweenNoiseInOneRead", sim::FlashPoint::Ready, 0,
                  sim::FlashFault::merged({0x42, 0x05}, {0x99}), Outcome::Completed, kDoneText},
        ReplyCase{"AcknowledgementSplitFromNoise", sim::FlashPoint::Block, 3,
                  sim::FlashFault::split({0x77}, {0x05, 0x00}), Outcome::Completed, kDoneText},
        ReplyCase{"DoneSplitFromNoise", sim::FlashPoint::Done, 0,
                  sim::FlashFault::split({0x10}, {0x11}), Outcome::Completed, kDoneText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashSessionTest, SilenceAtABlockEndsWithTheConnectionMessage) {
    startSmall();
    m_handheld->injectFault(sim::FlashPoint::Block, sim::FlashFault::silence(), 2);
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    firmflash::FlashTimings timings = quick();
    timings.blockReply = 300ms;

    EXPECT_EQ(run(m_payloads, timings), Outcome::NoBlockReply);
    EXPECT_EQ(texts().back(), kConnectionText);
    EXPECT_FALSE(version());
    // Nothing beyond the block that went unanswered.
    EXPECT_TRUE(
        m_handheld->waitFor([](const auto& r) { return r.imageReceived >= 3u * 3072 + 1; }, 30s));
    EXPECT_EQ(m_handheld->report().imageReceived, 3u * 3072 + 1);
}

TEST_F(FlashSessionTest, ARefusedHandshakeEndsWithTheComMessage) {
    startSmall();
    m_handheld->injectFault(sim::FlashPoint::Ready, sim::FlashFault::refuse());
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    firmflash::FlashTimings timings = quick();
    timings.handshakeReply = 300ms;

    EXPECT_EQ(run(m_payloads, timings), Outcome::NoHandshakeReply);
    EXPECT_EQ(texts().back(), kComText);
    EXPECT_TRUE(m_handheld->report().handshakeComplete);
    EXPECT_EQ(m_handheld->report().loaderReceived, 0u);
    EXPECT_FALSE(version());
}

TEST_F(FlashSessionTest, AbortAnsweredNoGoesOnAndYesStopsWithoutVersion) {
    for (const Button answer : {Button::No, Button::Yes}) {
        SCOPED_TRACE(answer == Button::No ? "No" : "Yes");
        m_window = RecordingWindow();
        startSmall();
        m_prompter->answer(Button::Ok).answer(answer);
        if (answer == Button::No) {
            m_prompter->answer(Button::Ok);
        }
        bool asked = false;
        // Asked at the first block's progress, with the image half sent.
        m_window.onProgress = [&](int) {
            if (!asked && m_handheld->report().imageReceived > 0) {
                asked = true;
                m_session->OnAbort();
            }
        };

        const Outcome outcome = run(m_payloads);
        EXPECT_TRUE(asked);
        EXPECT_EQ(texts()[1], QStringLiteral("Abort the update?"));
        if (answer == Button::No) {
            EXPECT_EQ(outcome, Outcome::Completed);
            EXPECT_TRUE(m_handheld->report().exact(4000, kSmallImage));
        } else {
            EXPECT_EQ(outcome, Outcome::Aborted);
            EXPECT_FALSE(m_handheld->report().imageComplete);
            EXPECT_FALSE(version());
        }
        m_handheld.reset();
        settings::removeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                              QStringLiteral("Version"));
        m_prompter = newPrompter();
    }
}

TEST_F(FlashSessionTest, AWriteOnALineThatWasCutStopsTheTransfer) {
    startSmall();
    // Cut while the PC pauses between the loader and the image.
    m_handheld->injectFault(sim::FlashPoint::LoaderEnd, sim::FlashFault::cutLink());
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    firmflash::FlashTimings timings = quick();
    timings.loaderPause = 500ms;

    EXPECT_EQ(run(m_payloads, timings), Outcome::WriteFailed);
    EXPECT_EQ(texts().back(),
              QStringLiteral("ERROR: Cannot send to Kavri. Please check the connection."));
    EXPECT_TRUE(m_handheld->report().linkCut);
    EXPECT_EQ(m_handheld->report().imageReceived, 0u);
    EXPECT_FALSE(version());
}

// The payload sizes at the edges of the protocol.
TEST_F(FlashSessionTest, SmallImagesNeedNoBlockWaitAndAnEmptyLoaderIsSkipped) {
    struct Case {
        int loader;
        int image;
        int waits;
    };
    for (const Case c :
         {Case{0, 3072 * 3, 1}, Case{100, 6144, 0}, Case{100, 6145, 1}, Case{3000, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.loader << " + " << c.image);
        m_window = RecordingWindow();
        startSmall(c.loader, c.image);
        m_prompter->answer(Button::Ok).answer(Button::Ok);
        EXPECT_EQ(run(m_payloads), Outcome::Completed);
        EXPECT_TRUE(m_handheld->report().exact(c.loader, c.image));
        EXPECT_EQ(m_handheld->report().blocksAcknowledged, c.waits);
        EXPECT_EQ(sim::FlashHandheld::blockCount(c.image), c.waits);
        m_handheld.reset();
    }
}

TEST_F(FlashSessionTest, AMissingPayloadEndsWithItsMessage) {
    startSmall();
    m_payloads.bytes.erase(PayloadId::Image);
    m_prompter->answer(Button::Ok).answer(Button::Ok);

    EXPECT_EQ(run(m_payloads), Outcome::PayloadMissing);
    EXPECT_EQ(texts().back(), QStringLiteral("ERROR: Cannot open PDA resource data!"));
    EXPECT_EQ(m_handheld->report().loaderReceived, 0u);
}

TEST_F(FlashSessionTest, CancelAtTheConfirmationTouchesNothing) {
    startSmall();
    m_prompter->answer(Button::Cancel);

    EXPECT_EQ(run(m_payloads), Outcome::Cancelled);
    EXPECT_EQ(m_prompter->asked().front().text, FlashSession::kConfirmationText);
    EXPECT_EQ(m_handheld->report().bytesFromPc, 0u);
    EXPECT_EQ(m_window.portDialogs, 0);
}

TEST_F(FlashSessionTest, APortThatWillNotOpenGetsThePortDialogAndOneMoreTry) {
    startSmall();
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("SerialPort"), QStringLiteral("COM4"));
    settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey, QStringLiteral("COM4"),
                         m_dir.filePath(QStringLiteral("no-such-tty")));
    // First the dialog closed with Escape: the same port fails again. Both
    // the dialog and the last word name the port, its device and why.
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    EXPECT_EQ(run(m_payloads), Outcome::PortFailed);
    EXPECT_EQ(m_window.portDialogs, 1);
    const QString why = QStringLiteral("COM4: %1: no such device")
                            .arg(m_dir.filePath(QStringLiteral("no-such-tty")));
    EXPECT_EQ(m_window.portDialogReasons, QStringList{QStringLiteral("Cannot open ") + why});
    EXPECT_EQ(texts().back(), QStringLiteral("ERROR: Fail to open COM port.\n") + why);

    // Then COM3 chosen in it: the update runs there.
    m_window = RecordingWindow();
    m_window.onPortDialog = [](CFlashPort& port) {
        port.m_nPort = 3;
        port.m_nBaudRate = 57600;
    };
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    EXPECT_EQ(run(m_payloads), Outcome::Completed);
    EXPECT_EQ(m_window.portDialogs, 1);
}

TEST_F(FlashSessionTest, WithoutComSettingThePortDialogComesFirst) {
    startSmall();
    settings::removeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                          QStringLiteral("ComSetting"));
    // Closed without a choice: no port is guessed.
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    EXPECT_EQ(run(m_payloads), Outcome::PortFailed);
    EXPECT_EQ(m_window.portDialogs, 1);
    EXPECT_EQ(m_window.portDialogReasons,
              QStringList{
                  QStringLiteral("%1: no value \"ComSetting\" under %2, so the port is "
                                 "not known.")
                      .arg(settings::hivePath(settings::Hive::CurrentUser), settings::kSharedKey)});
    EXPECT_EQ(texts().back(), QStringLiteral("ERROR: Fail to open COM port.\nNo port was chosen."));
    EXPECT_EQ(m_handheld->report().bytesFromPc, 0u);

    m_window = RecordingWindow();
    m_window.onPortDialog = [](CFlashPort& port) {
        EXPECT_FALSE(port.IsOpen());
        port.m_nPort = 3;
        port.m_nBaudRate = 38400;
    };
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    EXPECT_EQ(run(m_payloads), Outcome::Completed);
}

TEST_F(FlashSessionTest, PortZeroSendsNothingAndTheHandshakeTimesOut) {
    startSmall();
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("SerialPort"), QStringLiteral("COM0"));
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    firmflash::FlashTimings timings = quick();
    timings.handshakeReply = 300ms;

    EXPECT_EQ(run(m_payloads, timings), Outcome::NoHandshakeReply);
    EXPECT_EQ(texts().back(), kComText);
    EXPECT_EQ(m_handheld->report().bytesFromPc, 0u);
}

// An end during the loader, on the slowest line, where the rest of the
// loader would take most of a minute: the writing stops with the end, not
// after the loader, and the transfer thread is gone with the dialog.
TEST_F(FlashSessionTest, EveryEndStopsTheWritingAtOnce) {
    constexpr int kLoader = 49588;
    constexpr int kBaud = 9600;
    constexpr int kEndAt = 2000;
    struct Case {
        const char* name;
        std::optional<quint8> reply; // after loader byte kEndAt; none: Abort there
        Outcome outcome;
        QString lastText;
    };
    const Case cases[] = {
        {"battery low", quint8{0x08}, Outcome::BatteryLow, kBatteryText},
        {"update done", quint8{0x02}, Outcome::Completed, kDoneText},
        {"Abort", std::nullopt, Outcome::Aborted, QStringLiteral("Abort the update?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window = RecordingWindow();
        startSmall(kLoader, kSmallImage, kBaud, true);
        m_prompter->answer(Button::Ok);
        if (c.reply) {
            m_handheld->injectFault(sim::FlashPoint::Loader, sim::FlashFault::refuse(*c.reply),
                                    kEndAt);
            m_prompter->answer(Button::Ok);
        } else {
            m_prompter->answer(Button::Yes);
        }
        auto session = startPaced(firmflash::steadyFlashClock());
        if (!c.reply) {
            ASSERT_TRUE(pumpUntil([&] { return m_handheld->report().loaderReceived >= kEndAt; }));
            session->OnAbort();
        }
        finish(*session);

        EXPECT_EQ(session->outcome(), c.outcome);
        EXPECT_EQ(texts().back(), c.lastText);
        EXPECT_EQ(version().has_value(), c.outcome == Outcome::Completed);
        // What the handheld had when the end came, what was queued ahead of
        // the line, the run being written and a few seconds of answer on a
        // busy machine; not the 47,000 loader bytes that were left.
        const qint64 queued = CFlashPort::kTransmitQueue + FlashSession::kLoaderProgressStep;
        const qint64 slack = kBaud / 10 * 5;
        EXPECT_LE(session->BytesWritten(), 4 + kEndAt + queued + slack);
        EXPECT_EQ(m_handheld->report().imageReceived, 0u);
        session.reset();
        m_handheld.reset();
        settings::removeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                              QStringLiteral("Version"));
        m_prompter = newPrompter();
    }
}

// A done reply is the end of an update only once the update has begun.
TEST_F(FlashSessionTest, ADoneReplyBeforeTheLoaderIsNoCompletion) {
    {
        SCOPED_TRACE("a 2 in place of the ready reply");
        startSmall(4000, kSmallImage, 57600, true);
        m_handheld->injectFault(sim::FlashPoint::Ready, sim::FlashFault::refuse(0x02));
        m_prompter->answer(Button::Ok).answer(Button::Ok);
        firmflash::FlashTimings timings = quick();
        timings.handshakeReply = 300ms;
        auto session = startPaced(firmflash::steadyFlashClock(), timings);
        finish(*session);
        EXPECT_EQ(session->outcome(), Outcome::NoHandshakeReply);
        EXPECT_EQ(FlashSession::ExitStatus(session->outcome()), 4);
        EXPECT_EQ(texts().back(), kComText);
        EXPECT_EQ(m_handheld->report().loaderReceived, 0u);
        EXPECT_FALSE(version());
    }
    m_window = RecordingWindow();
    m_prompter = newPrompter();
    {
        SCOPED_TRACE("a 2 right behind the ready reply, in the same read");
        startSmall(4000, kSmallImage, 57600, true);
        m_handheld->injectFault(sim::FlashPoint::Ready, sim::FlashFault::merged({}, {0x02}));
        m_prompter->answer(Button::Ok).answer(Button::Ok);
        auto session = startPaced(firmflash::steadyFlashClock());
        finish(*session);
        EXPECT_EQ(session->outcome(), Outcome::Completed);
        // Completed by the 2 after the last byte, with the system written whole.
        EXPECT_TRUE(m_handheld->report().exact(4000, kSmallImage));
        EXPECT_EQ(m_handheld->report().blocksAcknowledged, 4);
        EXPECT_EQ(version(), QStringLiteral("2.0"));
    }
}

// The line hangs up while the handheld writes its system (the cradle pulled,
// the adapter unplugged): no tick may call that a completed update.
TEST_F(FlashSessionTest, ALineLostInTheFinalPhaseEndsWithTheConnectionError) {
    startSmall(4000, kSmallImage, 57600, true);
    m_handheld->injectFault(sim::FlashPoint::Done, sim::FlashFault::cutSilently());
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    // The final phase's ticks stand still: only the lost line can end it.
    ManualClock clock;
    auto session = startPaced(clock);
    finish(*session);

    EXPECT_EQ(session->outcome(), Outcome::LineLost);
    EXPECT_NE(FlashSession::ExitStatus(session->outcome()), 0);
    EXPECT_EQ(texts().back(), kConnectionText);
    EXPECT_TRUE(m_handheld->report().imageComplete);
    EXPECT_EQ(m_window.waitShown, m_window.waitClosed);
    EXPECT_FALSE(version());
}

// The handshake's and each block's 5,000 ms, at their edge: an answer just
// inside is in time, also when it waits unread in the port as the time runs
// out; at 5,000 ms it is a time-out.
TEST_F(FlashSessionTest, AnAnswerJustInsideEachTimeOutIsInTime) {
    enum class When { JustInside, UnreadAtTheEdge, None };
    struct Case {
        const char* name;
        sim::FlashPoint point;
        When when;
        Outcome outcome;
    };
    const Case cases[] = {
        {"ready at 4,999 ms", sim::FlashPoint::Ready, When::JustInside, Outcome::Completed},
        {"ready unread at 5,000 ms", sim::FlashPoint::Ready, When::UnreadAtTheEdge,
         Outcome::Completed},
        {"no ready by 5,000 ms", sim::FlashPoint::Ready, When::None, Outcome::NoHandshakeReply},
        {"block at 4,999 ms", sim::FlashPoint::Block, When::JustInside, Outcome::Completed},
        {"block unread at 5,000 ms", sim::FlashPoint::Block, When::UnreadAtTheEdge,
         Outcome::Completed},
        {"no block by 5,000 ms", sim::FlashPoint::Block, When::None, Outcome::NoBlockReply},
    };
    constexpr int kOneWait = 3072 * 2 + 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window = RecordingWindow();
        m_prompter = newPrompter();
        startSmall(1000, kOneWait, 57600, true);
        // The first block: no deadline of an earlier one can still be running.
        m_handheld->injectFault(c.point, sim::FlashFault::heldBack(), 0);
        // The confirmation, then the time-out's or the completion's box.
        m_prompter->answer(Button::Ok).answer(Button::Ok);
        ManualClock clock;
        firmflash::FlashTimings timings = quick();
        auto session = startPaced(clock, timings);
        // The handheld holds its answer and the PC's time-out runs.
        ASSERT_TRUE(pumpUntil([&] { return m_handheld->report().replyHeld && clock.HasArmed(); }));
        switch (c.when) {
        case When::JustInside:
            clock.Advance(4999ms);
            EXPECT_EQ(session->outcome(), Outcome::Running);
            EXPECT_EQ(m_prompter->asked().size(), 1u);
            m_handheld->releaseHeld();
            break;
        case When::UnreadAtTheEdge:
            m_handheld->releaseHeld();
            // In the driver, and nobody has served the event loop since.
            ASSERT_TRUE(session->port().WaitReadable(30000));
            clock.Advance(5000ms);
            break;
        case When::None:
            clock.Advance(5000ms);
            break;
        }
        finish(*session);
        EXPECT_EQ(session->outcome(), c.outcome);
        if (c.outcome == Outcome::Completed) {
            EXPECT_TRUE(m_handheld->report().exact(1000, kOneWait));
            EXPECT_EQ(texts().back(), kDoneText);
        } else {
            EXPECT_EQ(texts().back(),
                      c.point == sim::FlashPoint::Ready ? kComText : kConnectionText);
            EXPECT_FALSE(version());
        }
        session.reset();
        m_handheld.reset();
        settings::removeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                              QStringLiteral("Version"));
    }
}

// At 9,600 baud the port's queue holds more than four seconds of line: the
// loader's tail, then a block. The pause after the loader and the block's
// time-out are the handheld's and begin once it has the bytes: it gets its
// pause, and its 5 seconds for a block it takes a while to write.
TEST_F(FlashSessionTest, ASlowLineKeepsThePauseAndTheBlockWaitForTheHandheld) {
    constexpr int kOneWait = 3072 * 2 + 100;
    startSmall(5000, kOneWait, 9600, true);
    m_handheld->injectFault(sim::FlashPoint::Block, sim::FlashFault::late(1500ms), 0);
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    firmflash::FlashTimings timings = quick();
    timings.loaderPause = firmflash::FlashTimings().loaderPause;
    auto session = startPaced(firmflash::steadyFlashClock(), timings);
    finish(*session);
    EXPECT_EQ(session->outcome(), Outcome::Completed);
    EXPECT_TRUE(m_handheld->report().exact(5000, kOneWait));
    EXPECT_TRUE(m_handheld->report().silentBeforeImage);
    EXPECT_EQ(m_handheld->report().blocksAcknowledged, 1);
    EXPECT_EQ(texts().back(), kDoneText);
}

// The line goes in the middle of the loader: the paced write comes back
// short, is tried once more, and the update ends with the write error.
TEST_F(FlashSessionTest, AShortWriteOnThePacedLineEndsTheTransfer) {
    startSmall(20000, kSmallImage, 57600, true);
    m_handheld->injectFault(sim::FlashPoint::Loader, sim::FlashFault::cutSilently(), 2000);
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    auto session = startPaced(firmflash::steadyFlashClock());
    finish(*session);
    EXPECT_EQ(session->outcome(), Outcome::WriteFailed);
    EXPECT_EQ(texts().back(),
              QStringLiteral("ERROR: Cannot send to Kavri. Please check the connection."));
    EXPECT_TRUE(m_handheld->report().linkCut);
    EXPECT_EQ(m_handheld->report().loaderReceived, 2000u);
    EXPECT_LT(session->BytesWritten(), 4 + 20000);
    EXPECT_FALSE(version());
}

// The program's clock: a deadline never expires before its length, however
// a timer wakes.
TEST(FlashDeadlineTest, TheSteadyClocksDeadlinesNeverExpireEarly) {
    firmflash::FlashClock& clock = firmflash::steadyFlashClock();
    const std::chrono::milliseconds lengths[] = {1ms, 20ms, 150ms, 400ms, 1000ms};
    struct Watch {
        firmflash::FlashClock::TimePoint started;
        std::optional<firmflash::FlashClock::TimePoint> expired;
        std::unique_ptr<firmflash::FlashDeadline> deadline;
    };
    std::vector<Watch> watches(std::size(lengths));
    for (std::size_t i = 0; i < watches.size(); ++i) {
        Watch& w = watches[i];
        w.deadline = std::make_unique<firmflash::FlashDeadline>(
            clock, [&clock, &w] { w.expired = clock.Now(); });
        w.started = clock.Now();
        w.deadline->Start(lengths[i]);
    }
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(watches.begin(), watches.end(),
                           [](const Watch& w) { return w.expired.has_value(); });
    }));
    for (std::size_t i = 0; i < watches.size(); ++i) {
        EXPECT_GE(*watches[i].expired - watches[i].started, lengths[i]) << lengths[i].count();
        EXPECT_FALSE(watches[i].deadline->IsRunning());
    }
}

TEST(FlashProgressTest, PercentOfPositionOverTotalAndTheFinalPhase) {
    constexpr qint64 total = 49588 + 3026260;
    EXPECT_EQ(FlashSession::Percent(0, total), 0);
    EXPECT_EQ(FlashSession::Percent(48000, total), 1);
    EXPECT_EQ(FlashSession::Percent(49588 + 3022848, total), 96);
    EXPECT_EQ(FlashSession::Percent(total + 119 * 1000, total), 99);
    EXPECT_EQ(FlashSession::Percent(total + 120 * 1000, total), 100);
    EXPECT_EQ(FlashSession::Percent(200 + 119 * 1000, 200), 99);
    EXPECT_EQ(FlashSession::Percent(200 + 120 * 1000, 200), 100);
}

// A script reads the status: only a system written whole is 0, and the
// two failures a user mends at the cradle have Pivane's numbers.
TEST(FlashExitStatus, OnlyAWrittenSystemEndsWithZero) {
    const struct {
        Outcome outcome;
        int status;
    } cases[] = {
        {Outcome::Completed, 0},      {Outcome::Cancelled, 1},        {Outcome::PortFailed, 2},
        {Outcome::PayloadMissing, 1}, {Outcome::NoHandshakeReply, 4}, {Outcome::NoBlockReply, 4},
        {Outcome::WriteFailed, 1},    {Outcome::BatteryLow, 1},       {Outcome::Aborted, 1},
        {Outcome::Running, 1},        {Outcome::LineLost, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlashSession::ExitStatus(c.outcome), c.status) << static_cast<int>(c.outcome);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
