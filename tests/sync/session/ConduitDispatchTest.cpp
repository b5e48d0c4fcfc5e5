// The dispatchers over every sync option, session direction and outcome, with
// fake mode routines, against the simulated handheld: which routine runs,
// which status byte the handheld gets, what the log says, and whether the
// bookkeeping row's last-sync date moves.

#include "SessionFixture.h"
#include "platform/db/Recordset.h"
#include "platform/instance/FolderLock.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/host/SessionOutcome.h"
#include "sync/profiles/MailTurn.h"
#include "sync/profiles/UserDatabases.h"
#include "sync/records/FailedSteps.h"

#include <QThread>

namespace {

using namespace sessiontest;

class ConduitDispatchTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(QDir::setCurrent(m_programDir.path()));
        ASSERT_EQ(OpenUserDatabases(QStringLiteral("Ann"), QStringLiteral("Lee"), m_workspace),
                  UserDbResult::Opened);
        m_dialog = std::make_unique<CSessionDlg>();
        startDispatch();
    }

    void startDispatch() {
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bPdaMemoryFull = 0;
        g_bShowConnectionLoss = 1;
        m_calls.clear();
        m_dialog->ClearLog();
        // The handheld logs a command just after its reply: let the last
        // case's commands land before this case starts counting.
        QThread::msleep(30);
        m_mark = m_handheld.commandLog().size();
    }

    // Every conduit gets fakes named "<row> pcToPda" and so on.
    ConduitModeTable fakes(int result) {
        ConduitModeTable modes;
        for (const ConduitRow& row : ConduitTable()) {
            auto& m = modes[static_cast<std::size_t>(row.id)];
            const std::string base =
                row.logName.toStdString() + "/" + std::to_string(static_cast<int>(row.id));
            m.pcToPda = FakeRoutine{&m_calls, base + " pcToPda", result, 3, 2};
            m.pdaToPc = FakeRoutine{&m_calls, base + " pdaToPc", result, 3, 2};
            m.twoWay = FakeRoutine{&m_calls, base + " twoWay", result, 3, 2};
        }
        return modes;
    }

    QString lastDate(const QString& row) {
        const platform::db::Recordset rows = g_pAppDb->openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select LastDate from ApplicationDB where DatabaseName = ?"), {row});
        return rows.isEof() ? QString() : rows.value(0).toString();
    }

    // The status bytes of this case; `atLeast` commands are waited for.
    std::vector<std::string> statusBytes(std::size_t atLeast = 0) {
        m_handheld.waitForCommands(m_mark + atLeast, 2s);
        QThread::msleep(10);
        std::vector<std::string> bytes;
        const std::vector<sim::CommandLogEntry> log = m_handheld.commandLog();
        for (std::size_t i = m_mark; i < log.size(); ++i)
            if (log[i].name == "Status")
                bytes.push_back(log[i].arguments.substr(0, 4));
        return bytes;
    }
    int countSince(const std::string& name) {
        const std::vector<sim::CommandLogEntry> log = m_handheld.commandLog();
        int n = 0;
        for (std::size_t i = m_mark; i < log.size(); ++i)
            n += log[i].name == name ? 1 : 0;
        return n;
    }

    static std::string hexByte(int b) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", b);
        return buf;
    }

    QStringList logLines() const {
        return m_dialog->LogText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    platform::db::Workspace m_workspace{QStringLiteral("PDAWorkspace"), QStringLiteral("Admin")};
    std::vector<std::string> m_calls;
    std::size_t m_mark = 0;
};

// What a row's dispatcher must do for a given stored option (nullopt: the
// row is missing) and session direction.
struct Expected {
    std::string routine; // empty: none
    bool ran = false;
};

Expected expectedFor(const ConduitRow& row, std::optional<int> stored, int direction) {
    int option = stored.value_or(row.missingRowOption);
    if (direction == 1 || direction == 2)
        option = direction;
    if (option == 0)
        return {};
    const std::string base =
        row.logName.toStdString() + "/" + std::to_string(static_cast<int>(row.id));
    return {base + (option == 1 ? " pcToPda" : option == 2 ? " pdaToPc" : " twoWay"), true};
}

TEST_F(ConduitDispatchTest, EveryConduitOverEveryOptionAndDirection) {
    const ConduitModesOverride routines(fakes(0));
    const std::optional<int> options[] = {std::nullopt, 0, 1, 2, 3};
    for (const ConduitRow& row : ConduitTable()) {
        if (row.id == ConduitId::System)
            continue;
        for (const std::optional<int> stored : options) {
            for (const int direction : {0, 1, 2}) {
                SCOPED_TRACE(row.logName.toStdString() + " stored " +
                             (stored ? std::to_string(*stored) : "missing") + " direction " +
                             std::to_string(direction));
                // The rows sharing this row's ApplicationDB name change together.
                if (stored)
                    g_pAppDb->execute(
                        QStringLiteral("update ApplicationDB set SyncOption = ?, LastDate = "
                                       "'1900-01-01 00:00:00' where DatabaseName = ?"),
                        {*stored, row.appDbRow});
                else
                    g_pAppDb->execute(
                        QStringLiteral("delete from ApplicationDB where DatabaseName = ?"),
                        {row.appDbRow});
                if (row.lastSyncRow != row.appDbRow)
                    g_pAppDb->execute(QStringLiteral("update ApplicationDB set LastDate = "
                                                     "'1900-01-01 00:00:00' where "
                                                     "DatabaseName = ?"),
                                      {row.lastSyncRow});
                g_nSessionDirection = direction;
                startDispatch();

                EXPECT_EQ(RunConduitDispatch(*m_dialog, row.id), 0);

                const Expected expected = expectedFor(row, stored, direction);
                const QStringList lines = logLines();
                if (!expected.ran) {
                    EXPECT_TRUE(m_calls.empty());
                    EXPECT_TRUE(statusBytes().empty()) << commandLog();
                    EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
                    if (stored) {
                        EXPECT_EQ(lastDate(row.lastSyncRow).left(4), QStringLiteral("1900"));
                    }
                } else {
                    EXPECT_EQ(m_calls, std::vector<std::string>{expected.routine});
                    const std::vector<std::string> expectedBytes =
                        row.okByte ? std::vector<std::string>{hexByte(row.okByte)}
                                   : std::vector<std::string>{};
                    EXPECT_EQ(statusBytes(row.okByte ? 2 : 1), expectedBytes) << commandLog();
                    QStringList expectedLines;
                    if (row.logCounts)
                        expectedLines << row.logName + QStringLiteral(" Sync to PDA: 2")
                                      << row.logName + QStringLiteral(" Sync To PC: 3");
                    if (row.logOk)
                        expectedLines << row.logName + QStringLiteral(" OK");
                    EXPECT_EQ(lines, expectedLines);
                    if (stored || row.lastSyncRow != row.appDbRow) {
                        EXPECT_NE(lastDate(row.lastSyncRow).left(4), QStringLiteral("1900"));
                    }
                }
                if (!stored)
                    g_pAppDb->execute(QStringLiteral("insert into ApplicationDB (DatabaseName, "
                                                     "SyncOption) values (?, 3)"),
                                      {row.appDbRow});
            }
        }
    }
    g_nSessionDirection = 0;
}

// The log and the handheld are told of a failure in each conduit's own way.
TEST_F(ConduitDispatchTest, FailedRoutineSendsTheFailureByteAndLogsTheCounts) {
    const ConduitModesOverride routines(fakes(1));
    setAllOptions(3);
    for (const ConduitRow& row : ConduitTable()) {
        if (row.id == ConduitId::System)
            continue;
        SCOPED_TRACE(row.logName.toStdString());
        startDispatch();
        const QString before = lastDate(row.lastSyncRow);
        EXPECT_NE(RunConduitDispatch(*m_dialog, row.id), 0);
        // The pings and the status byte: on a busy machine the handheld logs
        // the last of them a moment after the PC went on.
        const std::size_t commands = row.failurePing == FailurePing::TwoPingsSecondOk ? 3 : 2;
        EXPECT_EQ(statusBytes(commands), std::vector<std::string>{hexByte(row.failByte)})
            << commandLog();
        QStringList expectedLines;
        if (row.logCounts)
            expectedLines << row.failLogName + QStringLiteral(" Sync to PDA: 2")
                          << row.failLogName + QStringLiteral(" Sync To PC: 3");
        expectedLines << row.failLogName + QStringLiteral(" Fail");
        EXPECT_EQ(logLines(), expectedLines);
        EXPECT_EQ(lastDate(row.lastSyncRow), before);
        const int pings = countSince("Ping");
        EXPECT_EQ(pings, row.failurePing == FailurePing::TwoPingsSecondOk ? 2 : 1);
    }
}

// A step that fails without failing its conduit (an upkeep statement on a
// locked database), or a record that did not cross, is logged with its
// database and reason, and the line that speaks for the conduit's database
// says Fail instead of OK: a group's one line (Scheduler, Expense) for a step
// of any of its members, or of the conduit's work after its counts. The
// conduits after it are not touched, and the session's end knows which
// databases failed.
TEST_F(ConduitDispatchTest, AFailedStepKeepsItsDatabaseFromSayingOk) {
    const QString stepLine =
        QStringLiteral("Upkeep not done: Current.mdb: in use by another program");
    const QString recordLine =
        QStringLiteral("Anniversary record 12 not stored on the PC; kept for the next session");
    struct Case {
        const char* name;
        ConduitId failing; // the conduit whose step fails
        bool afterSuccess; // in its work after the counts, else in its routine
        bool record;       // a record that did not cross, else an upkeep step
        std::vector<ConduitId> run;
        QString notOk;   // the line that must not say OK
        QString stillOk; // the next conduit's line
    };
    const Case cases[] = {
        {"SingleConduit",
         ConduitId::Anniversary,
         false,
         false,
         {ConduitId::Anniversary, ConduitId::Phonebook},
         QStringLiteral("Anniversaries"),
         QStringLiteral("Phonebook OK")},
        {"ARecordNotStored",
         ConduitId::Anniversary,
         false,
         true,
         {ConduitId::Anniversary, ConduitId::Phonebook},
         QStringLiteral("Anniversaries"),
         QStringLiteral("Phonebook OK")},
        {"WorkAfterTheCounts",
         ConduitId::Expense,
         true,
         false,
         {ConduitId::ExpenseType, ConduitId::Expense, ConduitId::Anniversary},
         QStringLiteral("Expense"),
         QStringLiteral("Anniversaries OK")},
        {"FirstMemberOfAGroup",
         ConduitId::ExpenseType,
         false,
         false,
         {ConduitId::ExpenseType, ConduitId::Expense, ConduitId::Anniversary},
         QStringLiteral("Expense"),
         QStringLiteral("Anniversaries OK")},
        {"ARecordOfTheSchedulerGroup",
         ConduitId::SchRepeat,
         false,
         true,
         {ConduitId::Scheduler, ConduitId::SchRepeat, ConduitId::SchException,
          ConduitId::ExpenseType, ConduitId::Expense},
         QStringLiteral("Scheduler"),
         QStringLiteral("Expense OK")},
        {"SchedulerGroup",
         ConduitId::Scheduler,
         false,
         false,
         {ConduitId::Scheduler, ConduitId::SchRepeat, ConduitId::SchException,
          ConduitId::ExpenseType, ConduitId::Expense},
         QStringLiteral("Scheduler"),
         QStringLiteral("Expense OK")},
    };
    setAllOptions(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSessionOutcome();
        const QString failedLine = c.record ? recordLine : stepLine;
        ConduitModeTable modes = fakes(0);
        ConduitModes& failing = modes[static_cast<std::size_t>(c.failing)];
        const auto fail = [record = c.record, recordLine](SessionHost& host) {
            if (record)
                LogFailedRecord(host, recordLine);
            else
                ReportFailedStep(QStringLiteral("Upkeep not done"), QStringLiteral("Current.mdb"),
                                 QStringLiteral("in use by another program"));
        };
        if (c.afterSuccess) {
            failing.afterSuccess = fail;
        } else {
            failing.twoWay = [fail, routine = failing.twoWay](SessionHost& host) {
                fail(host);
                return routine(host);
            };
        }
        const ConduitModesOverride routines(modes);
        startDispatch();
        const ScopedFailedStepLog log([this](const QString& line) { m_dialog->AppendLog(line); });
        for (const ConduitId id : c.run)
            EXPECT_EQ(RunConduitDispatch(*m_dialog, id), 0);
        const QStringList lines = logLines();
        EXPECT_EQ(lines.count(failedLine), 1) << m_dialog->LogText().toStdString();
        EXPECT_FALSE(lines.contains(c.notOk + QStringLiteral(" OK")))
            << m_dialog->LogText().toStdString();
        EXPECT_TRUE(lines.contains(c.notOk + QStringLiteral(" Fail")))
            << m_dialog->LogText().toStdString();
        EXPECT_TRUE(lines.contains(c.stillOk)) << m_dialog->LogText().toStdString();
        // The failed step comes before the line that speaks for it.
        EXPECT_LT(lines.indexOf(failedLine), lines.indexOf(c.notOk + QStringLiteral(" Fail")));
        EXPECT_EQ(g_sessionOutcome.failedDatabases, QStringList{c.notOk});
    }
}

// A handheld whose memory ran out fails the conduit even when it was skipped,
// and a session already stopped makes every dispatcher return at once.
TEST_F(ConduitDispatchTest, MemoryFullFailsAndADeadSessionIsSilent) {
    const ConduitModesOverride routines(fakes(0));
    setAllOptions(0);
    g_bPdaMemoryFull = 1;
    g_bSessionAlive = 1;
    EXPECT_EQ(RunConduitDispatch(*m_dialog, ConduitId::ExpenseType), 1);
    EXPECT_EQ(statusBytes(2), std::vector<std::string>{"0x7F"});

    startDispatch();
    g_bStopRequested = 1;
    EXPECT_EQ(RunConduitDispatch(*m_dialog, ConduitId::Expense), 1);
    EXPECT_EQ(g_bSessionAlive, 0);
    for (const ConduitRow& row : ConduitTable()) {
        if (row.id != ConduitId::System) {
            EXPECT_EQ(RunConduitDispatch(*m_dialog, row.id), 1);
        }
    }
    EXPECT_TRUE(m_calls.empty());
    EXPECT_TRUE(m_dialog->LogText().isEmpty());
    EXPECT_TRUE(statusBytes().empty()) << commandLog();
    EXPECT_EQ(countSince("Ping"), 0) << commandLog();
}

// After an accepted restore the Voice row's own option stands against the
// session direction; a missing Voice row means both ways.
TEST_F(ConduitDispatchTest, VoiceKeepsItsOptionAfterAnAcceptedRestore) {
    const ConduitModesOverride routines(fakes(0));
    onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 2 where DatabaseName = 'Voice'"));
    g_nSessionDirection = 1;
    g_bResetAccepted = 1;
    EXPECT_EQ(RunConduitDispatch(*m_dialog, ConduitId::Voice), 0);
    EXPECT_EQ(m_calls, std::vector<std::string>{"Voice Memo/13 pdaToPc"});

    g_bResetAccepted = 0;
    startDispatch();
    EXPECT_EQ(RunConduitDispatch(*m_dialog, ConduitId::Voice), 0);
    EXPECT_EQ(m_calls, std::vector<std::string>{"Voice Memo/13 pcToPda"});
    g_nSessionDirection = 0;
}

// A conduit without routines is skipped like option 0.
TEST_F(ConduitDispatchTest, UnbuiltConduitIsSkipped) {
    const ConduitModesOverride routines(ConduitModeTable{});
    setAllOptions(3);
    for (const ConduitRow& row : ConduitTable()) {
        if (row.id != ConduitId::System) {
            EXPECT_EQ(RunConduitDispatch(*m_dialog, row.id), 0);
        }
    }
    EXPECT_TRUE(statusBytes().empty());
    EXPECT_TRUE(m_dialog->LogText().isEmpty());
}

// The System step: option 1 restores, any other backs up, no row backs up,
// 0 only pings and sends 0x6D; the routines' results do not count.
TEST_F(ConduitDispatchTest, SystemStepByOption) {
    struct Case {
        std::optional<int> stored;
        int direction;
        const char* routine; // nullptr: none
    } cases[] = {
        {1, 0, "restore"}, {5, 0, "backup"},  {std::nullopt, 0, "backup"},
        {0, 0, nullptr},   {0, 1, "restore"}, {1, 2, "backup"},
        {2, 0, "backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.stored ? std::to_string(*c.stored) : "missing") + " direction " +
                     std::to_string(c.direction));
        std::vector<std::string> calls;
        SessionSteps steps;
        steps.restoreJotDatabases = [&calls](SessionHost&) {
            calls.push_back("restore");
            return 1;
        };
        steps.backupJotDatabases = [&calls](SessionHost&) {
            calls.push_back("backup");
            return 1;
        };
        const SessionStepsOverride installed(std::move(steps));
        if (c.stored)
            onAppDb(QStringLiteral("update ApplicationDB set SyncOption = ? where DatabaseName = "
                                   "'System'"),
                    {*c.stored});
        else
            onAppDb(QStringLiteral("delete from ApplicationDB where DatabaseName = 'System'"));
        g_nSessionDirection = c.direction;
        startDispatch();
        EXPECT_EQ(RunSystemStep(*m_dialog), 0);
        EXPECT_EQ(calls,
                  c.routine ? std::vector<std::string>{c.routine} : std::vector<std::string>{});
        EXPECT_EQ(statusBytes(2), std::vector<std::string>{"0x6D"});
        EXPECT_EQ(logLines(), c.routine ? QStringList{QStringLiteral("System OK")} : QStringList{});
        if (!c.stored)
            onAppDb(QStringLiteral("insert into ApplicationDB (DatabaseName, SyncOption) values "
                                   "('System', 2)"));
    }
    g_nSessionDirection = 0;

    // A session stopped inside the routine fails the step.
    SessionSteps stopping;
    stopping.backupJotDatabases = [](SessionHost&) {
        g_bStopRequested = 1;
        return 0;
    };
    const SessionStepsOverride installed(std::move(stopping));
    onAppDb(
        QStringLiteral("update ApplicationDB set SyncOption = 2 where DatabaseName = 'System'"));
    startDispatch();
    EXPECT_EQ(RunSystemStep(*m_dialog), 1);
    EXPECT_EQ(statusBytes(2), std::vector<std::string>{"0x81"});
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("System Fail")});
}

// A Null option reads as 0, as a 32-bit field would: the conduit is skipped,
// silently. An ApplicationDB that cannot be read fails a conduit silently, but
// the System step then backs up, as for a missing row: the handheld's data is
// only ever copied to the PC then.
TEST_F(ConduitDispatchTest, NullOptionSkipsAndAnUnreadableAppDbBacksUpTheSystem) {
    const ConduitModesOverride routines(fakes(0));
    std::vector<std::string> systemCalls;
    SessionSteps steps;
    steps.restoreJotDatabases = [&systemCalls](SessionHost&) {
        systemCalls.push_back("restore");
        return 0;
    };
    steps.backupJotDatabases = [&systemCalls](SessionHost&) {
        systemCalls.push_back("backup");
        return 0;
    };
    const SessionStepsOverride installed(std::move(steps));

    onAppDb(QStringLiteral("update ApplicationDB set SyncOption = NULL"));
    for (const ConduitRow& row : ConduitTable()) {
        if (row.id == ConduitId::System)
            continue;
        SCOPED_TRACE(row.logName.toStdString());
        startDispatch();
        EXPECT_EQ(RunConduitDispatch(*m_dialog, row.id), 0);
        EXPECT_TRUE(m_calls.empty());
        EXPECT_TRUE(statusBytes().empty());
        EXPECT_TRUE(m_dialog->LogText().isEmpty());
    }
    startDispatch();
    EXPECT_EQ(RunSystemStep(*m_dialog), 0);
    EXPECT_TRUE(systemCalls.empty()) << "a Null System option skips the step";

    g_pAppDb->close();
    startDispatch();
    EXPECT_EQ(RunConduitDispatch(*m_dialog, ConduitId::Anniversary), 1);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_TRUE(m_dialog->LogText().isEmpty());
    startDispatch();
    EXPECT_EQ(RunSystemStep(*m_dialog), 0);
    EXPECT_EQ(systemCalls, std::vector<std::string>{"backup"});
    EXPECT_EQ(statusBytes(2), std::vector<std::string>{"0x6D"});
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("System OK")});
}

// The mail conduit writes the tables the mailer writes too, in the mail's
// turn only. While the mailer keeps the user's mail lock the conduit is left
// for the next session as if switched off: no routine, no status byte, its
// bookkeeping date as it was; the log and the status line say who has the
// mail, once. With the lock free it runs holding it, through its bookkeeping.
TEST_F(ConduitDispatchTest, TheMailConduitRunsInTheMailsTurn) {
    using platform::instance::FolderLock;
    ConduitModeTable modes = fakes(0);
    const QString folder = QDir::cleanPath(g_strUserFolder);
    std::optional<QString> holderDuringTheRun;
    modes[static_cast<std::size_t>(ConduitId::EmailMessage)].twoWay = [&](SessionHost&) {
        m_calls.push_back("EMail Message twoWay");
        holderDuringTheRun = FolderLock::holderOf(folder, platform::instance::kMailLock);
        return 0;
    };
    const ConduitModesOverride routines(std::move(modes));
    g_pAppDb->execute(QStringLiteral("update ApplicationDB set SyncOption = 3, LastDate = "
                                     "'1900-01-01 00:00:00' where DatabaseName = 'EmailMessage'"));
    const QString unsynced = lastDate(QStringLiteral("EmailMessage"));
    g_pSessionHost = m_dialog.get();
    const QString kept = QStringLiteral("Mailrune is exchanging this user's mail; the e-mail "
                                        "messages are left for the next session.");
    {
        FolderLock mailer(platform::instance::kMailLock, QStringLiteral("Mailrune"));
        ASSERT_TRUE(mailer.tryTake(folder));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            startDispatch();
            EXPECT_EQ(RunConduitDispatch(*m_dialog, ConduitId::EmailMessage), 0);
            EXPECT_TRUE(m_calls.empty());
            EXPECT_TRUE(statusBytes().empty());
            EXPECT_EQ(countSince("OpenDatabase"), 0);
            EXPECT_EQ(lastDate(QStringLiteral("EmailMessage")), unsynced);
            // Said in the first round; the second asks no more.
            EXPECT_EQ(logLines(), round == 0 ? QStringList{kept} : QStringList{});
        }
        EXPECT_EQ(m_dialog->Status(), kept);
    }
    ResetMailTurns(); // the next session
    startDispatch();
    EXPECT_EQ(RunConduitDispatch(*m_dialog, ConduitId::EmailMessage), 0);
    EXPECT_EQ(m_calls, std::vector<std::string>{"EMail Message twoWay"});
    EXPECT_EQ(holderDuringTheRun, QStringLiteral("Pivane"));
    EXPECT_EQ(statusBytes(1), std::vector<std::string>{hexByte(0x64)});
    EXPECT_NE(lastDate(QStringLiteral("EmailMessage")), unsynced);
    EXPECT_FALSE(FolderLock::holderOf(folder, platform::instance::kMailLock));
    g_pSessionHost = nullptr;
}

} // namespace

PIVANE_SESSION_TEST_MAIN
