// "Pivane /S" as a timer starts it (no session bus, a runtime folder of its
// own) meets the other programs of the user's folder where they all meet: in
// the program folder. A program that holds the folder and was never told of
// the session keeps the session from the user's databases, named, with a
// status that is not zero; one that stepped aside, or writes only the mail
// tables, lets it run. The mailer's mail lock keeps the mail conduit alone
// from writing, and the rest of the session runs. A profile that holds the
// owner's name twice, letter case aside, is refused naming both. A program
// that keeps Current.mdb write-locked lets the session run to its end, but
// each record it kept out is in the log, no database with one says OK, and
// the status says the session had failures.

#include "PivaneProgram.h"
#include "platform/db/Recordset.h"
#include "platform/instance/FolderLock.h"
#include "sync/host/SessionOutcome.h"
#include "tests/CutShortRestore.h"
#include "tests/FolderHolderProcess.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <ostream>
#include <sqlite3.h>

namespace sessiontest {
namespace {

namespace settings = platform::settings;

const std::string kMailDb = "Email Message Database";
const std::string kSketchDb = "Sketch Database";

class PivaneFolderGateTest : public PivaneProgramTest {
protected:
    void SetUp() override {
        PivaneProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_holderRuntime.isValid());
    }
    void TearDown() override {
        for (auto& holder : m_holders) {
            holder->closeWriteChannel();
            if (!holder->waitForFinished(10000))
                holder->kill();
        }
        PivaneProgramTest::TearDown();
    }

    // Another program that has the user's folder open, started by a timer as
    // Pivane is: a runtime folder of its own and no session bus.
    void holdFolder(const QString& program, const char* use) {
        auto holder = kavritest::startFolderHolder(
            {QStringLiteral("share"), userFolder(), program, QString::fromLatin1(use)},
            m_holderRuntime.path());
        ASSERT_TRUE(holder);
        m_holders.push_back(std::move(holder));
    }

    // Every row of every table of the user's four databases, and the names of
    // the files in the user's folder: what a session that writes nothing
    // leaves as it was.
    QStringList userData() const {
        QStringList lines;
        for (const char* name : {"Current.mdb", "Archive.mdb", "Recycle.mdb", "AppDB.mdb"}) {
            platform::db::Database db = platform::db::openDatabase(userFile(QLatin1String(name)));
            QStringList tables;
            for (platform::db::Recordset t = db.openRecordset(
                     platform::db::RecordsetType::Snapshot,
                     QStringLiteral("select name from sqlite_master where type = 'table' "
                                    "order by name"));
                 !t.isEof(); t.moveNext())
                tables << t.value(0).toString();
            for (const QString& table : tables)
                lines << rowsOf(db, QLatin1String(name) + QLatin1Char(' ') + table,
                                QStringLiteral("select * from \"%1\" order by rowid").arg(table));
        }
        QDirIterator files(userFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList names;
        while (files.hasNext()) {
            const QString name = files.next();
            if (!name.endsWith(QStringLiteral("-wal")) && !name.endsWith(QStringLiteral("-shm")))
                names << name;
        }
        names.sort();
        return lines + names;
    }
    static QStringList rowsOf(platform::db::Database& db, const QString& label,
                              const QString& sql) {
        QStringList lines;
        for (platform::db::Recordset rows =
                 db.openRecordset(platform::db::RecordsetType::Snapshot, sql);
             !rows.isEof(); rows.moveNext()) {
            QStringList values;
            for (int i = 0; i < rows.fieldCount(); ++i)
                values << (rows.isNull(i) ? QStringLiteral("<null>") : rows.value(i).toString());
            lines << label + QStringLiteral(": ") + values.join(QLatin1Char('|'));
        }
        return lines;
    }
    int handheldWrites() const {
        return countCommand("WriteRecord") + countCommand("DeleteRecord");
    }
    QString lastUser() const {
        return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                   QStringLiteral("LastUser"))
            .value_or(QString());
    }

    QTemporaryDir m_holderRuntime;
    std::vector<std::unique_ptr<QProcess>> m_holders;
};

struct HolderCase {
    const char* name;
    const char* use;
    bool runs;
};

void PrintTo(const HolderCase& c, std::ostream* out) {
    *out << c.name;
}

class PivaneFolderHolderTable : public PivaneFolderGateTest,
                                public ::testing::WithParamInterface<HolderCase> {};

TEST_P(PivaneFolderHolderTable, TheSessionRunsOnlyWhenEveryHolderCanBeLeftAlone) {
    const HolderCase& c = GetParam();
    holdFolder(QStringLiteral("Memo"), c.use);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList before = userData();

    const int status = runPivane();

    if (c.runs) {
        EXPECT_EQ(status, 0) << m_stderr.toStdString() << commandLog();
        EXPECT_EQ(lastUser(), QStringLiteral("Ann Lee"));
        EXPECT_TRUE(newestLog(userFolder()).startsWith(QStringLiteral("Pi-Vane  ")));
        return;
    }
    const QString why = QStringLiteral("Memo has this user's files open (%1) and could not step "
                                       "aside; the session does not change them.")
                            .arg(userFolder());
    EXPECT_EQ(status, static_cast<int>(SessionStatus::Unfinished)) << m_stderr.toStdString();
    EXPECT_TRUE(m_stderr.contains(QStringLiteral("Pivane: ") + why)) << m_stderr.toStdString();
    // Nothing of the user's changed, on either side; the log, in the program
    // folder, says why.
    EXPECT_EQ(userData(), before);
    EXPECT_EQ(handheldWrites(), 0) << commandLog();
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_TRUE(
        newestLog(m_programDir.path()).contains(QStringLiteral("Session not finished: ") + why))
        << newestLog(m_programDir.path()).toStdString();
    EXPECT_TRUE(lastUser().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Holders, PivaneFolderHolderTable,
                         ::testing::Values(HolderCase{"NeverTold", "open", false},
                                           HolderCase{"SteppedAside", "aside", true},
                                           HolderCase{"WritesTheMailOnly", "mail", true}),
                         [](const ::testing::TestParamInfo<HolderCase>& info) {
                             return std::string(info.param.name);
                         });

// The mailer has the user's mail: the mail conduit leaves the handheld's and
// the PC's mail as they are, says who has it, and the rest of the session
// runs to its end.
TEST_F(PivaneFolderGateTest, TheMailersLockKeepsOnlyTheMailConduitOut) {
    onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName in "
                           "('EmailMessage', 'Memo')"));
    m_handheld.addDatabase(handheldMailbox());
    sim::SimDatabase memo;
    memo.name = "Memo Database";
    m_handheld.addDatabase(memo);
    const std::vector<sim::SimRecord> mailOnHandheld = m_handheld.database(kMailDb)->records;
    const QStringList mailOnPc = [this] {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        return rowsOf(db, QStringLiteral("mail"),
                      QStringLiteral("select * from EmailMessage order by rowid")) +
               rowsOf(db, QStringLiteral("ids"),
                      QStringLiteral("select * from EMailMessageID order by rowid"));
    }();

    platform::instance::FolderLock mailer(platform::instance::kMailLock,
                                          QStringLiteral("Mailrune"));
    ASSERT_TRUE(mailer.tryTake(userFolder()));
    EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();

    const QString log = newestLog(userFolder());
    EXPECT_TRUE(log.contains(QStringLiteral("Mailrune is exchanging this user's mail; the e-mail "
                                            "messages are left for the next session.")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("EMail Message"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Memo OK"))) << log.toStdString();
    EXPECT_EQ(countCommand("OpenDatabase", kMailDb), 0) << commandLog();
    const std::vector<sim::SimRecord> after = m_handheld.database(kMailDb)->records;
    ASSERT_EQ(after.size(), mailOnHandheld.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].id, mailOnHandheld[i].id);
        EXPECT_EQ(after[i].fields, mailOnHandheld[i].fields);
    }
    platform::db::Database db = platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
    EXPECT_EQ(rowsOf(db, QStringLiteral("mail"),
                     QStringLiteral("select * from EmailMessage order by rowid")) +
                  rowsOf(db, QStringLiteral("ids"),
                         QStringLiteral("select * from EMailMessageID order by rowid")),
              mailOnPc);
    EXPECT_EQ(lastUser(), QStringLiteral("Ann Lee"));
}

// Another program holds a write transaction on Current.mdb through the whole
// session: the new mail and the new sketch of the handheld cannot be stored.
// The session runs to its end; the log names each record with its database,
// its id and why, neither database says OK, and "Pivane /S" ends with the
// status of a session with failures, naming them. Both records stay on the
// handheld, and once the lock is gone the next session stores them and ends
// with 0.
TEST_F(PivaneFolderGateTest, AWriteLockedCurrentDatabaseIsToldRecordByRecordAndInTheStatus) {
    onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName in "
                           "('EmailMessage', 'Sketch')"));
    m_handheld.addDatabase(handheldMailbox());
    m_handheld.addDatabase(handheldSketches());
    ASSERT_TRUE(QDir(userFolder()).mkpath(QStringLiteral("Sketch")));

    // As the programs of the suite leave it: in WAL mode, where a writer
    // keeps no reader out.
    platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(userFile(QStringLiteral("Current.mdb")).toUtf8().constData(), &other,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closeOther(other, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const int locked = runPivane();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);

    EXPECT_EQ(locked, static_cast<int>(SessionStatus::Failures)) << m_stderr.toStdString();
    const QString log = newestLog(userFolder());
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    const struct {
        const char* database; // its log line
        const char* table;
        const char* id;
    } kept[] = {{"EMail Message", "EmailMessage", "1001"}, {"Sketch", "Sketch", "5"}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.database);
        const QString table = QString::fromLatin1(k.table);
        const QString id = QString::fromLatin1(k.id);
        EXPECT_TRUE(lines.contains(QStringLiteral("Record %1 not stored in %2: Current.mdb: in use "
                                                  "by another program")
                                       .arg(id, table)))
            << log.toStdString();
        EXPECT_TRUE(lines.contains(
            QStringLiteral("%1 record %2 not stored on the PC; kept for the next session")
                .arg(table, id)))
            << log.toStdString();
        EXPECT_FALSE(lines.contains(QLatin1String(k.database) + QStringLiteral(" OK")))
            << log.toStdString();
        EXPECT_TRUE(lines.contains(QLatin1String(k.database) + QStringLiteral(" Fail")))
            << log.toStdString();
    }
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Session finished with failures: EMail Message, Sketch failed")))
        << log.toStdString();
    EXPECT_TRUE(m_stderr.contains(
        QStringLiteral("Pivane: Session finished with failures: EMail Message, Sketch failed")))
        << m_stderr.toStdString();
    const std::pair<std::string, quint32> onHandheld[] = {{kMailDb, 1001}, {kSketchDb, 5}};
    for (const auto& [database, id] : onHandheld) {
        const std::optional<sim::SimDatabase> db = m_handheld.database(database);
        ASSERT_TRUE(db);
        EXPECT_TRUE(std::any_of(db->records.begin(), db->records.end(),
                                [id = id](const sim::SimRecord& r) { return r.id == id; }))
            << database << " lost " << id;
    }

    // The lock is gone: the next session carries both records and ends clean.
    m_handheld.clearTranscript();
    EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();
    const QString next = newestLog(userFolder());
    EXPECT_TRUE(next.contains(QStringLiteral("EMail Message OK"))) << next.toStdString();
    EXPECT_TRUE(next.contains(QStringLiteral("Sketch OK"))) << next.toStdString();
    EXPECT_FALSE(next.contains(QStringLiteral("Session "))) << next.toStdString();
    platform::db::Database db = platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
    EXPECT_EQ(rowsOf(db, QStringLiteral("ids"),
                     QStringLiteral("select RecordID from EmailMessage where RecordID = 1001 union "
                                    "all select RecordID from Sketch where RecordID = 5"))
                  .size(),
              2);
}

// A restore of the user that a kill cut short is finished as the session
// comes in, and told once in the session's log and on standard error, where
// the person who started it or the timer's mail finds it: no box, for the
// handheld waits on the line meanwhile. The session then runs as ever.
TEST_F(PivaneFolderGateTest, ACutShortRestoreIsToldInTheLogAndOnStandardError) {
    kavritest::cutShortRestore(m_programDir.path(), QStringLiteral("3"), QStringLiteral("Ann Lee"));
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(runPivane(), 0) << m_stderr.toStdString() << commandLog();

    const QString told = kavritest::finishedRestoreText(m_programDir.path(), QStringLiteral("3"));
    const QStringList lines = newestLog(userFolder()).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.count(told), 1) << newestLog(userFolder()).toStdString();
    EXPECT_EQ(m_stderr.count(QStringLiteral("that was cut short")), 1) << m_stderr.toStdString();
    EXPECT_TRUE(m_stderr.contains(QStringLiteral("Pivane: ") + told)) << m_stderr.toStdString();
    EXPECT_FALSE(platform::instance::restoreUnfinished(m_programDir.path(), QStringLiteral("3")));
    EXPECT_TRUE(QFileInfo::exists(m_dataHome.filePath(QStringLiteral("Trash/files/3.restoring"))));
    EXPECT_EQ(lastUser(), QStringLiteral("Ann Lee"));
}

// A profile that holds the owner's name twice, letter case aside: neither
// user's databases are touched, and the refusal names both.
TEST_F(PivaneFolderGateTest, AProfileHoldingTheNameTwiceIsRefused) {
    platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
        .execute(QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                                "values ('ann lee', '4\\', 'ann', 'lee')"));
    const QStringList before = userData();

    EXPECT_EQ(runPivane(), static_cast<int>(SessionStatus::DatabaseNotOpened))
        << m_stderr.toStdString();
    EXPECT_TRUE(m_stderr.contains(QStringLiteral("\"Ann Lee\", \"ann lee\"")))
        << m_stderr.toStdString();
    EXPECT_EQ(userData(), before);
    EXPECT_EQ(handheldWrites(), 0) << commandLog();
    EXPECT_FALSE(QFile::exists(programFile(QStringLiteral("4"))));
    EXPECT_TRUE(lastUser().isEmpty());
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
