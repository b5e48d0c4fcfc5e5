// A session cut short after it decided how the two sides meet: the next
// session asks the question again, saying what was decided and when, and
// until somebody answers it nothing of either side is deleted, overwritten
// or brought back. First the handheld was reset after a good session; the
// session that finds it so gives it its station back (the desktop then
// overrides the handheld) and is cut right after, by a handheld that falls
// silent or by a kill. Then the user answers the reset question either way,
// the session is cut, and a record changes on one side in a way no date
// tells. Last, "Pivane /S" meets a question nobody is there to answer.

#include "PivaneProgram.h"
#include "sync/conduits/Phonebook.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionPrompts.h"
#include "sync/records/RecordRows.h"

#include <QThread>
#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <set>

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

    // The last "Pivane /S" ended on a question nobody could answer, said once
    // on standard error and once in the session's log: the restore question,
    // `preface` before it.
    void expectTheQuestionWaits(int status, const QString& preface) const {
        EXPECT_EQ(status, static_cast<int>(SessionStatus::Unfinished)) << m_stderr.toStdString();
        const QString line = QStringLiteral("Session not finished: the question \"") + preface +
                             kRestoreQuestion +
                             QStringLiteral("\" waits for an answer; run Pivane with its window "
                                            "shown to answer it");
        EXPECT_EQ(m_stderr.count(QStringLiteral("Session not finished")), 1)
            << m_stderr.toStdString();
        EXPECT_EQ(m_stderr.count(QStringLiteral("Pivane: ") + line), 1) << m_stderr.toStdString();
        const QString log = newestLog(userFolder());
        EXPECT_EQ(log.count(QStringLiteral("Session not finished")), 1) << log.toStdString();
        EXPECT_EQ(log.count(line), 1) << log.toStdString();
    }

    // When the kept decision was made; invalid when none is kept.
    QDateTime keptTime() const {
        platform::db::Database appDb =
            platform::db::openDatabase(userFile(QStringLiteral("AppDB.mdb")));
        const platform::db::Recordset rows =
            appDb.openRecordset(platform::db::RecordsetType::Snapshot,
                                QStringLiteral("select DecisionDate from SessionDecision"));
        return rows.isEof() ? QDateTime() : rows.value(0).toDateTime();
    }
    // What the question asked again says before it: what was decided, which
    // answer repeats it, and what the other one does. `answerReplaced`: the
    // restore was the station check's, in place of the answer No, then OK.
    static QString decidedPreface(const QDateTime& decided, bool restoreFromPc,
                                  bool answerReplaced = false) {
        const QString when = decided.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QString what =
            answerReplaced
                ? QStringLiteral("In an unfinished session on %1, the answer No, then OK (%2) was "
                                 "replaced by the station check: the PDA showed no station, it "
                                 "had lost its memory, so %3.")
                      .arg(when, kToPc, kToPda)
                : QStringLiteral("An unfinished session decided on %1: %2.")
                      .arg(when, restoreFromPc ? kToPda : kToPc);
        return QStringLiteral("%1 %2 ").arg(
            what, restoreFromPc
                      ? QStringLiteral("Yes, the default, repeats it; No, then OK, does the "
                                       "opposite: ") +
                            kToPc + QLatin1Char('.')
                      : QStringLiteral("No, then OK, repeats it; Yes, the default, does the "
                                       "opposite: ") +
                            kToPda + QLatin1Char('.'));
    }

    static inline const QString kToPda = QStringLiteral("all records from PC will transfer to PDA");
    static inline const QString kToPc = QStringLiteral("all records from PDA will transfer to PC");

    static inline const QString kRestoreQuestion =
        QStringLiteral("PDA has been reset or last synchronization was failed, do you want to "
                       "restore the data from PC?");
};

struct CutCase {
    const char* name;
    void (SessionCutTest::*cut)();
    // What the handheld tells the next session: a handheld that does not
    // count a cut session as failed says it is in its normal state.
    sim::PdaState nextState;
    // The user's SyncID was lost on the PC too: the cut session asks how the
    // sides meet, the user lets the handheld override the PC (No, then OK),
    // and the station check restores the handheld from the PC instead.
    bool answeredNoThenOk = false;
};

class SessionCutTable : public SessionCutTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(SessionCutTable, TheNextSessionAsksAgainAndKeepsThePcRecords) {
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    ASSERT_EQ(rowsOnHandheld(), each(true)) << newestLog(userFolder()).toStdString();

    resetHandheld();
    if (HasFatalFailure())
        return;
    const bool answered = GetParam().answeredNoThenOk;
    if (answered) {
        platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
            .execute(QStringLiteral("update UserData set SyncID = ''"));
        m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId), platform::ui::Button::No);
        m_prompter.expect(QString::fromLatin1(CClearPcDlg::kId), platform::ui::Button::Ok);
    }
    (this->*GetParam().cut)();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(rowsOnHandheld(), each(false));
    // The session's log says what became of the answer.
    if (answered) {
        EXPECT_EQ(m_log.count(QStringLiteral("The answer No, then OK (") + kToPc +
                              QStringLiteral(") is replaced by the station check: the PDA shows "
                                             "no station, it lost its memory, so ") +
                              kToPda + QLatin1Char('.')),
                  1)
            << m_log.toStdString();
    }

    // Nobody there to answer: nothing of either side changes. The handheld
    // is held in the state the case gives it, for one that does not count a
    // cut session as failed says it is normal through the unanswered session
    // too, which never closes.
    m_handheld.holdState(GetParam().nextState);
    m_handheld.clearTranscript();
    const QDateTime decided = keptTime();
    ASSERT_TRUE(decided.isValid());
    expectTheQuestionWaits(runPivane(), decidedPreface(decided, true, answered));
    EXPECT_EQ(keptTime(), decided);
    EXPECT_EQ(rowsIn("Current.mdb"), each(true));
    EXPECT_EQ(rowsIn("Recycle.mdb"), each(false));
    EXPECT_EQ(rowsOnHandheld(), each(false)) << commandLog();

    // Answered: the handheld is restored from the PC. The log calls it
    // reset only where it says so itself.
    m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId), platform::ui::Button::Yes);
    runSessionHere(false);
    if (HasFatalFailure())
        return;
    const bool reset = GetParam().nextState == sim::PdaState::Reset;
    EXPECT_EQ(m_log.contains(QStringLiteral("PDA has been reset, ") + kToPda), reset)
        << m_log.toStdString();
    EXPECT_EQ(m_log.contains(QStringLiteral("As answered, ") + kToPda), !reset)
        << m_log.toStdString();
    EXPECT_EQ(rowsIn("Current.mdb"), each(true)) << m_log.toStdString();
    EXPECT_EQ(rowsIn("Recycle.mdb"), each(false)) << m_log.toStdString();
    EXPECT_EQ(rowsOnHandheld(), each(true)) << m_log.toStdString() << commandLog();

    // Carried out once: the session after it, weeks later, is an ordinary
    // one (the hold let go: the handheld says so once that session closed).
    m_handheld.setState(sim::PdaState::Normal);
    m_handheld.clearTranscript();
    letDaysPass(20);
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
                              sim::PdaState::Normal},
                      CutCase{"AnsweredNoThenOkThenUnplugged",
                              &SessionCutTest::runSessionSilencedAfterTheStationCheck,
                              sim::PdaState::Normal, true}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// The handheld says it was reset or its last session failed, with its data
// and its station, and the user's SyncID was lost on the PC (a profile back
// from before the pairing): the session asks how the two sides meet, and is
// cut right after the answer. Before the next session a phone book entry
// changes on one side in a way its date does not tell: the PC's clock or
// zone moved back, the handheld lost its clock. The next session is first
// "Pivane /S", where nobody answers, then one where the answer is given.
struct DecidedCase {
    const char* name;
    bool restoreFromPc; // dialog 176's Yes; else its No and 179's OK
    void (*since)(class DecidedThenCut& t, const QDateTime& decided);
    // The file the PC moved the entry into after the cut, or null.
    const char* putAwayIn = nullptr;
};

void PrintTo(const DecidedCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr qint32 kEntry = 1001; // on both sides since the first session
constexpr qint32 kAdded = 1002; // added on the PC after the cut

class DecidedThenCut : public SessionCutTest, public ::testing::WithParamInterface<DecidedCase> {
public:
    void addOnPc(const QDateTime& modified) {
        platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
            .execute(QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, "
                                    "Name1st, Name2nd) values (?, ?, 0, 'Cy', 'Doe')"),
                     {kAdded, modified});
    }
    // The entry's first name edited on the handheld, dated `packedDate`.
    void editOnHandheld(quint32 packedDate) {
        sim::SimDatabase phonebook = *m_handheld.database("Phonebook Database");
        sim::SimRecord* record = phonebook.find(static_cast<quint32>(kEntry));
        ASSERT_NE(record, nullptr);
        const QByteArray name = TextToPda(u"Bobby");
        record->fields.at(0) = sim::Bytes(name.begin(), name.end());
        record->date = packedDate;
        m_handheld.addDatabase(phonebook);
    }
    // The entry moved out of Current.mdb into `file`, as deleting (Recycle.mdb)
    // or archiving (Archive.mdb) it on the PC does.
    void moveOnPc(const char* file) {
        platform::db::Database current =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        current.execute(QStringLiteral("attach database ? as moved"),
                        {userFile(QString::fromLatin1(file))});
        current.execute(QStringLiteral("insert into moved.Phonebook select * from "
                                       "main.Phonebook where RecordID = ?"),
                        {kEntry});
        current.execute(QStringLiteral("delete from main.Phonebook where RecordID = ?"), {kEntry});
        current.execute(QStringLiteral("detach database moved"));
    }

    sim::SimDatabase handheldPhonebook() const {
        return m_handheld.database("Phonebook Database").value_or(sim::SimDatabase{});
    }
    // Every phone book row of the PC's three files and of the handheld, as
    // text: what a session that touched nothing leaves as it was.
    std::string phonebooks() const {
        QString out;
        for (const char* file : {"Current.mdb", "Archive.mdb", "Recycle.mdb"}) {
            platform::db::Database db =
                platform::db::openDatabase(userFile(QString::fromLatin1(file)));
            for (platform::db::Recordset rows =
                     db.openRecordset(platform::db::RecordsetType::Snapshot,
                                      QStringLiteral("select * from Phonebook order by RecordID"));
                 !rows.isEof(); rows.moveNext()) {
                out += QString::fromLatin1(file);
                for (int i = 0; i < rows.fieldCount(); ++i)
                    out += QLatin1Char('|') + rows.value(i).toString();
                out += QLatin1Char('\n');
            }
        }
        for (const sim::SimRecord& record : handheldPhonebook().records) {
            out += QStringLiteral("PDA|%1|%2").arg(record.id).arg(record.date);
            for (const sim::Bytes& field : record.fields)
                out += QLatin1Char('|') +
                       QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(field.data()),
                                                      static_cast<qsizetype>(field.size()))
                                               .toHex());
            out += QLatin1Char('\n');
        }
        return out.toStdString();
    }
    // The PC files that hold a phone book row of `id`.
    std::set<std::string> filesHolding(qint32 id) const {
        std::set<std::string> files;
        for (const char* file : {"Current.mdb", "Archive.mdb", "Recycle.mdb"}) {
            platform::db::Database db =
                platform::db::openDatabase(userFile(QString::fromLatin1(file)));
            if (!db.openRecordset(platform::db::RecordsetType::Snapshot,
                                  QStringLiteral("select 1 from Phonebook where RecordID = ?"),
                                  {id})
                     .isEof())
                files.insert(file);
        }
        return files;
    }
    // The phone book's ids in Current.mdb and on the handheld, and the
    // entry's first name on each side (empty where it is not).
    std::set<qint32> idsOnPc() const {
        std::set<qint32> ids;
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        for (platform::db::Recordset rows =
                 db.openRecordset(platform::db::RecordsetType::Snapshot,
                                  QStringLiteral("select RecordID from Phonebook"));
             !rows.isEof(); rows.moveNext())
            ids.insert(rows.value(0).toInt());
        return ids;
    }
    std::set<qint32> idsOnHandheld() const {
        std::set<qint32> ids;
        for (const sim::SimRecord& record : handheldPhonebook().records)
            if (record.id < sim::kFirstCategoryId)
                ids.insert(static_cast<qint32>(record.id));
        return ids;
    }
    QString nameOnPc() const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        const platform::db::Recordset rows = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select Name1st from Phonebook where RecordID = ?"), {kEntry});
        return rows.isEof() ? QString() : rows.value(0).toString();
    }
    QString nameOnHandheld() const {
        const sim::SimDatabase phonebook = handheldPhonebook();
        const sim::SimRecord* record = phonebook.find(static_cast<quint32>(kEntry));
        if (!record || record->fields.empty())
            return {};
        const sim::Bytes& field = record->fields.front();
        return TextFromPda(QByteArray(reinterpret_cast<const char*>(field.data()),
                                      static_cast<qsizetype>(field.size())));
    }
};

const DecidedCase kDecidedCases[] = {
    // Added after the cut, dated an hour before it.
    {"PcEntryDatedBeforeTheCut", false,
     [](DecidedThenCut& t, const QDateTime& decided) { t.addOnPc(decided.addSecs(-3600)); }},
    // Edited on a handheld that has no clock: no date at all.
    {"HandheldEditUndated", false,
     [](DecidedThenCut& t, const QDateTime&) { t.editOnHandheld(0); }},
    // Edited on a handheld whose clock is behind the PC's.
    {"HandheldEditDatedBehind", false,
     [](DecidedThenCut& t, const QDateTime& decided) {
         t.editOnHandheld(PackPdaDateTime(OleDateToPdaDateTime(decided.addSecs(-3600))));
     }},
    {"PcDeletion", false, [](DecidedThenCut& t, const QDateTime&) { t.moveOnPc("Recycle.mdb"); },
     "Recycle.mdb"},
    {"PcArchive", false, [](DecidedThenCut& t, const QDateTime&) { t.moveOnPc("Archive.mdb"); },
     "Archive.mdb"},
};

std::vector<DecidedCase> bothDirections() {
    std::vector<DecidedCase> cases;
    for (bool restore : {true, false}) {
        for (DecidedCase c : kDecidedCases) {
            c.restoreFromPc = restore;
            cases.push_back(c);
        }
    }
    return cases;
}

TEST_P(DecidedThenCut, IsAskedAgainAndTouchesNothingUntilAnswered) {
    const DecidedCase& c = GetParam();
    // The mailbox's folder counters, which every handheld keeps.
    ASSERT_TRUE(m_handheld.addRecord(
        "Email Message Database",
        mailboxRecord(0x80001001, 0, std::vector<QByteArray>(4, QByteArray(4, 0)))));
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
        .execute(QStringLiteral("update UserData set SyncID = ''"));
    m_handheld.setState(sim::PdaState::Reset);
    const auto answer = [this, &c] {
        m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId),
                          c.restoreFromPc ? platform::ui::Button::Yes : platform::ui::Button::No);
        if (!c.restoreFromPc)
            m_prompter.expect(QString::fromLatin1(CClearPcDlg::kId), platform::ui::Button::Ok);
    };
    answer();
    runSessionSilencedAfterTheStationCheck();
    if (HasFatalFailure())
        return;
    const QDateTime decided = keptTime();
    ASSERT_TRUE(decided.isValid());
    c.since(*this, decided);
    if (HasFatalFailure())
        return;
    const std::string before = phonebooks();

    // Nobody answers: asked again, saying what was decided and when, and
    // neither side is touched; the decision stays.
    m_handheld.clearTranscript();
    expectTheQuestionWaits(runPivane(), decidedPreface(decided, c.restoreFromPc));
    EXPECT_EQ(phonebooks(), before) << commandLog();
    EXPECT_EQ(keptTime(), decided);

    // Answered as before: the sides meet as answered, and the decision,
    // carried out, is dropped. The winning side loses nothing and its
    // version of the entry stands on both; a restore from the PC keeps, as
    // after any reset, what only the handheld has.
    const std::set<qint32> winnerIds = c.restoreFromPc ? idsOnPc() : idsOnHandheld();
    const QString winnerName = c.restoreFromPc ? nameOnPc() : nameOnHandheld();
    answer();
    runSessionHere(false);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(keptTime().isValid()) << m_log.toStdString();
    const std::set<qint32> onPc = idsOnPc();
    EXPECT_EQ(onPc, idsOnHandheld()) << m_log.toStdString() << commandLog();
    EXPECT_TRUE(std::includes(onPc.begin(), onPc.end(), winnerIds.begin(), winnerIds.end()))
        << m_log.toStdString();
    if (!c.restoreFromPc) {
        EXPECT_EQ(onPc, winnerIds) << m_log.toStdString();
    }
    EXPECT_EQ(nameOnPc(), nameOnHandheld()) << m_log.toStdString();
    if (!winnerName.isEmpty()) {
        EXPECT_EQ(nameOnPc(), winnerName) << m_log.toStdString();
    }
    // Each record stands in one PC file: the entry the PC put away stays
    // there when the PC's side wins, and comes back into Current.mdb alone
    // when the handheld's does.
    for (const qint32 id : {kEntry, kAdded}) {
        EXPECT_LE(filesHolding(id).size(), 1u) << id;
    }
    if (c.putAwayIn) {
        EXPECT_EQ(filesHolding(kEntry),
                  std::set<std::string>{c.restoreFromPc ? c.putAwayIn : "Current.mdb"})
            << m_log.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DecidedThenCut, ::testing::ValuesIn(bothDirections()),
                         [](const ::testing::TestParamInfo<DecidedCase>& info) {
                             return std::string(info.param.restoreFromPc ? "RestoreFromPc"
                                                                         : "HandheldOverrides") +
                                    info.param.name;
                         });

// "Pivane /S" after a good session meets a question that ends the session
// when nobody answers it: which one waits, and that Pivane run with its
// window answers it, is said once on standard error and once in the log,
// and neither side changes.
struct WaitingCase {
    const char* name;
    std::function<void(SessionCutTest&)> arrange;
    // What the question says before its own text.
    std::function<QString(const SessionCutTest&)> preface;
};

void PrintTo(const WaitingCase& c, std::ostream* os) {
    *os << c.name;
}

const QDateTime kDecidedEarlier = QDateTime(QDate(2026, 6, 1), QTime(9, 30));

// A decision kept by a session before, as the user's AppDB.mdb holds it.
void keepDecision(SessionCutTest& t, int direction) {
    t.onAppDb(QStringLiteral("insert into SessionDecision (Direction, Restore, ResetAccepted, "
                             "DecisionDate) values (?, 0, 0, ?)"),
              {direction, kDecidedEarlier});
}

class QuestionNobodyAnswers : public SessionCutTest,
                              public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(QuestionNobodyAnswers, EndsTheRunSayingWhichQuestionWaits) {
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    GetParam().arrange(*this);

    expectTheQuestionWaits(runPivane(), GetParam().preface(*this));
    EXPECT_EQ(rowsIn("Current.mdb"), each(true));
    EXPECT_EQ(rowsIn("Recycle.mdb"), each(false));
    EXPECT_EQ(rowsOnHandheld(), each(true)) << commandLog();
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuestionNobodyAnswers,
    ::testing::Values(
        WaitingCase{"AKeptDecision", [](SessionCutTest& t) { keepDecision(t, 2); },
                    [](const SessionCutTest&) {
                        return SessionCutTest::decidedPreface(kDecidedEarlier, false);
                    }},
        WaitingCase{"ADamagedDecision", [](SessionCutTest& t) { keepDecision(t, 9); },
                    [](const SessionCutTest& t) {
                        return QStringLiteral("What an unfinished session decided cannot be read "
                                              "from %1: direction 9 is none the session knows. ")
                            .arg(QDir::toNativeSeparators(t.userFile(QStringLiteral("AppDB.mdb"))));
                    }},
        // The user's SyncID was lost on the PC (a profile from before the
        // pairing) and the handheld says its last session failed.
        WaitingCase{"AResetHandheld",
                    [](SessionCutTest& t) {
                        platform::db::openDatabase(t.programFile(QStringLiteral("Profile.mdb")))
                            .execute(QStringLiteral("update UserData set SyncID = ''"));
                        t.m_handheld.setState(sim::PdaState::Reset);
                    },
                    [](const SessionCutTest&) { return QString(); }}),
    [](const ::testing::TestParamInfo<WaitingCase>& info) { return std::string(info.param.name); });

// Whether a PC entry of an id is the handheld's record or another entry.
enum class Holds { Same, Other };

constexpr qint32 kNewId = 1005;

// The phone books of either side by id, as first names.
class PhonebookSides : public SessionCutTest {
protected:
    std::map<qint32, QString> phonebookIn(const QString& file) const {
        std::map<qint32, QString> out;
        platform::db::Database db = platform::db::openDatabase(userFile(file));
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select RecordID, Name1st from Phonebook where RecordID >= 0"));
             !rows.isEof(); rows.moveNext())
            out[rows.value(0).toInt()] = rows.value(1).toString();
        return out;
    }
    std::map<qint32, QString> phonebookOnHandheld() const {
        std::map<qint32, QString> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database("Phonebook Database");
        for (const sim::SimRecord& record : db ? db->records : std::vector<sim::SimRecord>{}) {
            if (record.id >= sim::kFirstCategoryId || record.fields.empty())
                continue;
            const sim::Bytes& field = record.fields.front();
            out[static_cast<qint32>(record.id)] = TextFromPda(QByteArray(
                reinterpret_cast<const char*>(field.data()), static_cast<qsizetype>(field.size())));
        }
        return out;
    }
    // The ids under which a first name stands.
    static std::set<qint32> idsOf(const std::map<qint32, QString>& book, const char* name) {
        std::set<qint32> ids;
        for (const auto& [id, first] : book)
            if (first == QLatin1String(name))
                ids.insert(id);
        return ids;
    }

    // "Cy", an entry only the PC holds.
    void cyOnlyOnThePc() {
        platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
            .execute(QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, "
                                    "Name1st, Name2nd) values (1002, ?, 0, 'Cy', 'Doe')"),
                     {QDateTime::currentDateTime().addDays(-1)});
    }
    // The handheld says its last session failed, the user was never paired
    // with it, and the user lets the handheld override the PC (No, then OK).
    void overrideByTheHandheld() {
        platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
            .execute(QStringLiteral("update UserData set SyncID = ''"));
        m_handheld.setState(sim::PdaState::Reset);
        answerNoThenOk();
    }
    void answerNoThenOk() {
        m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId), platform::ui::Button::No);
        m_prompter.expect(QString::fromLatin1(CClearPcDlg::kId), platform::ui::Button::Ok);
        runSessionHere(false);
    }

    // "Newcomer", made on the handheld as 1005, and the PC's entry of the id
    // in `file`: the same record, as the phone book's packer would send it
    // (dated and filed anew), or "Oldie", an older, other one.
    void newcomerOver(const QString& file, Holds pc) {
        platform::db::Database pcFile = platform::db::openDatabase(userFile(file));
        pcFile.execute(QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, "
                                      "Name1st, Name2nd, Tel) values (?, ?, 2, ?, 'Doe', '555 "
                                      "0100')"),
                       {kNewId, QDateTime::currentDateTime().addDays(-40),
                        pc == Holds::Same ? QStringLiteral("Newcomer") : QStringLiteral("Oldie")});
        QVariantMap row = rowValues(pcFile.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select * from Phonebook where RecordID = ?"), {kNewId}));
        pcFile.close();
        row[QStringLiteral("Name1st")] = QStringLiteral("Newcomer");
        sim::SimRecord newcomer;
        newcomer.id = kNewId;
        newcomer.date = PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime()));
        for (const QByteArray& field : PhonebookFieldsFromRow(row))
            newcomer.fields.emplace_back(field.begin(), field.end());
        ASSERT_TRUE(m_handheld.addRecord("Phonebook Database", newcomer));
    }
};

// A paired handheld loses its memory, and before its next session its owner
// makes "Newcomer" on it, which takes an id the PC holds in one of its
// files. The session restores the handheld from the PC without a question.
// Neither entry is lost, overwritten or deleted in the other's place: another
// entry takes an id of the PC's own on both sides, and the PC's keeps its id
// and its file. The PC's own record is known as such.
struct LostMemoryCase {
    const char* name;
    const char* file; // where the PC holds its entry of the id
    Holds pc;
};

void PrintTo(const LostMemoryCase& c, std::ostream* os) {
    *os << c.name;
}

class LostMemoryTable : public PhonebookSides,
                        public ::testing::WithParamInterface<LostMemoryCase> {};

TEST_P(LostMemoryTable, TheRestoreLosesNeitherEntry) {
    const LostMemoryCase& c = GetParam();
    const QString file = QString::fromLatin1(c.file);
    const bool inCurrent = file == QLatin1String("Current.mdb");
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    resetHandheld();
    if (HasFatalFailure())
        return;
    newcomerOver(file, c.pc);
    if (HasFatalFailure())
        return;

    // The restore, then an ordinary session weeks later, which finds both
    // sides as the restore left them.
    for (const char* session : {"the restore", "the next session"}) {
        SCOPED_TRACE(session);
        ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
        const QString log = newestLog(userFolder());
        EXPECT_TRUE(log.contains(QStringLiteral("Phonebook OK"))) << log.toStdString();
        const auto current = phonebookIn(QStringLiteral("Current.mdb"));
        const auto handheld = phonebookOnHandheld();
        const auto held = phonebookIn(file);
        // The kept entries of the PC are back on the handheld.
        EXPECT_EQ(idsOf(handheld, "Bob"), std::set<qint32>{kKeptRows[0].id}) << commandLog();
        if (c.pc == Holds::Same && inCurrent) {
            // The PC's own record stays where the PC keeps it.
            EXPECT_EQ(idsOf(held, "Newcomer"), std::set<qint32>{kNewId}) << log.toStdString();
            EXPECT_EQ(idsOf(handheld, "Newcomer"), std::set<qint32>{kNewId}) << commandLog();
        } else {
            // Newcomer under an id of the PC's own, in Current.mdb and on the
            // handheld: made since, it is not the PC's put-away copy, even
            // where it was typed in again exactly as that.
            const std::set<qint32> newcomerIds = idsOf(current, "Newcomer");
            ASSERT_EQ(newcomerIds.size(), 1u) << log.toStdString() << commandLog();
            EXPECT_GE(static_cast<quint32>(*newcomerIds.begin()), 0x60000000u);
            EXPECT_EQ(idsOf(handheld, "Newcomer"), newcomerIds) << commandLog();
            // The PC's entry of the id keeps its id and its file; the one of
            // Current.mdb is on the handheld again.
            const char* pcs = c.pc == Holds::Same ? "Newcomer" : "Oldie";
            EXPECT_TRUE(idsOf(held, pcs).count(kNewId)) << log.toStdString();
            if (c.pc == Holds::Other) {
                EXPECT_EQ(idsOf(handheld, "Oldie"),
                          inCurrent ? std::set<qint32>{kNewId} : std::set<qint32>{});
            }
        }
        letDaysPass(20);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostMemoryTable,
    ::testing::Values(LostMemoryCase{"OtherInCurrent", "Current.mdb", Holds::Other},
                      LostMemoryCase{"OtherInArchive", "Archive.mdb", Holds::Other},
                      LostMemoryCase{"OtherInRecycle", "Recycle.mdb", Holds::Other},
                      LostMemoryCase{"SameInCurrent", "Current.mdb", Holds::Same},
                      LostMemoryCase{"SameInArchive", "Archive.mdb", Holds::Same},
                      LostMemoryCase{"SameInRecycle", "Recycle.mdb", Holds::Same}),
    [](const ::testing::TestParamInfo<LostMemoryCase>& info) {
        return std::string(info.param.name);
    });

// The same restore cut short once the handheld has its station back: the
// next session, answered as before, still knows the handheld lost its
// memory, and Newcomer is not written over by the PC's older entry.
TEST_F(PhonebookSides, ARestoreCutShortAndAnsweredAgainLosesNeitherEntry) {
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    resetHandheld();
    if (HasFatalFailure())
        return;
    newcomerOver(QStringLiteral("Current.mdb"), Holds::Other);
    if (HasFatalFailure())
        return;
    runSessionSilencedAfterTheStationCheck();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(keptTime().isValid());

    m_prompter.expect(QString::fromLatin1(CRestoreFromPcDlg::kId), platform::ui::Button::Yes);
    runSessionHere(false);
    if (HasFatalFailure())
        return;
    const auto bothSidesHoldBoth = [this] {
        const auto current = phonebookIn(QStringLiteral("Current.mdb"));
        const auto handheld = phonebookOnHandheld();
        EXPECT_EQ(idsOf(current, "Oldie"), std::set<qint32>{kNewId}) << m_log.toStdString();
        EXPECT_EQ(idsOf(handheld, "Oldie"), std::set<qint32>{kNewId}) << commandLog();
        const std::set<qint32> newcomerIds = idsOf(current, "Newcomer");
        ASSERT_EQ(newcomerIds.size(), 1u) << m_log.toStdString();
        EXPECT_NE(*newcomerIds.begin(), kNewId);
        EXPECT_EQ(idsOf(handheld, "Newcomer"), newcomerIds) << commandLog();
    };
    bothSidesHoldBoth();
    // And an ordinary session weeks later finds both sides as they were.
    EXPECT_EQ(m_handheld.state(), sim::PdaState::Normal);
    letDaysPass(20);
    runSessionHere(false);
    if (HasFatalFailure())
        return;
    bothSidesHoldBoth();
}

// The handheld says its last session failed, the user was never paired with
// it, and is asked how the sides meet: the handheld overrides the PC (No,
// then OK). What only the PC held goes to Recycle.mdb and is counted in the
// log. An entry the PC archived under the id of the handheld's "Newcomer"
// goes only where it is the same record; another stays beside Newcomer, and
// the log says so.
class HandheldOverriding : public PhonebookSides, public ::testing::WithParamInterface<Holds> {};

TEST_P(HandheldOverriding, LosesNoPcEntry) {
    const Holds pc = GetParam();
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    cyOnlyOnThePc();
    newcomerOver(QStringLiteral("Archive.mdb"), pc);
    if (HasFatalFailure())
        return;
    overrideByTheHandheld();
    if (HasFatalFailure())
        return;

    const QString log = newestLog(userFolder());
    EXPECT_TRUE(log.contains(QStringLiteral("Phonebook OK"))) << log.toStdString();
    EXPECT_EQ(idsOf(phonebookIn(QStringLiteral("Recycle.mdb")), "Cy"), std::set<qint32>{1002});
    EXPECT_TRUE(idsOf(phonebookIn(QStringLiteral("Current.mdb")), "Cy").empty());
    EXPECT_FALSE(log.contains(QStringLiteral("Phonebook Sync To PC: 0"))) << log.toStdString();
    EXPECT_EQ(idsOf(phonebookIn(QStringLiteral("Current.mdb")), "Newcomer"),
              std::set<qint32>{kNewId});
    EXPECT_EQ(idsOf(phonebookOnHandheld(), "Newcomer"), std::set<qint32>{kNewId});
    const auto archive = phonebookIn(QStringLiteral("Archive.mdb"));
    const QString said =
        QStringLiteral("Phonebook record 1005 \"Newcomer Doe\" is kept in Current.mdb beside "
                       "another entry of the same id in Archive.mdb (record 1005 \"Oldie Doe\")");
    if (pc == Holds::Same) {
        EXPECT_TRUE(archive.empty());
        EXPECT_FALSE(log.contains(said));
    } else {
        EXPECT_EQ(idsOf(archive, "Oldie"), std::set<qint32>{kNewId});
        EXPECT_EQ(log.count(said), 1) << log.toStdString();
    }
}

// The same overriding with an older Recycle.mdb that lacks the phone book's
// table: "Cy", which only the PC holds, cannot go there and stays in
// Current.mdb. The session counts as failed and keeps its decision, so the
// next one asks again instead of taking Cy for an entry the handheld
// deleted; once Recycle.mdb can take it, the answer moves it there.
TEST_F(PhonebookSides, WhatCannotGoToRecycleStaysWithTheDecisionThatMovesIt) {
    ASSERT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    cyOnlyOnThePc();
    platform::db::openDatabase(userFile(QStringLiteral("Recycle.mdb")))
        .execute(QStringLiteral("drop table Phonebook"));
    // The mailbox's counters, without which the handheld cannot override it.
    ASSERT_TRUE(m_handheld.addRecord(
        "Email Message Database",
        mailboxRecord(0x80001001, 0, std::vector<QByteArray>(4, QByteArray(4, 0)))));
    overrideByTheHandheld();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(g_sessionOutcome.status, SessionStatus::Failures) << m_log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("Phonebook record 1002 not moved to Recycle.mdb")))
        << m_log.toStdString();
    EXPECT_EQ(idsOf(phonebookIn(QStringLiteral("Current.mdb")), "Cy"), std::set<qint32>{1002});
    EXPECT_TRUE(keptTime().isValid());

    // Recycle.mdb whole again, as the template makes it.
    ASSERT_TRUE(QFile::remove(userFile(QStringLiteral("Recycle.mdb"))));
    ASSERT_TRUE(platform::files::copyFile(templateFolder() + QStringLiteral("/db.emp"),
                                          userFile(QStringLiteral("Recycle.mdb"))));
    answerNoThenOk();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(g_sessionOutcome.status, SessionStatus::Completed) << m_log.toStdString();
    EXPECT_EQ(idsOf(phonebookIn(QStringLiteral("Recycle.mdb")), "Cy"), std::set<qint32>{1002});
    EXPECT_TRUE(idsOf(phonebookIn(QStringLiteral("Current.mdb")), "Cy").empty());
    EXPECT_FALSE(keptTime().isValid());
}

INSTANTIATE_TEST_SUITE_P(Table, HandheldOverriding, ::testing::Values(Holds::Same, Holds::Other),
                         [](const ::testing::TestParamInfo<Holds>& info) {
                             return std::string(info.param == Holds::Same ? "SameArchived"
                                                                          : "OtherArchived");
                         });

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
