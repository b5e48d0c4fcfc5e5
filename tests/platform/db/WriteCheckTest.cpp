// A folder's holder checks every write into the databases below it as it
// commits: a refusal leaves the database as it was and says why, whatever
// shape the write takes; reads never ask, and other folders never wait.

#include "platform/db/WriteCheck.h"

#include "DbTestSupport.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace platform::db;

namespace {

// Puts a FolderWriteCheck on one folder and aims writes at databases directly in it, one level
// below it and beside it. The entries of kShapes get their rows in by different routes, so a test
// hands an open Database to a shape, then looks at the error and at the committed row count. The
// check is in force for the life of its object, so the tests either end its scope or change the
// answer it gives while it lives.
class WriteCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("held/inner")));
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("free")));
        for (const QString& name : {heldDb(), innerDb(), freeDb()}) {
            test::databaseWith(name, {test::kItemTable});
        }
    }
    QString held() const { return m_folder.file(QStringLiteral("held")); }
    QString heldDb() const { return m_folder.file(QStringLiteral("held/Current.mdb")); }
    QString innerDb() const { return m_folder.file(QStringLiteral("held/inner/AppDB.mdb")); }
    QString freeDb() const { return m_folder.file(QStringLiteral("free/Current.mdb")); }
    // Counts over a connection of its own, so the result shows what was committed and not what a
    // test's open Database may still hold pending.
    static qint64 rows(const QString& path) {
        Database db = openDatabase(path);
        return db
            .openRecordset(RecordsetType::Snapshot, QStringLiteral("SELECT COUNT(*) FROM Item"))
            .value(0)
            .toLongLong();
    }

    test::TempFolder m_folder;
};

// `write` reports a refusal by letting DbError escape; `name` labels the failing shape in the test
// output.
struct Shape {
    const char* name;
    std::function<void(Database&)> write;
};

const Shape kShapes[] = {
    {"a statement of its own",
     [](Database& db) { db.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (1)")); }},
    {"a transaction",
     [](Database& db) {
         // Two inserts under one commit put one question to the check, and the total of `asked`
         // relies on that. When the commit throws, `work` is destroyed during unwinding, before
         // the transaction depth is looked at.
         Transaction work(db);
         db.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (1)"));
         db.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (2)"));
         work.commit();
     }},
    {"a recordset's new row",
     [](Database& db) {
         Recordset rs =
             db.openRecordset(RecordsetType::Dynaset, QStringLiteral("SELECT * FROM Item"));
         rs.addNew();
         rs.setValue(QStringLiteral("RecordID"), 1);
         rs.update();
     }},
};

TEST_F(WriteCheckTest, ARefusedWriteLeavesTheDatabaseAsItWasAndSaysWhy) {
    int asked = 0;
    // Captured by reference together with `asked`, so the test can change the answer without
    // making a new check.
    QString refusal = QStringLiteral("C:/programs/1: Rosterkeep has this user's files in use.");
    FolderWriteCheck check(held(), [&] {
        ++asked;
        return refusal;
    });
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        for (const QString& path : {heldDb(), innerDb()}) {
            Database db = openDatabase(path);
            try {
                shape.write(db);
                ADD_FAILURE() << "written";
            } catch (const DbError& error) {
                EXPECT_EQ(error.code(), ErrorCode::CouldNotSave);
                EXPECT_EQ(error.message(), refusal);
                EXPECT_EQ(plainReason(error), refusal);
                // Both sides go through cleanPath, so a doubled slash or a dot segment does not
                // count as a difference.
                EXPECT_EQ(QDir::cleanPath(error.file()), QDir::cleanPath(path));
            }
            EXPECT_EQ(rows(path), 0);
            // The connection goes on: a later write is checked afresh.
            EXPECT_EQ(db.transactionDepth(), 0);
        }
        // Another folder's databases are none of the check's business.
        Database free = openDatabase(freeDb());
        shape.write(free);
    }
    // Three shapes times two held databases gives 6; the writes to the free database added
    // nothing.
    EXPECT_EQ(asked, 2 * int(std::size(kShapes)));

    // Reads never ask.
    asked = 0;
    EXPECT_EQ(rows(heldDb()), 0);
    EXPECT_EQ(asked, 0);

    // Once the check lets it, or is gone, the write goes in.
    refusal.clear();
    {
        // `check` is still alive here and answers with the emptied `refusal`, which lets the
        // insert through.
        Database db = openDatabase(heldDb());
        kShapes[0].write(db);
    }
    EXPECT_EQ(rows(heldDb()), 1);
}

TEST_F(WriteCheckTest, TheFolderIsMetThroughALinkAndNoLongerOnceTheCheckIsGone) {
    const QString alias = m_folder.file(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(held(), alias));
    {
        // The check is set by the link's name: the first write below comes by the real path, the
        // second through the link.
        FolderWriteCheck check(alias, [] { return QStringLiteral("refused"); });
        Database db = openDatabase(heldDb());
        EXPECT_THROW(kShapes[0].write(db), DbError);
        Database throughLink = openDatabase(alias + QStringLiteral("/Current.mdb"));
        EXPECT_THROW(kShapes[0].write(throughLink), DbError);
    }
    Database db = openDatabase(heldDb());
    kShapes[0].write(db);
    // Exactly one row also shows that neither refused insert left anything behind.
    EXPECT_EQ(rows(heldDb()), 1);
}

} // namespace
