// Pivane's session driver against the simulated handheld: the endings, the
// PC-started handshake with Retry, the reset handling and the log header.

#include "SessionFixture.h"
#include "sync/link/PdaProtocol.h"

#include <QRegularExpression>
#include <thread>

namespace {

using namespace sessiontest;
using platform::ui::Button;

class SessionDriverTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        setAllOptions(0);
    }

    // An early exit: no closing bytes, no log file (but for one a person
    // chose at a question, `logged`), yet the whole tail ran and the bar
    // heard 2025.
    void expectEarlyExit(bool logged = false) {
        EXPECT_FALSE(sentClosingBytes()) << commandLog();
        EXPECT_EQ(logFileExists(), logged);
        expectCommonTail();
        EXPECT_TRUE(barGot(platform::bus::WM_SYNC_FINISHED));
    }
};

// The early exits of the ending table, each from a handheld or a person.
struct EarlyExitCase {
    const char* name;
    void (*arrange)(SessionDriverTest&);
    bool logged = false;
};

class EarlyExitTest : public SessionDriverTest,
                      public ::testing::WithParamInterface<EarlyExitCase> {};

TEST_P(EarlyExitTest, SendsNoClosingBytesAndWritesNoLog) {
    m_steps = std::make_unique<SessionStepsOverride>(SessionSteps{});
    GetParam().arrange(*this);
    ASSERT_TRUE(runSession());
    expectEarlyExit(GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EarlyExitTest,
    ::testing::Values(
        EarlyExitCase{"HandheldStartedNoAnswer",
                      [](SessionDriverTest& t) {
                          g_bPcInitiated = 0;
                          t.m_handheld.injectFault(sim::Command::BeginSession,
                                                   sim::Fault::silence());
                          t.fastWaits();
                      }},
        EarlyExitCase{"AbortInDialog184",
                      [](SessionDriverTest& t) {
                          t.m_handheld.injectFault(sim::Command::BeginSession,
                                                   sim::Fault::silence());
                          t.m_prompter.expect(QStringLiteral("dialog-184"), Button::Abort);
                          t.fastWaits();
                      }},
        EarlyExitCase{"NoAnswerToFirstStatus",
                      [](SessionDriverTest& t) {
                          t.m_handheld.injectFault(sim::Command::Status, sim::Fault::silence());
                          t.fastWaits();
                      }},
        EarlyExitCase{"CancelInStationDialog",
                      [](SessionDriverTest& t) {
                          SessionSteps steps;
                          steps.checkStation = [](SessionHost&, const QString&) { return 3; };
                          t.m_steps.reset();
                          t.m_steps = std::make_unique<SessionStepsOverride>(std::move(steps));
                      }},
        // The person who ended it there finds that in the log.
        EarlyExitCase{"CancelInDialog179AfterNoIn176",
                      [](SessionDriverTest& t) {
                          t.m_handheld.setState(sim::PdaState::Reset);
                          t.m_prompter.expect(QStringLiteral("dialog-176"), Button::No)
                              .expect(QStringLiteral("dialog-179"), Button::Cancel);
                      },
                      true}),
    [](const ::testing::TestParamInfo<EarlyExitCase>& info) {
        return std::string(info.param.name);
    });

// The second status byte gets no answer: the handheld is slow to say its
// state, and meanwhile the silence for the next status byte is armed.
TEST_F(SessionDriverTest, NoAnswerToTheSecondStatusByteIsAnEarlyExit) {
    const SessionStepsOverride steps(SessionSteps{});
    m_handheld.injectFault(sim::Command::QueryState, sim::Fault::late(400ms));
    fastWaits(5);
    std::thread armer([this] {
        // Wake, wake, 0x61, 0x8D.
        if (m_handheld.waitForCommands(4, 10s))
            m_handheld.injectFault(sim::Command::Status, sim::Fault::silence());
    });
    const bool ended = runSession();
    armer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(countCommand("Status"), 2) << commandLog();
    expectEarlyExit();
}

// Owner names that cannot be read end the session the ordinary way.
TEST_F(SessionDriverTest, UnreadOwnerNamesEndWithClosingBytesAndLog) {
    const SessionStepsOverride steps(SessionSteps{});
    m_handheld.injectFault(sim::Command::GetOwnerNames, sim::Fault::silence());
    fastWaits();
    m_prompter.expect(QStringLiteral("dialog-149"), Button::Ok);
    ASSERT_TRUE(runSession());
    EXPECT_TRUE(sentClosingBytes()) << commandLog();
    EXPECT_TRUE(logFileExists());
    expectCommonTail();
    EXPECT_TRUE(barGot(platform::bus::WM_SYNC_FINISHED));
    // No user was known: the log stays in the program folder.
    EXPECT_TRUE(QFile::exists(programFile(QStringLiteral("sync.log"))));
}

// A PC-started session whose first request goes unanswered and whose Retry
// is answered runs the whole session.
TEST_F(SessionDriverTest, RetryAfterAnUnansweredOpeningRunsAFullSession) {
    const SessionStepsOverride steps(SessionSteps{});
    m_handheld.injectFault(sim::Command::BeginSession, sim::Fault::silence());
    m_prompter.expect(QStringLiteral("dialog-184"), Button::Retry);
    fastWaits(10);
    ASSERT_TRUE(runSession());
    EXPECT_EQ(countCommand("BeginSession"), 2) << commandLog();
    EXPECT_EQ(countCommand("Attention"), 1) << commandLog();
    EXPECT_EQ(countCommand("SetClock"), 1) << commandLog();
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_EQ(m_connectionLosses, 0);
    expectCommonTail();
    EXPECT_TRUE(logFile().startsWith(QStringLiteral("Pi-Vane  "))) << logFile().toStdString();
}

// A reset handheld whose user has no SyncID: Yes in dialog 176 restores the
// handheld from the PC, with the System step first and the sync phase opened
// twice.
TEST_F(SessionDriverTest, ResetHandheldRestoredFromThePc) {
    std::vector<std::string> calls;
    SessionSteps steps;
    steps.resetAllSyncMarks = [&calls] { calls.push_back("reset marks"); };
    steps.restoreJotDatabases = [&calls](SessionHost&) {
        calls.push_back("restore");
        EXPECT_EQ(g_nSessionDirection, 1);
        return 0;
    };
    steps.backupJotDatabases = [&calls](SessionHost&) {
        calls.push_back("backup");
        return 0;
    };
    steps.syncSystemSettings = [&calls](SessionHost&) {
        calls.push_back("settings");
        return 0;
    };
    const SessionStepsOverride installed(std::move(steps));
    m_handheld.setState(sim::PdaState::Reset);
    m_prompter.expect(QStringLiteral("dialog-176"), Button::Yes);

    ASSERT_TRUE(runSession());
    EXPECT_EQ(calls, (std::vector<std::string>{"reset marks", "restore", "settings"}));
    EXPECT_EQ(g_bResetAccepted, 1);
    EXPECT_EQ(countCommand("BeginSync"), 2) << commandLog();
    EXPECT_EQ(countCommand("BeginSystemTransfer"), 1) << commandLog();
    // The System step comes between the two sync phases.
    const std::vector<std::string> names = commandNames();
    const auto transfer = std::find(names.begin(), names.end(), "BeginSystemTransfer");
    const auto firstSync = std::find(names.begin(), names.end(), "BeginSync");
    ASSERT_NE(transfer, names.end());
    EXPECT_LT(firstSync, transfer);
    EXPECT_NE(std::find(transfer, names.end(), "BeginSync"), names.end());
    EXPECT_TRUE(m_log.contains(kRestoreFromPcLogText));
    EXPECT_TRUE(m_log.contains(QStringLiteral("System OK")));
    EXPECT_TRUE(sentClosingBytes());
    expectCommonTail();
}

// A reset handheld whose user already has a SyncID is restored without a
// question.
TEST_F(SessionDriverTest, ResetHandheldWithKnownSyncIdRestoresWithoutAsking) {
    SessionSteps steps;
    steps.userHasSyncId = [](const QString&, const QString& id) { return !id.isEmpty(); };
    const SessionStepsOverride installed(std::move(steps));
    m_handheld.setState(sim::PdaState::Reset);
    ASSERT_TRUE(runSession());
    EXPECT_EQ(g_bResetAccepted, 1);
    EXPECT_EQ(countCommand("BeginSync"), 2);
    EXPECT_FALSE(m_log.contains(kRestoreFromPcLogText));
}

// The header line follows the date and time formats of the user's copy of the
// handheld settings.
TEST_F(SessionDriverTest, LogHeaderFollowsTheDateAndTimeFormat) {
    const SessionStepsOverride steps(SessionSteps{});
    const char* month = "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)";
    struct Case {
        int date;
        int time;
        QString pattern;
    } cases[] = {
        {0, 0, QStringLiteral("^Pi-Vane  \\d{4} %1 \\d{2} \\d{2}:\\d{2}:\\d{2} (AM|PM)$")},
        {0, 1, QStringLiteral("^Pi-Vane  \\d{4} %1 \\d{2} \\d{2}:\\d{2}:\\d{2}$")},
        {1, 0, QStringLiteral("^Pi-Vane  \\d{2} %1 \\d{4} \\d{2}:\\d{2}:\\d{2} (AM|PM)$")},
        {1, 1, QStringLiteral("^Pi-Vane  \\d{2} %1 \\d{4} \\d{2}:\\d{2}:\\d{2}$")},
        {2, 0, QStringLiteral("^Pi-Vane  %1 \\d{2} \\d{4} \\d{2}:\\d{2}:\\d{2} (AM|PM)$")},
        {7, 3, QStringLiteral("^Pi-Vane  %1 \\d{2} \\d{4} \\d{2}:\\d{2}:\\d{2}$")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.date) + "/" + std::to_string(c.time));
        onAppDb(QStringLiteral("update SystemSetting set SystemValue = ? where "
                               "SystemSettingSubItem = 'DATEFORMAT'"),
                {QString::number(c.date)});
        onAppDb(QStringLiteral("update SystemSetting set SystemValue = ? where "
                               "SystemSettingSubItem = 'TIMEFORMAT'"),
                {QString::number(c.time)});
        m_handheld.clearTranscript();
        ASSERT_TRUE(runSession());
        const QString header = m_log.section(QStringLiteral("\r\n"), 0, 0);
        EXPECT_TRUE(
            QRegularExpression(c.pattern.arg(QLatin1String(month))).match(header).hasMatch())
            << header.toStdString();
    }
}

// Without a user of the owner's name and with no way yet to make one, the
// session ends the ordinary way and the log stays in the program folder.
TEST_F(SessionDriverTest, UnknownOwnerWithoutUserCreationEndsOrdinarily) {
    const SessionStepsOverride steps(SessionSteps{});
    m_handheld.setOwnerNames("Bob", "Ray");
    ASSERT_TRUE(runSession());
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_EQ(countCommand("SetClock"), 0);
    expectCommonTail();
    EXPECT_TRUE(QFile::exists(programFile(QStringLiteral("sync.log"))));
}

} // namespace

PIVANE_SESSION_TEST_MAIN
