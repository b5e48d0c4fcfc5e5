// Whole sessions of Pivane's against the simulated handheld: the commands of
// a session that synchronises nothing, in order, and a refusal from another
// program in the middle of a session.

#include "SessionFixture.h"

namespace {

using namespace sessiontest;

class SessionEndToEndTest : public SessionTest {};

// Every database switched off: what is left is the road of the session
// itself, command by command.
TEST_F(SessionEndToEndTest, SessionWithEveryOptionZeroFollowsTheRoad) {
    const SessionStepsOverride steps(SessionSteps{});
    setAllOptions(0);
    ASSERT_TRUE(runSession());

    const std::vector<std::string> expected = {
        "Wake",
        "Wake", // before and after the 2024 notification
        "BeginSession",
        "Status", // 0x61, 0x8D
        "QueryState",
        "Status",        // 0x8E
        "GetOwnerNames", // the owner
        "Ping",
        "SetClock", // the clock
        "Ping",          "BeginRead",           "OpenDatabase", "ListRecords",
        "ReadRecord", // daylight saving
        "Ping",          "BeginWrite",          "DeleteRecord", "WriteRecord", "Ping",
        "BeginSync", // 0x62: the conduits, all skipped
        "Ping",          "BeginSystemTransfer", "Ping",
        "Status", // the System step, 0x6D
        "Ping",
        "EndSession", // the closing bytes: 0x3A reads as a ping, then 0x46 0x39 0x60
    };
    EXPECT_EQ(commandNames(), expected) << commandLog();
    const std::vector<sim::CommandLogEntry> log = m_handheld.commandLog();
    ASSERT_EQ(log.size(), expected.size());
    EXPECT_EQ(log[3].arguments.substr(0, 4), "0x8D");
    EXPECT_EQ(log[5].arguments.substr(0, 4), "0x8E");
    EXPECT_EQ(log[log.size() - 3].arguments.substr(0, 4), "0x6D");
    EXPECT_EQ(m_handheld.phase(), sim::Phase::Idle);
    EXPECT_TRUE(m_handheld.clock().has_value());

    expectCommonTail();
    EXPECT_EQ(m_barMessages, (std::vector<quint32>{platform::bus::WM_SYNC_STARTING,
                                                   platform::bus::WM_SYNC_FINISHED}));
    EXPECT_TRUE(m_windowShown.shown);
    // The log names the session and nothing else ran; it is in the user's
    // folder, and LastUser names the user.
    const QString log2 = logFile();
    EXPECT_TRUE(log2.startsWith(QStringLiteral("Pi-Vane  "))) << log2.toStdString();
    EXPECT_EQ(log2.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 1)
        << log2.toStdString();
    EXPECT_EQ(platform::settings::readValue(platform::settings::Hive::CurrentUser,
                                            platform::settings::kSharedKey,
                                            QStringLiteral("LastUser")),
              QStringLiteral("Ann Lee"));
    // The user's databases were backed up.
    EXPECT_TRUE(QFile::exists(userFile(QStringLiteral("appdb.bak"))) ||
                QFile::exists(userFile(QStringLiteral("AppDB.bak"))));
    EXPECT_EQ(m_dialog->m_strUserName, QStringLiteral("Ann Lee"));
}

// 2034 reaches Pivane's control window while the anniversary conduit runs:
// that conduit finishes, the later ones are skipped, the session ends the
// ordinary way, and the bar, which stepped aside at the start, hears of the
// end all the same.
TEST_F(SessionEndToEndTest, RefusalDuringTheSessionSkipsTheLaterSteps) {
    std::vector<std::string> calls;
    ConduitModeTable modes;
    for (const ConduitRow& row : ConduitTable())
        modes[static_cast<std::size_t>(row.id)].twoWay =
            FakeRoutine{&calls, row.logName.toStdString(), 0, 0, 0};
    modes[static_cast<std::size_t>(ConduitId::Anniversary)].twoWay = [&calls](SessionHost& dlg) {
        calls.push_back("Anniversaries");
        // Another program refuses over the bus; the conduit's waits serve it.
        EXPECT_TRUE(platform::bus::post(platform::bus::kTitlePivaneControl,
                                        platform::bus::WM_SYNC_REFUSED));
        QElapsedTimer timer;
        timer.start();
        while (!g_bCancelledByOther && timer.elapsed() < 5000)
            PumpSessionMessages(dlg);
        EXPECT_EQ(g_bCancelledByOther, 1);
        return 0;
    };
    const ConduitModesOverride installed(std::move(modes));
    std::vector<std::string> steps;
    SessionSteps sessionSteps;
    sessionSteps.installDatabases = [&steps](SessionHost&) {
        steps.push_back("install databases");
        return 0;
    };
    sessionSteps.backupJotDatabases = [&steps](SessionHost&) {
        steps.push_back("system");
        return 0;
    };
    const SessionStepsOverride installedSteps(std::move(sessionSteps));
    setAllOptions(3);

    ASSERT_TRUE(runSession());
    EXPECT_EQ(calls, (std::vector<std::string>{"Scheduler", "Scheduler Repeat", "Scheduler",
                                               "Expense Type", "Expense", "Anniversaries"}));
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Anniversaries OK")));
    EXPECT_FALSE(m_log.contains(QStringLiteral("Phonebook")));
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_TRUE(logFileExists());
    EXPECT_EQ(countCommand("BeginSystemTransfer"), 0);
    expectCommonTail();
    EXPECT_EQ(m_barMessages, (std::vector<quint32>{platform::bus::WM_SYNC_STARTING,
                                                   platform::bus::WM_SYNC_FINISHED}));
}

// A refusal while the session tells the other programs that it starts ends it
// before the handshake, with the closing bytes and the log but without 2025:
// the bar refused, so it never stepped aside. Neither its window nor its tip
// comes up over the box in which the bar says why.
TEST_F(SessionEndToEndTest, RefusalOfTheStartEndsBeforeTheHandshake) {
    const SessionStepsOverride steps(SessionSteps{});
    m_refuseStart = true;
    ASSERT_TRUE(runSession());
    EXPECT_EQ(countCommand("BeginSession"), 0);
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_TRUE(logFileExists());
    EXPECT_EQ(m_barMessages, std::vector<quint32>{platform::bus::WM_SYNC_STARTING});
    EXPECT_FALSE(m_windowShown.shown);
    expectCommonTail(false);
}

// Every press of the handheld's button while another program refuses: one
// dated entry in the log for the whole spell, the title (the tip) left as it
// is. A session that begins ends the spell; the next refusal is told again.
TEST_F(SessionEndToEndTest, ASpellOfRefusalsIsLoggedOnceDated) {
    const SessionStepsOverride steps(SessionSteps{});
    setAllOptions(0);
    const QString refused = QStringLiteral("Session not finished: refused by another program");
    const auto programLog = [this] {
        return QString::fromUtf8(platform::files::readFile(programFile(QStringLiteral("sync.log")))
                                     .value_or(QByteArray()));
    };
    m_refuseStart = true;
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(runSession());
        expectCommonTail(false);
    }
    const QString spell = programLog();
    EXPECT_EQ(spell.count(refused), 1) << spell.toStdString();
    const QStringList lines = spell.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << spell.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Pi-Vane  "))) << spell.toStdString();
    EXPECT_EQ(lines[1], refused);

    m_refuseStart = false;
    ASSERT_TRUE(runSession());
    expectCommonTail();
    m_refuseStart = true;
    m_trayTips.clear();
    ASSERT_TRUE(runSession());
    expectCommonTail(false);
    EXPECT_EQ(programLog().count(refused), 2) << programLog().toStdString();
}

// With every step the program runs in place (owner matching, bookkeeping,
// settings copy, handwriting data, installations): a reset handheld whose
// user never had a SyncID is restored from the PC after Yes in dialog 176,
// the System step first and the sync phase opened twice.
TEST_F(SessionEndToEndTest, ResetHandheldWithTheBuiltSteps) {
    m_handheld.setState(sim::PdaState::Reset);
    m_prompter.expect(QStringLiteral("dialog-176"), platform::ui::Button::Yes);
    ASSERT_TRUE(runSession());
    EXPECT_EQ(countCommand("BeginSync"), 2) << commandLog();
    EXPECT_EQ(countCommand("BeginSystemTransfer"), 1) << commandLog();
    const std::vector<std::string> names = commandNames();
    const auto transfer = std::find(names.begin(), names.end(), "BeginSystemTransfer");
    ASSERT_NE(transfer, names.end());
    EXPECT_NE(std::find(transfer, names.end(), "BeginSync"), names.end());
    EXPECT_EQ(g_bResetAccepted, 1);
    EXPECT_TRUE(m_log.contains(kRestoreFromPcLogText)) << m_log.toStdString();
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_TRUE(logFileExists());
    expectCommonTail();
}

} // namespace

PIVANE_SESSION_TEST_MAIN
