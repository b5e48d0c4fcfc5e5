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

    void startSmall(int loaderSize = 4000, int imageSize = kSmallImage) {
        m_payloads.bytes[PayloadId::Loader] = patterned(loaderSize, 1);
        m_payloads.bytes[PayloadId::Image] = patterned(imageSize, 2);
        startHandheld(m_payloads.bytes[PayloadId::Loader], m_payloads.bytes[PayloadId::Image]);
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
    // First the dialog closed with Escape: the same port fails again.
    m_prompter->answer(Button::Ok).answer(Button::Ok);
    EXPECT_EQ(run(m_payloads), Outcome::PortFailed);
    EXPECT_EQ(m_window.portDialogs, 1);
    EXPECT_EQ(texts().back(), QStringLiteral("ERROR: Fail to open COM port."));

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
        {Outcome::Running, 1},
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
