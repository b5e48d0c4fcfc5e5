// A session cut short after it decided how the two sides meet: the next
// session carries the decision out where nothing changed since, and the
// PC's own records survive. First the handheld was reset after a good
// session; the session that finds it so gives it its station back (the
// desktop then overrides the handheld) and is cut right after, by a handheld
// that falls silent or by a kill. Then the user answers the reset question
// either way, the session is cut, and a record changes on one side or none.

#include "PivaneProgram.h"
#include "sync/host/SessionPrompts.h"

#include <QThread>
#include <csignal>
#include <map>

namespace sessiontest {
namespace {

const QString kSyncId = QStringLiteral("123456789ABCDEFGHIJK");

// The tables the session must not lose a row of, and the row each one holds:
// records the handheld made once (the welcome mail's id stands among them).
struct KeptRow {
    const char* table;
    const char* handheldDb;
    qint32 id;
};
const KeptRow kKeptRows[] = {
    {"Phonebook", "Phonebook Database", 1001},        {"Email", "Email Database", 1001},
    {"EmailMessage", "Email Message Database", 1000}, // the welcome mail
    {"Anniversary", "Anniversaries Database", 1001},  {"ToDo", "To Do List Database", 1001},
};

class SessionCutTest : public PivaneProgramTest {
protected:
    void SetUp() override {
        PivaneProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const KeptRow& row : kKeptRows) {
            onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName "
                                   "= ?"),
                    {QString::fromLatin1(row.table)});
            sim::SimDatabase db;
            db.name = row.handheldDb;
            m_handheld.addDatabase(db);
        }
        // The rest of what a handheld holds: a restore from the PC writes to
        // every database, whatever its option.
        for (const char* name :
             {"To Do Sound Database", "ExpenseDatabase", "ExpenseTypeDB", "Memo Database",
              "Scheduler Appointment Database", "Scheduler Repeat Database",
              "Scheduler Exception Database", "Scheduler Voice Database", "Sketch Database",
              "VoxMemoDatabase"}) {
            sim::SimDatabase db;
            db.name = name;
            m_handheld.addDatabase(db);
        }
        const QDateTime made = QDateTime::currentDateTime().addDays(-30);
        platform::db::Database current =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        current.execute(QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, "
                                       "Name1st, Name2nd) values (?, ?, 0, 'Bob', 'Hill')"),
                        {kKeptRows[0].id, made});
        current.execute(QStringLiteral("insert into Email (RecordID, ModifyDate, Category, "
                                       "Name1st, Address) values (?, ?, 0, 'Bob', "
                                       "'bob@example.org')"),
                        {kKeptRows[1].id, made});
        current.execute(QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, "
                                       "Content, AnniYear, AnniMonth, AnniDay, InputYear) values "
                                       "(?, ?, 0, 'Bob''s birthday', 1980, 7, 8, 1980)"),
                        {kKeptRows[3].id, made});
        current.execute(QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, "
                                       "Content, Priority) values (?, ?, 0, 'Paint the door', 3)"),
                        {kKeptRows[4].id, made});
        // The user and the handheld were paired by an earlier session.
        platform::db::Database profile =
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("update UserData set SyncID = ?"), {kSyncId});
        sim::SimRecord syncId;
        syncId.id = 1020;
        const QByteArray id = kSyncId.toLatin1();
        syncId.fields = {sim::Bytes{20}, sim::Bytes(id.begin(), id.end())};
        ASSERT_TRUE(m_handheld.addRecord("SySetupDatabase", syncId));
    }

    // Whether each kept row is still in `file`, by table.
    std::map<std::string, bool> rowsIn(const char* file) const {
        std::map<std::string, bool> out;
        platform::db::Database db = platform::db::openDatabase(userFile(QString::fromLatin1(file)));
        for (const KeptRow& row : kKeptRows) {
            const platform::db::Recordset rows =
                db.openRecordset(platform::db::RecordsetType::Snapshot,
                                 QStringLiteral("select 1 from %1 where RecordID = ?")
                                     .arg(QString::fromLatin1(row.table)),
                                 {row.id});
            out[row.table] = !rows.isEof();
        }
        return out;
    }
    std::map<std::string, bool> rowsOnHandheld() const {
        std::map<std::string, bool> out;
        for (const KeptRow& row : kKeptRows) {
            const std::optional<sim::SimDatabase> db = m_handheld.database(row.handheldDb);
            out[row.table] = db && db->find(static_cast<quint32>(row.id)) != nullptr;
        }
        return out;
    }
    static std::map<std::string, bool> each(bool value) {
        std::map<std::string, bool> out;
        for (const KeptRow& row : kKeptRows)
            out[row.table] = value;
        return out;
    }

public:
    // The handheld as a reset leaves it: its databases empty but for the
    // mailbox's folder counters, no SyncID, no station, and "reset or last
    // session failed".
    void resetHandheld() {
        const std::vector<std::string> names = m_handheld.databaseNames();
        m_handheld.clearDatabases();
        for (const std::string& name : names) {
            sim::SimDatabase db;
            db.name = name;
            m_handheld.addDatabase(db);
        }
        addSetupDatabase(m_handheld);
        ASSERT_TRUE(m_handheld.addRecord(
            "Email Message Database",
            mailboxRecord(0x80001001, 0, std::vector<QByteArray>(4, QByteArray(4, 0)))));
        m_handheld.setState(sim::PdaState::Reset);
    }

    // A session in this process with the program's own steps; the handheld
    // falls silent the moment the station check is over.
    void runSessionSilencedAfterTheStationCheck() {
        SessionSteps steps;
        WireSessionSteps(steps);
        const auto decide = steps.matchOwner;
        steps.matchOwner = [this, decide](SessionHost& dlg, QString& first, QString& last,
                                          UserDbResult opened) {
            const OwnerStepResult result = decide(dlg, first, last, opened);
            m_handheld.fallSilentAfter(0);
            return result;
        };
        const SessionStepsOverride installed(std::move(steps));
        g_pComPort = &m_port;
        ASSERT_EQ(m_port.Open(), 1);
        fastWaits();
        ASSERT_TRUE(runSession());
        m_port.Close();
        g_pComPort = nullptr;
        SetWaitClock(nullptr);
        m_handheld.clearFaults();
    }

    // "Pivane /S" killed once the handheld has taken its station back.
    void runPivaneKilledAfterTheStationCheck() {
        // The handheld keeps the station and holds its answer back, so the
        // kill lands before anything later happens.
        m_handheld.injectFault(sim::Command::WriteRecord,
                               sim::Fault::late(3s, sim::FaultPoint::Result).forRecord(1021));
        QProcess pivane;
        startPivane(pivane);
        ASSERT_TRUE(pivane.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        const auto stationTaken = [this] {
            const std::optional<sim::SimDatabase> setup = m_handheld.database("SySetupDatabase");
            return setup && setup->find(1021) != nullptr;
        };
        while (!stationTaken() && waited.elapsed() < 60000 && pivane.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_TRUE(stationTaken()) << commandLog();
        ::kill(static_cast<pid_t>(pivane.processId()), SIGKILL);
        ASSERT_TRUE(pivane.waitForFinished(10000));
        m_handheld.clearFaults();
        ASSERT_TRUE(m_handheld.waitUntilIdle(10s));
    }
};

struct CutCase {
    const char* name;
    void (SessionCutTest::*cut)();
    // What the handheld tells the next session: a handheld that does not
    // count a cut session as failed says it is in its normal state.
    sim::PdaState nextState;
};

class SessionCutTable : public SessionCutTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(SessionCutTable, TheNextSessionRestoresTheHandheldAndKeepsThePcRecords) {
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    ASSERT_EQ(rowsOnHandheld(), each(true)) << newestLog(userFolder()).toStdString();

    resetHandheld();
    if (HasFatalFailure())
        return;
    (this->*GetParam().cut)();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(rowsOnHandheld(), each(false));

    m_handheld.setState(GetParam().nextState);
    m_handheld.clearTranscript();
    EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    const QString log = newestLog(userFolder());
    EXPECT_EQ(rowsIn("Current.mdb"), each(true)) << log.toStdString();
    EXPECT_EQ(rowsIn("Recycle.mdb"), each(false)) << log.toStdString();
    EXPECT_EQ(rowsOnHandheld(), each(true)) << log.toStdString() << commandLog();

    // Carried out once: the session after it is an ordinary one.
    m_handheld.setState(sim::PdaState::Normal);
    m_handheld.clearTranscript();
    EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString();
    EXPECT_EQ(countCommand("SetIdRange"), 0) << commandLog();
    EXPECT_EQ(rowsIn("Current.mdb"), each(true));
    EXPECT_EQ(rowsOnHandheld(), each(true));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, SessionCutTable,
    ::testing::Values(CutCase{"UnpluggedThenNormal",
                              &SessionCutTest::runSessionSilencedAfterTheStationCheck,
                              sim::PdaState::Normal},
                      CutCase{"Killed", &SessionCutTest::runPivaneKilledAfterTheStationCheck,
                              sim::PdaState::Reset},
                      CutCase{"KilledThenNormal",
                              &SessionCutTest::runPivaneKilledAfterTheStationCheck,
                              sim::PdaState::Normal}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// The handheld says it was reset or its last session failed, with its data
// and its station, and the user's SyncID was lost on the PC (a profile back
// from before the pairing): the session asks how the two sides meet, and is
// cut right after the answer. Before the next session a record may change on
// either side; the next session is "Pivane /S", where nobody answers.
enum class ChangeSince { None, OnPc, OnHandheld };

struct DecidedCase {
    const char* name;
    bool restoreFromPc; // dialog 176's Yes; else its No and 179's OK
    ChangeSince change;
};

void PrintTo(const DecidedCase& c, std::ostream* os) {
    *os << c.name;
}

class DecidedThenCut : public SessionCutTest, public ::testing::WithParamInterface<DecidedCase> {
protected:
    QDateTime keptTime() const {
        platform::db::Database appDb =
            platform::db::openDatabase(userFile(QStringLiteral("AppDB.mdb")));
        const platform::db::Recordset rows =
            appDb.openRecordset(platform::db::RecordsetType::Snapshot,
                                QStringLiteral("select DecisionDate from SessionDecision"));
        return rows.isEof() ? QDateTime() : rows.value(0).toDateTime();
    }
    bool inFile(const char* file, qint32 id) const {
        platform::db::Database db = platform::db::openDatabase(userFile(QString::fromLatin1(file)));
        return !db.openRecordset(platform::db::RecordsetType::Snapshot,
                                 QStringLiteral("select 1 from Phonebook where RecordID = ?"), {id})
                    .isEof();
    }
    std::optional<quint32> handheldDate(quint32 id) const {
        const std::optional<sim::SimDatabase> db = m_handheld.database("Phonebook Database");
        const sim::SimRecord* record = db ? db->find(id) : nullptr;
        return record ? std::optional<quint32>(record->date) : std::nullopt;
    }
};

TEST_P(DecidedThenCut, IsCarriedOutOnlyOverWhatItSaw) {
    const DecidedCase& c = GetParam();
    // The mailbox's folder counters, which every handheld keeps.
    ASSERT_TRUE(m_handheld.addRecord(
        "Email Message Database",
        mailboxRecord(0x80001001, 0, std::vector<QByteArray>(4, QByteArray(4, 0)))));
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
        .execute(QStringLiteral("update UserData set SyncID = ''"));
    m_handheld.setState(sim::PdaState::Reset);
    if (c.restoreFromPc) {
        m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId), platform::ui::Button::Yes);
    } else {
        m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId), platform::ui::Button::No);
        m_prompter.expect(QString::fromLatin1(CClearPcDlg::kId), platform::ui::Button::Ok);
    }
    runSessionSilencedAfterTheStationCheck();
    if (HasFatalFailure())
        return;
    const QDateTime decided = keptTime();
    ASSERT_TRUE(decided.isValid());

    // A minute after the cut, on the side the case names.
    const QDateTime later = decided.addSecs(60);
    constexpr qint32 kAdded = 1002;
    const quint32 edited = static_cast<quint32>(kKeptRows[0].id);
    if (c.change == ChangeSince::OnPc) {
        platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
            .execute(QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, "
                                    "Name1st, Name2nd) values (?, ?, 0, 'Cy', 'Doe')"),
                     {kAdded, later});
    } else if (c.change == ChangeSince::OnHandheld) {
        sim::SimDatabase phonebook = *m_handheld.database("Phonebook Database");
        sim::SimRecord* record = phonebook.find(edited);
        ASSERT_NE(record, nullptr);
        record->date = PackPdaDateTime(OleDateToPdaDateTime(later));
        m_handheld.addDatabase(phonebook);
    }
    const std::optional<quint32> handheldBefore = handheldDate(edited);

    m_handheld.clearTranscript();
    const int status = runPivane();
    const QString log = newestLog(userFolder());
    const QString question =
        QStringLiteral("PDA has been reset or last synchronization was failed, do you want to "
                       "restore the data from PC?");
    if (c.change == ChangeSince::None) {
        EXPECT_EQ(status, 0) << m_stderr.toStdString() << commandLog();
        EXPECT_TRUE(log.contains(QStringLiteral("Carrying out what an unfinished session decided "
                                                "on ") +
                                 decided.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))))
            << log.toStdString();
        EXPECT_FALSE(m_stderr.contains(question)) << m_stderr.toStdString();
        EXPECT_FALSE(keptTime().isValid());
        EXPECT_EQ(rowsIn("Current.mdb"), each(true)) << log.toStdString();
        EXPECT_EQ(rowsOnHandheld(), each(true)) << log.toStdString();
        return;
    }
    // Asked again, saying when it was decided and what changed since; nobody
    // answers, so nothing of either side is touched and the decision stays.
    EXPECT_NE(status, 0);
    EXPECT_TRUE(m_stderr.contains(question)) << m_stderr.toStdString();
    EXPECT_TRUE(m_stderr.contains(QStringLiteral("An unfinished session decided on ") +
                                  decided.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))))
        << m_stderr.toStdString();
    EXPECT_TRUE(m_stderr.contains(c.change == ChangeSince::OnPc
                                      ? QStringLiteral("Phonebook on the PC")
                                      : QStringLiteral("Phonebook Database on the PDA")))
        << m_stderr.toStdString();
    EXPECT_FALSE(m_stderr.contains(QStringLiteral("Carrying out"))) << m_stderr.toStdString();
    EXPECT_EQ(keptTime(), decided);
    EXPECT_EQ(rowsIn("Current.mdb"), each(true));
    EXPECT_EQ(rowsIn("Recycle.mdb"), each(false));
    EXPECT_EQ(handheldDate(edited), handheldBefore) << commandLog();
    if (c.change == ChangeSince::OnPc) {
        EXPECT_TRUE(inFile("Current.mdb", kAdded));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Directions, DecidedThenCut,
    ::testing::Values(
        DecidedCase{"HandheldOverridesNothingChanged", false, ChangeSince::None},
        DecidedCase{"HandheldOverridesPcRecordAdded", false, ChangeSince::OnPc},
        DecidedCase{"HandheldOverridesHandheldRecordEdited", false, ChangeSince::OnHandheld},
        DecidedCase{"RestoreFromPcNothingChanged", true, ChangeSince::None},
        DecidedCase{"RestoreFromPcHandheldRecordEdited", true, ChangeSince::OnHandheld},
        DecidedCase{"RestoreFromPcPcRecordAdded", true, ChangeSince::OnPc}),
    [](const ::testing::TestParamInfo<DecidedCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
