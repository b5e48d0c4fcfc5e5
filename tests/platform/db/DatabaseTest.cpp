#include "platform/db/Database.h"

#include "DbTestSupport.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/db/Workspace.h"
#include "tests/FullDiskVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace platform::db;
using platform::db::test::rowsOf;

namespace {

ErrorCode openError(const QString& path) {
    try {
        Database db;
        db.open(path);
    } catch (const DbError& e) {
        return e.code();
    }
    return ErrorCode::ReservedError;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(DatabaseOpen, TellsMissingFromNotADatabaseFromOtherFailures) {
    test::TempFolder folder;
    const QString missing = folder.file(QStringLiteral("Current.mdb"));
    const QString text = folder.file(QStringLiteral("notes.mdb"));
    const QString empty = folder.file(QStringLiteral("empty.mdb"));
    writeFile(text, QByteArray("Standard Jet DB, or so it says\n").repeated(200));
    writeFile(empty, QByteArray());

    EXPECT_EQ(openError(missing), ErrorCode::FileNotFound);
    EXPECT_EQ(openError(folder.file(QStringLiteral("no/such/folder/AppDB.mdb"))),
              ErrorCode::FileNotFound);
    EXPECT_EQ(openError(text), ErrorCode::UnrecognizedFormat);
    EXPECT_EQ(openError(empty), ErrorCode::UnrecognizedFormat);
    EXPECT_EQ(openError(folder.path()), ErrorCode::CannotOpen);
    // Opening never makes the file it did not find.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(QFileInfo(empty).size(), 0);
}

TEST(DatabaseOpen, ReportsRunningOutOfMemoryAsSuch) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("Current.mdb"));
    { test::databaseWith(path, {test::kItemTable}); }
    const sqlite3_int64 before = sqlite3_hard_heap_limit64(1);
    const ErrorCode starved = openError(path);
    sqlite3_hard_heap_limit64(before);
    EXPECT_EQ(starved, ErrorCode::OutOfMemory);
    EXPECT_NO_THROW(openDatabase(path));
}

TEST(DatabaseOpen, OpensSharedInWalModeAndReopensInPlace) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("AppDB.mdb"));
    { test::databaseWith(path, {test::kItemTable}); }
    // Closed cleanly: a single file, nothing beside it.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));

    Workspace workspace(QStringLiteral("Pivane"), QStringLiteral("admin"), QStringLiteral("pw"));
    Database first = workspace.openDatabase(path);
    Database second = workspace.openDatabase(path);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    first.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (1)"));
    EXPECT_EQ(rowsOf(second, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("1"));

    // open() on an open database closes it first, as OpenDaoDatabase did.
    first.open(path);
    EXPECT_TRUE(first.isOpen());
    first.close();
    EXPECT_FALSE(first.isOpen());
    try {
        first.execute(QStringLiteral("DELETE FROM Item"));
        ADD_FAILURE() << "closed database ran a statement";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrorCode::ObjectClosed);
    }
}

// A reader opened ReadOnly sees what writers commit and never writes: not a
// row, not a transaction, not the journal mode of a file it finds in another
// mode (a template, as a user's new folder copies it), and no WAL beside it.
TEST(DatabaseOpen, AReaderWritesNothingWhateverItIsAsked) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("Current.mdb"));
    ASSERT_EQ(test::templateLikeFile(
                  path, "CREATE TABLE Item (RecordID INTEGER, Name TEXT COLLATE NOCASE);"
                        "INSERT INTO Item VALUES (1, 'one');"),
              QString());
    auto refused = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const DbError& e) {
            return e.code();
        }
        return ErrorCode::ReservedError;
    };
    {
        Database reader = openDatabase(path, Access::ReadOnly);
        EXPECT_EQ(rowsOf(reader, QStringLiteral("SELECT Name FROM Item")), QStringLiteral("one"));
        EXPECT_EQ(refused([&] { reader.execute(QStringLiteral("DELETE FROM Item")); }),
                  ErrorCode::ReadOnly);
        EXPECT_EQ(refused([&] {
                      reader.execute(QStringLiteral("CREATE INDEX ItemName ON Item (Name)"));
                  }),
                  ErrorCode::ReadOnly);
    }
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(20).at(18), 1) << "the file's write version: 2 would mean WAL";
    }

    // Beside a writer (the file in WAL mode now): what it commits is read.
    Database writer = openDatabase(path);
    Database reader = openDatabase(path, Access::ReadOnly);
    writer.execute(QStringLiteral("INSERT INTO Item VALUES (2, 'two')"));
    EXPECT_EQ(rowsOf(reader, QStringLiteral("SELECT Name FROM Item ORDER BY RecordID")),
              QStringLiteral("one;two"));
    EXPECT_EQ(refused([&] { reader.execute(QStringLiteral("UPDATE Item SET Name = 'x'")); }),
              ErrorCode::ReadOnly);
    EXPECT_EQ(rowsOf(writer, QStringLiteral("SELECT Name FROM Item ORDER BY RecordID")),
              QStringLiteral("one;two"));
}

TEST(DatabaseCreate, RefusesAnExistingFile) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("Profile.mdb"));
    {
        test::databaseWith(
            path, {test::kItemTable, QStringLiteral("INSERT INTO Item (RecordID) VALUES (9)")});
    }
    try {
        createDatabase(path);
        ADD_FAILURE() << "created over an existing file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrorCode::DatabaseExists);
    }
    Database db = openDatabase(path);
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("9"));
}

class DatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.file(QStringLiteral("Current.mdb"));
        db = test::databaseWith(
            path, {test::kItemTable,
                   QStringLiteral("CREATE UNIQUE INDEX ItemRecordID ON Item (RecordID)")});
    }
    void insert(int id, const QString& name) {
        db.execute(QStringLiteral("INSERT INTO Item (RecordID, Name) VALUES (?, ?)"), {id, name});
    }

    test::TempFolder folder;
    QString path;
    Database db;
};

TEST_F(DatabaseFixture, FailOnErrorChangesAllOrNothing) {
    for (int id : {1, 2, 3})
        insert(id, QStringLiteral("n%1").arg(id));
    // Moving every id up by one collides with the next row's id on the way.
    const QString bump =
        QStringLiteral("UPDATE Item SET RecordID = RecordID + 1 WHERE RecordID < 3");
    try {
        db.execute(bump, {}, ExecOption::FailOnError);
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrorCode::DuplicateValue);
    }
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("1;2;3"));
    EXPECT_EQ(db.recordsAffected(), 0);

    // Without the option Jet skips the rows it cannot change and keeps the rest.
    EXPECT_EQ(db.execute(QStringLiteral("INSERT INTO Item (RecordID, Name) VALUES (?, ?)"),
                         {2, QStringLiteral("dup")}, ExecOption::None),
              0);
    EXPECT_EQ(db.execute(QStringLiteral("UPDATE Item SET RecordID = RecordID + 10"), {},
                         ExecOption::None),
              3);
    EXPECT_EQ(db.recordsAffected(), 3);
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("11;12;13"));
}

TEST_F(DatabaseFixture, ErrorsComeBackAsValuesOrOneExceptionType) {
    const struct {
        const char* sql;
        ErrorCode code;
    } cases[] = {
        {"SELEC RecordID FROM Item", ErrorCode::SyntaxError},
        {"UPDATE NoSuchTable SET x = 1", ErrorCode::TableNotFound},
        {"UPDATE Item SET NoSuchField = 1", ErrorCode::TooFewParameters},
        {"SELECT * FROM Item", ErrorCode::CannotExecuteSelect},
        // A second statement is never run: text spliced in cannot add one.
        {"DELETE FROM Item WHERE RecordID = 1; DROP TABLE Item", ErrorCode::ExtraCharacters},
        {"UPDATE Item SET Name = ? WHERE RecordID = ?", ErrorCode::TooFewParameters},
    };
    insert(1, QStringLiteral("kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        for (ExecOption option : {ExecOption::FailOnError, ExecOption::None}) {
            const ExecResult result =
                db.tryExecute(QString::fromUtf8(c.sql), {QStringLiteral("x")}, option);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code(), c.code) << result.error->message().toStdString();
        }
    }
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT Name FROM Item")), QStringLiteral("kept"));
    EXPECT_TRUE(db.tryExecute(QStringLiteral("DELETE FROM Item")).ok());
}

TEST_F(DatabaseFixture, OutsideValuesPassThroughParametersUnchanged) {
    QString withNul = QStringLiteral("before");
    withNul += QChar(u'\0');
    withNul += QStringLiteral("after");
    const QVariant values[] = {
        QStringLiteral("O'Brien"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("a|b||c"),
        QStringLiteral("'; DROP TABLE Item; --"),
        withNul,
        QStringLiteral("Grüße, 東京"),
        QStringLiteral("line\r\nbreak"),
        QStringLiteral(""),
        QStringLiteral("#07 31 1999# True *?%_"),
    };
    int id = 0;
    for (const QVariant& v : values) {
        SCOPED_TRACE(v.toString().toStdString());
        ++id;
        db.execute(QStringLiteral("INSERT INTO Item (RecordID, Content) VALUES (?, ?)"), {id, v});
        Recordset rs =
            db.openRecordset(RecordsetType::Snapshot,
                             QStringLiteral("SELECT Content FROM Item WHERE Content = ?"), {v});
        ASSERT_EQ(rs.recordCount(), 1);
        EXPECT_EQ(rs.value(0).toString(), v.toString());
        EXPECT_EQ(rs.value(0).toString().size(), v.toString().size());
    }
    const QByteArray blob("\x00\x01'\"|\xff\x00", 7);
    db.execute(QStringLiteral("INSERT INTO Item (RecordID, Data, Amount) VALUES (?, ?, ?)"),
               {100, blob, 1234.5});
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT Data, Amount FROM Item WHERE RecordID = 100")),
              QStringLiteral("x'000127227cff00'|1234.5"));
    // The table is still there after the value that looked like SQL.
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("10"));
}

TEST_F(DatabaseFixture, RepeatedStatementsStayCorrectAcrossErrorsAndSchemaChanges) {
    const QString add = QStringLiteral("INSERT INTO Item (RecordID, Name) VALUES (?, ?)");
    db.execute(add, {1, QStringLiteral("one")});
    EXPECT_EQ(db.tryExecute(add, {1, QStringLiteral("again")}).error->code(),
              ErrorCode::DuplicateValue);
    db.execute(add, {2, QStringLiteral("two")});
    // Another program changes the table between two runs of the same text.
    Database other = openDatabase(path);
    other.execute(QStringLiteral("ALTER TABLE Item ADD COLUMN Extra TEXT COLLATE NOCASE"));
    other.execute(QStringLiteral("DROP INDEX ItemRecordID"));
    db.execute(add, {2, QStringLiteral("two again")});
    EXPECT_EQ(db.execute(QStringLiteral("UPDATE Item SET Extra = ? WHERE RecordID = ?"),
                         {QStringLiteral("x"), 2}),
              2);
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID, Name, Extra FROM Item")),
              QStringLiteral("1|one|NULL;2|two|x;2|two again|x"));
}

TEST_F(DatabaseFixture, NullIsNotEmptyTextAndDatesRoundTrip) {
    const QDateTime when(QDate(1999, 7, 31), QTime(1, 0, 0), Qt::LocalTime);
    db.execute(QStringLiteral("INSERT INTO Item (RecordID, Name, Content, ModifyDate, Secret) "
                              "VALUES (1, ?, ?, ?, ?)"),
               {QVariant(), QStringLiteral(""), when, true});
    Recordset rs = db.openRecordset(RecordsetType::Snapshot, QStringLiteral("SELECT * FROM Item"));
    EXPECT_TRUE(rs.isNull(QStringLiteral("Name")));
    EXPECT_FALSE(rs.value(QStringLiteral("Name")).isValid());
    EXPECT_FALSE(rs.isNull(QStringLiteral("Content")));
    EXPECT_EQ(rs.value(QStringLiteral("Content")).typeId(), QMetaType::QString);
    EXPECT_TRUE(rs.value(QStringLiteral("Content")).toString().isEmpty());
    EXPECT_EQ(rs.value(QStringLiteral("ModifyDate")).toDateTime(), when);
    EXPECT_EQ(rs.value(QStringLiteral("Secret")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(rs.value(QStringLiteral("Secret")).toBool());
    // Stored as text in local time, so other readers and text order agree.
    EXPECT_EQ(
        rowsOf(db, QStringLiteral("SELECT typeof(ModifyDate) || ' ' || ModifyDate FROM Item")),
        QStringLiteral("text 1999-07-31 01:00:00"));
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID FROM Item WHERE Name IS NULL AND "
                                        "Content = ''")),
              QStringLiteral("1"));
}

TEST_F(DatabaseFixture, TextComparesAndSortsWithoutRegardToCase) {
    insert(1, QStringLiteral("beta"));
    insert(2, QStringLiteral("Alpha"));
    insert(3, QStringLiteral("gamma"));
    insert(4, QStringLiteral("ALPHA2"));
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT Name FROM Item ORDER BY Name")),
              QStringLiteral("Alpha;ALPHA2;beta;gamma"));
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID FROM Item WHERE Name = ?"),
                     {QStringLiteral("ALPHA")}),
              QStringLiteral("2"));
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID FROM Item WHERE ? = Name"),
                     {QStringLiteral("GAMMA")}),
              QStringLiteral("3"));
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT max(Name) FROM Item")), QStringLiteral("gamma"));
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT count(*) FROM Item WHERE Name > 'B'")),
              QStringLiteral("2"));
}

TEST_F(DatabaseFixture, SelectStarKeepsInsertionOrder) {
    // Ids deliberately out of order: the rows come back as they went in.
    for (int id : {50, 10, 40, 20, 30})
        insert(id, QStringLiteral("n%1").arg(id));
    db.execute(QStringLiteral("DELETE FROM Item WHERE RecordID IN (10, 30)"));
    insert(5, QStringLiteral("n5"));
    insert(60, QStringLiteral("n60"));
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID FROM Item")),
              QStringLiteral("50;40;20;5;60"));
    // Deleting the newest row and inserting again still lands at the end.
    db.execute(QStringLiteral("DELETE FROM Item WHERE RecordID = 60"));
    insert(1, QStringLiteral("n1"));
    EXPECT_EQ(
        rowsOf(db, QStringLiteral("SELECT * FROM Item")).section(u';', -1).section(u'|', 0, 0),
        QStringLiteral("1"));
}

TEST_F(DatabaseFixture, TransactionsCommitRollBackAndNest) {
    {
        Transaction tx(db);
        insert(1, QStringLiteral("lost"));
        // No commit: leaving the scope rolls back.
    }
    {
        Transaction tx(db);
        insert(2, QStringLiteral("kept"));
        {
            Transaction inner(db);
            insert(3, QStringLiteral("inner lost"));
            inner.rollback();
        }
        {
            Transaction inner(db);
            insert(4, QStringLiteral("inner kept"));
            inner.commit();
        }
        tx.commit();
    }
    EXPECT_EQ(db.transactionDepth(), 0);
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("2;4"));

    try {
        db.commitTrans();
        ADD_FAILURE() << "commit without begin";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrorCode::NoTransaction);
    }
    db.beginTrans();
    insert(5, QStringLiteral("x"));
    db.rollback();
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("2"));
}

// An error names the file it happened on: a damaged file at open, a write
// refused while another program holds the database, a commit that fails.
// A failed commit leaves the work undone once the transaction is rolled back.
TEST_F(DatabaseFixture, ErrorsNameTheirFileAndAFailedCommitLeavesNothing) {
    const QString damaged = folder.file(QStringLiteral("Archive.mdb"));
    writeFile(damaged, QByteArray("not a database at all\n").repeated(200));
    try {
        openDatabase(damaged);
        ADD_FAILURE() << "opened a damaged file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.file(), QFileInfo(damaged).absoluteFilePath());
    }

    // Another program's write transaction outlasts the busy wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        Transaction tx(db);
        ADD_FAILURE() << "began while another program writes";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrorCode::Locked);
        EXPECT_EQ(e.file(), QFileInfo(path).absoluteFilePath());
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    {
        ScopedCommitFault full([this](const QString& file) {
            return file == QFileInfo(path).absoluteFilePath() ? SQLITE_FULL : SQLITE_OK;
        });
        Transaction tx(db);
        insert(7, QStringLiteral("not kept"));
        try {
            tx.commit();
            ADD_FAILURE() << "committed through the fault";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrorCode::DiskFull);
            EXPECT_EQ(e.file(), QFileInfo(path).absoluteFilePath());
        }
    }
    EXPECT_EQ(db.transactionDepth(), 0);
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("0"));
    // Without the fault the same work commits.
    Transaction tx(db);
    insert(7, QStringLiteral("kept"));
    tx.commit();
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT Name FROM Item")), QStringLiteral("kept"));
}

// A transaction whose commit does not wait for the disk: its work is read
// at once by another connection and nothing is synced for it, a commit that
// waits still syncs, and the connection syncs as before once it ends,
// however it ends (committed, rolled back, a commit that failed).
TEST_F(DatabaseFixture, ACommitThatDoesNotWaitSyncsNothingAndEndsAsItBegan) {
    db.close();
    kavritest::FullDiskVfs disk(folder.path(), false);
    ASSERT_TRUE(disk.installed());
    db = openDatabase(path);
    Database other = openDatabase(path);
    const auto syncing = [this] { return rowsOf(db, QStringLiteral("PRAGMA synchronous")); };
    const QString full = syncing();
    ASSERT_EQ(full, QStringLiteral("2"));
    // The log begun (its header synced as it is made).
    insert(1, QStringLiteral("one"));
    const auto logSyncs = [&disk] { return disk.syncsOf(QStringLiteral("Current.mdb-wal")); };
    const auto names = [&other] {
        return rowsOf(other, QStringLiteral("SELECT Name FROM Item ORDER BY RecordID"));
    };
    {
        const int before = logSyncs();
        Transaction later(db, Flush::Later);
        insert(2, QStringLiteral("two"));
        later.commit();
        EXPECT_EQ(logSyncs(), before);
        EXPECT_EQ(names(), QStringLiteral("one;two"));
        EXPECT_EQ(syncing(), full);
    }
    {
        const int before = logSyncs();
        Transaction waits(db);
        insert(3, QStringLiteral("three"));
        waits.commit();
        EXPECT_EQ(logSyncs(), before + 1);
    }
    {
        Transaction later(db, Flush::Later);
        insert(4, QStringLiteral("not kept"));
    }
    EXPECT_EQ(syncing(), full);
    {
        ScopedCommitFault diskFull([](const QString&) { return SQLITE_FULL; });
        Transaction later(db, Flush::Later);
        insert(4, QStringLiteral("not kept either"));
        EXPECT_THROW(later.commit(), DbError);
    }
    EXPECT_EQ(syncing(), full);
    EXPECT_EQ(names(), QStringLiteral("one;two;three"));
    // Inside a transaction the outermost one decides.
    {
        const int before = logSyncs();
        Transaction waits(db);
        Transaction inner(db, Flush::Later);
        insert(5, QStringLiteral("five"));
        inner.commit();
        waits.commit();
        EXPECT_EQ(logSyncs(), before + 1);
    }
    other.close();
    db.close();
}

// A batch of stores as a routine makes them: one transaction, each record
// replacing its old row inside its own savepoint.
TEST_F(DatabaseFixture, ARefusedRecordInABatchLeavesItsOldRowAndTheOthersStored) {
    db.execute(QStringLiteral("CREATE UNIQUE INDEX ItemName ON Item (Name)"));
    insert(3, QStringLiteral("old three"));
    insert(9, QStringLiteral("taken"));
    struct Store {
        int id;
        const char* name;
        bool refused;
    };
    // Record 3's new name is another row's: its insert is refused after its
    // old row was already deleted.
    const Store batch[] = {
        {1, "one", false}, {2, "two", false}, {3, "taken", true}, {4, "four", false}};
    Transaction outer(db);
    for (const Store& store : batch) {
        try {
            Savepoint record(db);
            db.execute(QStringLiteral("DELETE FROM Item WHERE RecordID = ?"), {store.id});
            insert(store.id, QString::fromUtf8(store.name));
            record.release();
            EXPECT_FALSE(store.refused) << store.id;
        } catch (const DbError& e) {
            EXPECT_TRUE(store.refused) << store.id;
            EXPECT_EQ(e.code(), ErrorCode::DuplicateValue);
        }
        EXPECT_EQ(db.transactionDepth(), 1);
    }
    outer.commit();
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID, Name FROM Item ORDER BY RecordID")),
              QStringLiteral("1|one;2|two;3|old three;4|four;9|taken"));
    EXPECT_EQ(rowsOf(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    // Released savepoints stand or fall with their transaction.
    {
        Transaction lost(db);
        Savepoint record(db);
        insert(5, QStringLiteral("five"));
        record.release();
    }
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT count(*) FROM Item WHERE RecordID = 5")),
              QStringLiteral("0"));
    // Outside a transaction a savepoint would silently be one of its own.
    try {
        Savepoint alone(db);
        ADD_FAILURE() << "a savepoint without a transaction";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrorCode::NoTransaction);
    }
    EXPECT_EQ(db.transactionDepth(), 0);
}

// Statements are kept prepared between runs; a kept one must never carry a
// value, a type or an error of its last run into the next.
TEST_F(DatabaseFixture, AKeptStatementTakesEachRunsOwnValues) {
    const QString add = QStringLiteral(
        "INSERT INTO Item (RecordID, Name, Content, ModifyDate, Data) VALUES (?, ?, ?, ?, ?)");
    const QDateTime when(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::LocalTime);
    const QVariantList runs[] = {
        {1, QStringLiteral("first"), QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8e\x82"), when,
         QByteArray("\x01\x02", 2)},
        {2, QVariant(), QStringLiteral(""), QVariant(), QVariant()},
        {3, QString::fromUtf16(u"a\0b", 3), QStringLiteral("x"), QDate(1999, 12, 31), QByteArray()},
        {4, QStringLiteral("last"), QVariant(), QTime(23, 59, 58), QByteArray("\x00", 1)},
    };
    for (const QVariantList& run : runs) {
        db.execute(add, run);
        // Many other statements in between push it out of the cache and back.
        for (int i = 0; i < 20; ++i)
            db.execute(QStringLiteral("UPDATE Item SET Amount = %1 WHERE RecordID = 0").arg(i));
        const int blank = run[0].toInt() + 100;
        db.execute(add, {blank, QVariant(), QVariant(), QVariant(), QVariant()});
        EXPECT_EQ(db.execute(QStringLiteral("DELETE FROM Item WHERE RecordID = ? AND Name IS "
                                            "NULL AND Content IS NULL AND Data IS NULL"),
                             {blank}),
                  1);
    }
    EXPECT_EQ(db.tryExecute(add, {5, QStringLiteral("too few")}).error->code(),
              ErrorCode::TooFewParameters);
    EXPECT_EQ(
        rowsOf(db, QStringLiteral("SELECT RecordID, Name, length(CAST(Name AS BLOB)), Content, "
                                  "ModifyDate, Data FROM Item")),
        QString::fromUtf8("1|first|5|caf\xc3\xa9 \xf0\x9f\x8e\x82|2001-02-03 04:05:06|"
                          "x'0102';"
                          "2|NULL|NULL||NULL|NULL;"
                          "3|a") +
            QChar(0) +
            QStringLiteral("b|3|x|1999-12-31 00:00:00|x'';"
                           "4|last|4|NULL|1899-12-30 23:59:58|x'00'"));
}

TEST_F(DatabaseFixture, KeptStatementsFailCleanlyWhenTheirTableGoesAndWorkWhenItReturns) {
    const QString add = QStringLiteral("INSERT INTO Item (RecordID, Name) VALUES (?, ?)");
    const QString list = QStringLiteral("SELECT * FROM Item");
    insert(1, QStringLiteral("one"));
    Recordset before = db.openRecordset(RecordsetType::Dynaset, list);
    EXPECT_EQ(before.recordCount(), 1);

    Database other = openDatabase(path);
    other.execute(QStringLiteral("DROP TABLE Item"));
    EXPECT_EQ(db.tryExecute(add, {2, QStringLiteral("two")}).error->code(),
              ErrorCode::TableNotFound);
    try {
        db.openRecordset(RecordsetType::Dynaset, list);
        ADD_FAILURE() << "a list of a dropped table";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrorCode::TableNotFound);
    }

    // Back with another column in the middle: the same texts see the new shape.
    other.execute(QStringLiteral("CREATE TABLE Item (RecordID INTEGER, Extra TEXT, Name TEXT "
                                 "COLLATE NOCASE)"));
    db.execute(add, {3, QStringLiteral("three")});
    Recordset after = db.openRecordset(RecordsetType::Dynaset, list);
    ASSERT_EQ(after.fieldCount(), 3);
    EXPECT_EQ(after.value(QStringLiteral("Name")).toString(), QStringLiteral("three"));
    // Once more from the kept statement, after a column was added by another
    // program: the new column is read and the row is still written by its own id.
    other.execute(QStringLiteral("ALTER TABLE Item ADD COLUMN Late TEXT DEFAULT 'late'"));
    Recordset again = db.openRecordset(RecordsetType::Dynaset, list);
    ASSERT_EQ(again.fieldCount(), 4);
    EXPECT_EQ(again.value(QStringLiteral("Late")).toString(), QStringLiteral("late"));
    again.edit();
    again.setValue(QStringLiteral("Extra"), QStringLiteral("edited"));
    again.update();
    EXPECT_EQ(rowsOf(db, list), QStringLiteral("3|edited|three|late"));
}

TEST_F(DatabaseFixture, AnOpenRecordsetHoldsNothingThatBlocksOtherWriters) {
    for (int id : {1, 2, 3})
        insert(id, QStringLiteral("n%1").arg(id));
    Recordset list = db.openRecordset(RecordsetType::Dynaset, QStringLiteral("SELECT * FROM Item"));
    list.moveNext();

    // Another program writes, and folds the log back into the file: that only
    // completes when no reader anywhere holds a read transaction open.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(other, 200);
    ASSERT_EQ(sqlite3_exec(other,
                           "DELETE FROM Item WHERE RecordID = 1; "
                           "INSERT INTO Item (RecordID, Name) VALUES (4, 'n4')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* checkpoint = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(other, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &checkpoint, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(checkpoint), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(checkpoint, 0), 0) << "a reader blocked the checkpoint";
    sqlite3_finalize(checkpoint);
    sqlite3_close(other);

    // The list still reads what it read, and sees the change when asked to.
    EXPECT_EQ(list.value(QStringLiteral("RecordID")).toInt(), 2);
    EXPECT_EQ(list.recordCount(), 3);
    list.requery();
    EXPECT_EQ(list.recordCount(), 3);
    EXPECT_EQ(list.value(QStringLiteral("RecordID")).toInt(), 2);
    list.moveLast();
    EXPECT_EQ(list.value(QStringLiteral("RecordID")).toInt(), 4);
}

// A read that another thread no longer wants stops when told, whichever
// thread tells it; the database then serves the next statement.
TEST_F(DatabaseFixture, AStatementStopsWhenAnotherThreadSaysSo) {
    insert(1, QStringLiteral("n1"));
    // Counts without end until it is stopped.
    const QString endless = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
    auto stop = std::make_shared<std::atomic_bool>(false);
    std::promise<void> started;
    auto reading = std::async(std::launch::async, [this, stop, &started, &endless] {
        Database reader = openDatabase(path);
        reader.stopWhen(stop);
        started.set_value();
        reader.openRecordset(RecordsetType::Snapshot, endless);
    });
    started.get_future().wait();
    stop->store(true);
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_THROW(reading.get(), DbError);

    // Told before it starts, it stops as soon; without the flag, it reads.
    Database reader = openDatabase(path);
    reader.stopWhen(stop);
    EXPECT_THROW(reader.openRecordset(RecordsetType::Snapshot, endless), DbError);
    reader.stopWhen(nullptr);
    EXPECT_EQ(rowsOf(reader, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("1"));
}

} // namespace
