// The generated templates read through the database layer the way the
// programs read them: by position where they depend on column order, by name
// elsewhere, with dates and Nulls as the bookkeeping code expects them.

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/Recordset.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace platform::db {
namespace {

class TemplateRead : public ::testing::Test {
protected:
    // Opening switches a file to WAL, so the tests work on copies and leave
    // the build's templates as the generator wrote them.
    Database openCopy(const QString& templateName, const QString& copyName) {
        const QString from = kavri::installedDataFolder() + QLatin1Char('/') + templateName;
        const QString to = m_dir.filePath(copyName);
        copyDatabaseFile(from, to);
        Database db;
        db.open(to);
        return db;
    }
    QTemporaryDir m_dir;
};

TEST_F(TemplateRead, BookkeepingColumnsReadByPositionAndName) {
    Database appDb = openCopy(QStringLiteral("AppDB.def"), QStringLiteral("AppDB.mdb"));
    Recordset rs =
        appDb.openRecordset(RecordsetType::Snapshot, QStringLiteral("select * from ApplicationDB"));
    ASSERT_FALSE(rs.isEof());
    // The viewers read these three by number.
    EXPECT_EQ(rs.fieldName(8), QStringLiteral("NewPC"));
    EXPECT_EQ(rs.fieldName(9), QStringLiteral("CurrRecord"));
    EXPECT_EQ(rs.fieldName(10), QStringLiteral("CurrCat"));
    for (; !rs.isEof(); rs.moveNext()) {
        EXPECT_EQ(rs.value(8), rs.value(QStringLiteral("newpc")));
        EXPECT_EQ(rs.value(8).toLongLong(), 0x7FFFFFFF);
        EXPECT_EQ(rs.value(QStringLiteral("LastDate")).toDateTime(),
                  QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    }
}

TEST_F(TemplateRead, JetStatementsOfTheBookkeepingRunOnTheTemplate) {
    Database appDb = openCopy(QStringLiteral("AppDB.def"), QStringLiteral("AppDB.mdb"));
    appDb.execute(QStringLiteral("update ApplicationDB set LastDate = #07 31 1999 01:00:00#, "
                                 "LastPC = NewPC where DatabaseName = 'memo'"));
    EXPECT_EQ(appDb.recordsAffected(), 1);
    Recordset rs = appDb.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select LastDate from ApplicationDB where DatabaseName = ?"),
        {QStringLiteral("Memo")});
    ASSERT_FALSE(rs.isEof());
    EXPECT_EQ(rs.value(0).toDateTime(), QDateTime(QDate(1999, 7, 31), QTime(1, 0)));
}

TEST_F(TemplateRead, SettingsBlockIsFoundAndWalkedInOrder) {
    Database appDb = openCopy(QStringLiteral("AppDB.def"), QStringLiteral("AppDB.mdb"));
    Recordset rs =
        appDb.openRecordset(RecordsetType::Dynaset, QStringLiteral("Select * from SystemSetting"));
    ASSERT_TRUE(rs.findFirst(
        QStringLiteral("SystemSettingItem = 'CLOCK' AND SystemSettingSubItem = 'AUTOTIMEOFF'")));
    // The settings copy writes the rows that follow the first one of a block.
    const QStringList values = {QStringLiteral("5"), QStringLiteral("-1"), QStringLiteral("0"),
                                QStringLiteral("1"), QStringLiteral("2")};
    for (const QString& v : values) {
        EXPECT_EQ(rs.value(1).toString(), QStringLiteral("CLOCK"));
        rs.edit();
        rs.setValue(3, v);
        rs.update();
        rs.moveNext();
    }
    Recordset check = appDb.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select SystemValue from SystemSetting where SystemSettingItem = 'clock'"));
    QStringList stored;
    for (; !check.isEof(); check.moveNext())
        stored << check.value(0).toString();
    EXPECT_EQ(stored, values);
}

TEST_F(TemplateRead, NewUserRowHoldsEmptySyncIdNotNull) {
    Database profile = openCopy(QStringLiteral("profile.def"), QStringLiteral("Profile.mdb"));
    profile.execute(QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                                   "values (?, ?, ?, ?)"),
                    {QStringLiteral("Ann O'Hara"), QStringLiteral("1\\"), QStringLiteral("Ann"),
                     QStringLiteral("O'Hara")});
    Recordset rs = profile.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select * from UserData where Name1st = ? and SyncID = ''"),
        {QStringLiteral("ANN")});
    ASSERT_FALSE(rs.isEof());
    EXPECT_EQ(rs.fieldName(12), QStringLiteral("SyncID"));
    EXPECT_FALSE(rs.isNull(12));
    EXPECT_EQ(rs.value(1).toString(), QStringLiteral("1\\"));
}

} // namespace
} // namespace platform::db
