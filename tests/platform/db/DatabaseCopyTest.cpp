/*
 * Exercises the two ways of copying a live database, copyDatabaseFile by path and
 * Database::backupTo through an open connection, and the clean-up of files an interrupted copy
 * leaves. The tests build small databases in a temporary folder, run a copy, then judge it from
 * outside: by error code, raw bytes, folder listing, and by reopening the result. The small
 * helpers at the top turn those observations into plain values to compare. One test runs a writer
 * thread against the copies and shares atomic counters with it; the others are single-threaded.
 */
#include "platform/db/DatabaseCopy.h"

#include "DbTestSupport.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "tests/ScopedDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using namespace platform::db;
using platform::db::test::rowsOf;

namespace {

// ReservedError stands for "nothing was thrown", so an action that wrongly succeeds fails the
// comparison with the expected code. Exceptions other than DbError pass through to the caller.
ErrorCode errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DbError& e) {
        return e.code();
    }
    return ErrorCode::ReservedError;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are not listed, as QDir::Hidden is not asked for. The order is case-sensitive, so a
// capital letter sorts before the small ones.
QStringList folderEntries(const QString& path) {
    return QDir(path).entryList(QDir::Files, QDir::Name);
}

// Goes to SQLite directly rather than through the layer under test, and read-only. A sound file
// gives "ok"; a failed prepare or step leaves the result empty, so it fails the check too.
QString integrityOf(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

// Each transaction of the writer adds one row to both tables and moves one
// unit between the two accounts: a copy that caught half a transaction, or
// pages from two moments, breaks one of these.
void expectConsistent(const QString& copyPath) {
    SCOPED_TRACE(copyPath.toStdString());
    EXPECT_EQ(integrityOf(copyPath), QStringLiteral("ok"));
    Database copy = openDatabase(copyPath);
    EXPECT_EQ(rowsOf(copy, QStringLiteral("SELECT (SELECT count(*) FROM Ledger) = "
                                          "(SELECT count(*) FROM Journal)")),
              QStringLiteral("1"));
    // After n commits the accounts hold 1000 - n and n: ten commits give 990 and 10. A copy caught
    // between the two updates would sum to 999.
    EXPECT_EQ(rowsOf(copy, QStringLiteral("SELECT sum(Balance) FROM Account")),
              QStringLiteral("1000"));
    // Ties the accounts to the tables: the second balance grows by one for each Ledger row, so
    // pages of different ages show up here even when the sum still fits.
    EXPECT_EQ(rowsOf(copy, QStringLiteral("SELECT (SELECT Balance FROM Account WHERE Id = 2) = "
                                          "(SELECT count(*) FROM Ledger)")),
              QStringLiteral("1"));
}

TEST(DatabaseCopy, CopiesAreConsistentWhileAnotherConnectionWrites) {
    test::TempFolder folder;
    const QString source = folder.file(QStringLiteral("Current.mdb"));
    {
        test::databaseWith(source,
                           {QStringLiteral("CREATE TABLE Account (Id INTEGER, Balance INTEGER)"),
                            QStringLiteral("CREATE TABLE Ledger (Seq INTEGER, Payload BLOB)"),
                            QStringLiteral("CREATE TABLE Journal (Seq INTEGER, Payload BLOB)"),
                            QStringLiteral("INSERT INTO Account VALUES (1, 1000), (2, 0)")});
    }

    std::atomic<int> commits{0};
    std::atomic<bool> stop{false};
    std::atomic<int> writerErrors{0};
    // The DbError is caught inside the thread because an exception leaving a std::thread's
    // function terminates the program. It is counted instead, and the main thread checks the
    // count.
    std::thread writer([&] {
        try {
            Database db = openDatabase(source);
            // Two payloads make 6000 bytes a commit, so sixty commits add 360,000 bytes and the
            // tables spread over many pages while the copies run.
            const QByteArray payload(3000, 'x');
            for (int seq = 1; !stop; ++seq) {
                Transaction tx(db);
                db.execute(QStringLiteral("INSERT INTO Ledger VALUES (?, ?)"), {seq, payload});
                db.execute(QStringLiteral("UPDATE Account SET Balance = Balance - 1 WHERE Id = 1"));
                db.execute(QStringLiteral("INSERT INTO Journal VALUES (?, ?)"), {seq, payload});
                db.execute(QStringLiteral("UPDATE Account SET Balance = Balance + 1 WHERE Id = 2"));
                tx.commit();
                // Counted after the commit, so the number does not run ahead of what is really in
                // the database.
                ++commits;
            }
        } catch (const DbError&) {
            ++writerErrors;
        }
    });

    Database reader = openDatabase(source);
    for (int k = 0; k < 6; ++k) {
        // Copy only once the writer has moved on since the last copy.
        const int seen = commits;
        // The error count is part of the condition because a writer that has stopped would
        // otherwise leave this loop waiting for ever.
        while (commits < seen + 10 && writerErrors == 0)
            QThread::msleep(1);
        const QString copy = folder.file(QStringLiteral("copy%1.bak").arg(k));
        // Even rounds copy by path, odd rounds through the connection opened before the loop,
        // three of each.
        if (k % 2 == 0)
            copyDatabaseFile(source, copy);
        else
            reader.backupTo(copy);
        expectConsistent(copy);
    }
    // The writer looks at this flag between transactions, so it finishes the one under way. The
    // checks before the join are EXPECT, not ASSERT: an early return would destroy a joinable
    // thread and terminate the program.
    stop = true;
    writer.join();
    EXPECT_EQ(writerErrors, 0);
    // Six waits of ten commits guarantee 60; one more shows that the writer was still getting
    // through after the last wait.
    EXPECT_GT(commits, 60);
}

TEST(DatabaseCopy, AFailedCopyLeavesTheDestinationAsItWas) {
    test::TempFolder folder;
    const QString destination = folder.file(QStringLiteral("current.bak"));
    {
        test::databaseWith(destination, {test::kItemTable,
                                         QStringLiteral("INSERT INTO Item (RecordID) VALUES (7)")});
    }
    const QByteArray before = fileBytes(destination);
    const QString junk = folder.file(QStringLiteral("junk.mdb"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'j'));
    }
    // Taken once the junk file exists, so the listing at the end must match it exactly.
    const QStringList entries = folderEntries(folder.path());

    EXPECT_EQ(errorOf([&] { copyDatabaseFile(junk, destination); }), ErrorCode::UnrecognizedFormat);
    EXPECT_EQ(
        errorOf([&] { copyDatabaseFile(folder.file(QStringLiteral("none.mdb")), destination); }),
        ErrorCode::FileNotFound);
    // The source is a good database here, so the error can come only from the destination's
    // missing folder.
    EXPECT_EQ(errorOf([&] {
                  copyDatabaseFile(destination, folder.file(QStringLiteral("no/dir/x.mdb")));
              }),
              ErrorCode::InvalidPath);
    EXPECT_EQ(errorOf([&] { copyDatabaseFile(destination, destination); }),
              ErrorCode::InvalidArgument);
    // A full disk, as the files layer's fault hook makes one for every file.
    {
        // The hook answers with an errno for each path, 0 meaning no fault. Only writes to
        // current.bak fail, so that file can still serve as a source below.
        platform::files::ScopedWriteFault full([&](const QString& path) {
            return QFileInfo(path).fileName() == QStringLiteral("current.bak") ? ENOSPC : 0;
        });
        // The unreadable source is reported even though the disk is full; reaching DiskFull takes
        // a valid source, which is why a good copy is made next.
        EXPECT_EQ(errorOf([&] { copyDatabaseFile(junk, destination); }),
                  ErrorCode::UnrecognizedFormat);
        const QString copy = folder.file(QStringLiteral("copy.mdb"));
        copyDatabaseFile(destination, copy);
        EXPECT_EQ(errorOf([&] { copyDatabaseFile(copy, destination); }), ErrorCode::DiskFull);
        // Removed so that the folder listing can be compared with the one taken earlier.
        ASSERT_TRUE(QFile::remove(copy));
    }

    EXPECT_EQ(fileBytes(destination), before);
    EXPECT_EQ(folderEntries(folder.path()), entries); // no temporary file left behind
}

TEST(DatabaseCopy, ReplacesTheDestinationAndLeavesATemplateSourceUntouched) {
    test::TempFolder folder;
    // A template as the generator writes it: rollback journal, no log beside it.
    const QString source = folder.file(QStringLiteral("db.def"));
    // The helper returns an empty string on success, otherwise text that the failed assertion
    // prints.
    ASSERT_EQ(test::templateLikeFile(
                  source, "CREATE TABLE Item (RecordID INTEGER, Name TEXT COLLATE NOCASE);"
                          "INSERT INTO Item VALUES (1, 'from template');"),
              QString());
    const QByteArray sourceBefore = fileBytes(source);

    const QString destination = folder.file(QStringLiteral("Current.mdb"));
    {
        test::databaseWith(
            destination,
            {test::kItemTable, QStringLiteral("INSERT INTO Item (RecordID) VALUES (99)")});
    }

    copyDatabaseFile(source, destination);
    EXPECT_EQ(fileBytes(source), sourceBefore);
    // Two names and no more: neither a log, a journal nor a temporary file stays beside the source
    // or the destination.
    EXPECT_EQ(folderEntries(folder.path()),
              (QStringList{QStringLiteral("Current.mdb"), QStringLiteral("db.def")}));
    // The copy is a single self-contained file in rollback-journal mode.
    const QByteArray header = fileBytes(destination).left(20);
    EXPECT_EQ(header.left(15), QByteArray("SQLite format 3"));
    // Byte 18 of the SQLite header is the write version: 1 for a rollback journal, 2 for a
    // write-ahead log.
    EXPECT_EQ(int(header[18]), 1);

    Database copy = openDatabase(destination);
    // The old row 99 is gone, so the destination was replaced and not merged into.
    EXPECT_EQ(rowsOf(copy, QStringLiteral("SELECT * FROM Item")),
              QStringLiteral("1|from template"));
}

TEST(DatabaseCopy, RefusesToReplaceAFileSomeoneHasOpen) {
    test::TempFolder folder;
    const QString source = folder.file(QStringLiteral("AppDB.mdb"));
    const QString destination = folder.file(QStringLiteral("Restore.mdb"));
    {
        test::databaseWith(
            source, {test::kItemTable, QStringLiteral("INSERT INTO Item (RecordID) VALUES (1)")});
    }
    Database open = test::databaseWith(
        destination, {test::kItemTable, QStringLiteral("INSERT INTO Item (RecordID) VALUES (2)")});

    // The refusal must leave the open connection working on its own data, hence the read of row 2
    // through it. Once it is closed, the same call succeeds and row 1 takes its place.
    EXPECT_EQ(errorOf([&] { copyDatabaseFile(source, destination); }), ErrorCode::FileInUse);
    EXPECT_EQ(rowsOf(open, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("2"));
    open.close();
    copyDatabaseFile(source, destination);
    Database copy = openDatabase(destination);
    EXPECT_EQ(rowsOf(copy, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("1"));
}

TEST(DatabaseCopy, BackupCarriesCommittedWorkOnly) {
    test::TempFolder folder;
    Database db = test::databaseWith(folder.file(QStringLiteral("AppDB.mdb")), {test::kItemTable});
    const QString copy = folder.file(QStringLiteral("appdb.bak"));
    db.beginTrans();
    db.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (1)"));
    // A backup asked for inside the connection's own open transaction is refused outright rather
    // than made without the pending row. After the commit the same call goes through.
    EXPECT_EQ(errorOf([&] { db.backupTo(copy); }), ErrorCode::InvalidArgument);
    db.commitTrans();
    db.backupTo(copy);
    Database backup = openDatabase(copy);
    EXPECT_EQ(rowsOf(backup, QStringLiteral("SELECT RecordID FROM Item")), QStringLiteral("1"));
}

// The caller is told what went to the trash and what stayed, with why: it
// is the caller's to say where its user looks. Only a copy's leftovers of
// the databases named are touched.
TEST(DatabaseCopy, TrashingLeftoversTellsWhatWentAndWhatStayed) {
    // The capitals show that the database name is matched without regard to case, and the last
    // entry that a temporary file's log goes with it. The order is that of the case-sensitive
    // listing, since the results are compared as lists.
    const QStringList ours = {QStringLiteral("Current.BAK.424242.tmp"),
                              QStringLiteral("current.bak.123456.tmp"),
                              QStringLiteral("current.bak.123456.tmp-wal")};
    // Near misses that must stay: a database not named in the call, a number of five digits
    // instead of six, and a .tmp file of another form.
    const QStringList theirs = {QStringLiteral("appdb.bak.123456.tmp"),
                                QStringLiteral("current.bak.12345.tmp"),
                                QStringLiteral("notes.tmp")};
    for (const bool trashRefuses : {false, true}) {
        SCOPED_TRACE(trashRefuses ? "the trash refuses" : "the trash takes them");
        const kavritest::ScopedDesktop desktop(
            trashRefuses ? std::vector<std::pair<const char*, QString>>{{"home/Trash", "a file"}}
                         : std::vector<std::pair<const char*, QString>>{});
        test::TempFolder folder;
        for (const QString& name : ours + theirs) {
            QFile file(folder.file(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        QStringList oursAt;
        for (const QString& name : ours)
            oursAt += folder.file(name);

        const CopyLeftovers done =
            trashCopyLeftovers(QDir(folder.path()).entryInfoList(QDir::Files, QDir::Name),
                               {QStringLiteral("current.bak")});

        QStringList kept;
        for (const CopyLeftovers::Kept& entry : done.kept) {
            kept += entry.path;
            // A reason must be given for each file kept, but its wording is left open.
            EXPECT_FALSE(entry.reason.isEmpty()) << entry.path.toStdString();
        }
        EXPECT_EQ(done.trashed, trashRefuses ? QStringList() : oursAt);
        EXPECT_EQ(kept, trashRefuses ? oursAt : QStringList());
        QStringList left = theirs + (trashRefuses ? ours : QStringList());
        // Sorted to match folderEntries: when the trash refuses, Current.BAK.424242.tmp comes
        // before appdb.bak.123456.tmp, though it was appended after it.
        left.sort();
        EXPECT_EQ(folderEntries(folder.path()), left);
    }
}

} // namespace
