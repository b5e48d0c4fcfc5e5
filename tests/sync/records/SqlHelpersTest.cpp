// The helpers that test desktop rows: id texts, existence and date comparison.

#include "sync/records/SqlHelpers.h"

#include "tests/sync/profiles/ProfileFixture.h"
#include "sync/link/PdaDate.h"

using namespace profiletest;
using platform::db::Database;

namespace {

// Checks the helpers that turn ids into text, vet table and column names, and look up rows and
// their dates in a user's database. The plain tests call the conversions and name checks directly;
// the fixture opens a user, rebuilds the Memo table and leaves each test to add its own rows. Ids
// are 32-bit patterns that the database holds as signed numbers, and date differences count
// seconds, positive when the handheld is later.
TEST(IntToText, SignedThirtyTwoBits) {
    EXPECT_EQ(IntToText(static_cast<qint32>(0x80000000u)), QStringLiteral("-2147483648"));
    EXPECT_EQ(IntToText(static_cast<qint32>(0x80000001u)), QStringLiteral("-2147483647"));
    EXPECT_EQ(IntToText(0x7FFFFFFF), QStringLiteral("2147483647"));
    EXPECT_EQ(IntToText(0), QStringLiteral("0"));
}

// The first four bytes make the number, low byte first: 10 00 00 00 is 16, and 00 00 00 80 is the
// lowest signed value. Fewer than four bytes give 0, and a fifth byte is ignored.
TEST(FieldToIntText, LittleEndianSigned) {
    EXPECT_EQ(FieldToIntText(QByteArray::fromHex("010203")), QStringLiteral("0"));
    EXPECT_EQ(FieldToIntText(QByteArray()), QStringLiteral("0"));
    EXPECT_EQ(FieldToIntText(QByteArray::fromHex("10000000")), QStringLiteral("16"));
    EXPECT_EQ(FieldToIntText(QByteArray::fromHex("ffffffff99")), QStringLiteral("-1"));
    EXPECT_EQ(FieldToIntText(QByteArray::fromHex("00000080")), QStringLiteral("-2147483648"));
}

// A known name is matched in any letter case and comes back in its proper spelling; anything else
// gives no value, even a table that exists elsewhere, such as UserData. A column name may hold
// digits but not begin with one.
TEST(RecordTableName, OnlyTheSuitesTables) {
    EXPECT_EQ(RecordTableName(QStringLiteral("memo")), QStringLiteral("Memo"));
    EXPECT_EQ(RecordTableName(QStringLiteral("SCHVOICE")), QStringLiteral("SchVoice"));
    EXPECT_EQ(RecordTableName(QStringLiteral("Memo where 1=1")), std::nullopt);
    EXPECT_EQ(RecordTableName(QStringLiteral("UserData")), std::nullopt);
    EXPECT_EQ(ColumnName(QStringLiteral("Name1st")), QStringLiteral("Name1st"));
    EXPECT_EQ(ColumnName(QStringLiteral("1st")), std::nullopt);
    EXPECT_EQ(ColumnName(QStringLiteral("Name1st from Memo --")), std::nullopt);
}

class SqlHelpersTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        openUser();
        // Borrowed from the global, which keeps ownership; it is only valid after openUser().
        m_db = g_pCurrentDb.get();
        // A table of the test's own, whatever the templates carry by now;
        // Sketch stands for a record table the database lacks.
        m_db->execute(QStringLiteral("drop table if exists Memo"));
        // Stays dropped, so the tests can ask for a table name that is accepted but has no table
        // behind it.
        m_db->execute(QStringLiteral("drop table if exists Sketch"));
        m_db->execute(QStringLiteral("create table Memo (RecordID INTEGER, ModifyDate DATETIME "
                                     "TEXT, Category INTEGER, Secret YESNO INTEGER, Lock YESNO "
                                     "INTEGER, Content TEXT)"));
    }
    // Fills only the id and the date; the other columns stay Null.
    void addMemo(qint32 id, const QDateTime& modified) {
        m_db->execute(QStringLiteral("insert into Memo (RecordID, ModifyDate) values (?, ?)"),
                      {id, modified});
    }
    Database* m_db = nullptr;
};

TEST_F(SqlHelpersTest, RecordExists) {
    const QDateTime when(QDate(2001, 3, 3), QTime(14, 5, 8));
    // Stored as -2147483648 but asked for below as 0x80000000u: both are the same 32 bits, and the
    // look-up has to bring them together.
    addMemo(static_cast<qint32>(0x80000000u), when); // category 0
    addMemo(1000, when);
    EXPECT_TRUE(RecordExists(m_db, QStringLiteral("Memo"), 0x80000000u));
    EXPECT_TRUE(RecordExists(m_db, QStringLiteral("Memo"), 1000));
    EXPECT_FALSE(RecordExists(m_db, QStringLiteral("Memo"), 1001));
    EXPECT_FALSE(RecordExists(m_db, QStringLiteral("Sketch"), 1000)) << "no such table here";
    EXPECT_FALSE(RecordExists(m_db, QStringLiteral("Memo where 1=1 or RecordID"), 5));
    EXPECT_FALSE(RecordExists(nullptr, QStringLiteral("Memo"), 1000));
    // Must come last, since no row can be read afterwards. The pointer is still set, so this tests
    // a closed database, not a null one.
    g_pCurrentDb->close();
    EXPECT_FALSE(RecordExists(m_db, QStringLiteral("Memo"), 1000));
}

TEST_F(SqlHelpersTest, CompareModifyDate) {
    const QDateTime desktop(QDate(2001, 3, 3), QTime(14, 5, 8));
    addMemo(1000, desktop);
    // Three rows share id 2000, dated 14:05:08, 14:04:08 and 14:06:08 in the order of insertion,
    // so the first row and the newest differ.
    addMemo(2000, desktop);
    addMemo(2000, desktop.addSecs(-60));
    addMemo(2000, desktop.addSecs(60));
    // The handheld's version is dated 14:05:18, ten seconds after the desktop row.
    const quint32 handheld = PackPdaDateTime(OleDateToPdaDateTime(desktop.addSecs(10)));

    EXPECT_EQ(CompareModifyDate(m_db, QStringLiteral("Memo"), 1000, handheld), 10);
    EXPECT_EQ(CompareModifyDate(m_db, QStringLiteral("Memo"), 1000,
                                PackPdaDateTime(OleDateToPdaDateTime(desktop.addSecs(-4)))),
              -4);
    // A missing row counts as older than the handheld's version (1), while a missing table gives
    // no difference (0).
    EXPECT_EQ(CompareModifyDate(m_db, QStringLiteral("Memo"), 3000, handheld), 1) << "no row";
    EXPECT_EQ(CompareModifyDate(m_db, QStringLiteral("Sketch"), 1000, handheld), 0) << "no table";
    // The first row in stored order, or the newest.
    EXPECT_EQ(CompareModifyDate(m_db, QStringLiteral("Memo"), 2000, handheld), 10);
    // The newest row is 14:06:08, and 14:05:18 is 50 seconds before it.
    EXPECT_EQ(CompareLatestModifyDate(m_db, QStringLiteral("Memo"), 2000, handheld), -50);

    // A Null date is the oldest there is: the handheld's version is newer.
    m_db->execute(QStringLiteral("insert into Memo (RecordID) values (4000)"));
    // Only the sign is fixed here, not the size of the difference.
    EXPECT_GT(CompareModifyDate(m_db, QStringLiteral("Memo"), 4000, handheld), 0);
}

} // namespace
