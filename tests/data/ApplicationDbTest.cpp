// The bookkeeping rows of a new user's AppDB.mdb: which rows exist, what they
// start with, and that the statements the suite runs against them reach them.

#include "tests/data/RawDb.h"

#include <gtest/gtest.h>
#include <set>

namespace kavri::test {
namespace {

constexpr qint64 kStationOneTop = 2147483647; // 0x7FFFFFFF
constexpr qint64 kStationTwoTop = 1610612735; // 0x5FFFFFFF

struct StartRow {
    const char* name;
    qint64 syncOption;
    qint64 currCat;
};

// 3 = both ways; System 2 = back the handheld up (1 would restore it at
// every session); Install 1 = install queued applications.
const std::vector<StartRow> kRows = {
    {"Anniversary", 3, 0},
    {"Email", 3, 0},
    {"EmailMessage", 3, 0},
    {"Expense", 3, 0},
    {"ExpenseTypeNumberName", 3, 0},
    {"Memo", 3, -1},
    {"Phonebook", 3, 0},
    {"Scheduler", 3, 0},
    {"SchRepeat", 3, 0},
    {"SchException", 3, 0},
    {"SchVoice", 3, 0},
    {"Sketch", 3, 0},
    {"ToDo", 3, 0},
    {"ToDoVoice", 3, 0},
    {"Voice", 3, 0},
    {"System", 2, 0},
    {"Install", 1, 0},
};

RawDb appDb() {
    return RawDb(templatePath(QStringLiteral("AppDB.def")));
}

TEST(ApplicationDbTemplate, HoldsExactlyOneRowPerHandheldDatabase) {
    const std::vector<Row> rows =
        appDb().rows(QStringLiteral("SELECT DatabaseName FROM ApplicationDB"));
    std::multiset<QString> names;
    for (const Row& row : rows)
        names.insert(row.at(0).toString());
    std::multiset<QString> expected;
    for (const StartRow& row : kRows)
        expected.insert(QString::fromLatin1(row.name));
    EXPECT_EQ(names, expected);
}

// A user who never synchronised: everything on either side counts as new.
TEST(ApplicationDbTemplate, RowsStartAsNeverSynchronised) {
    const RawDb db = appDb();
    for (const StartRow& expected : kRows) {
        SCOPED_TRACE(expected.name);
        // The viewers read positions 8, 9 and 10 of select *.
        const std::vector<Row> rows =
            db.rows(QStringLiteral("SELECT * FROM ApplicationDB WHERE DatabaseName = ?"),
                    {QString::fromLatin1(expected.name)});
        ASSERT_EQ(rows.size(), 1u);
        const Row& row = rows.front();
        EXPECT_EQ(row.at(8), QVariant(kStationOneTop)) << "NewPC";
        EXPECT_EQ(row.at(9), QVariant(kStationOneTop)) << "CurrRecord";
        EXPECT_EQ(row.at(10), QVariant(expected.currCat)) << "CurrCat";

        const Row named =
            db.rows(QStringLiteral("SELECT SyncOption, LastDate, LastPC, LastPDA, "
                                   "EmailLastSyncSent, EmailLastSyncOutbox, EmailNewPCOutbox "
                                   "FROM ApplicationDB WHERE DatabaseName = ?"),
                    {QString::fromLatin1(expected.name)})
                .front();
        EXPECT_EQ(named.at(0), QVariant(expected.syncOption)) << "SyncOption";
        EXPECT_EQ(named.at(1), QVariant(QStringLiteral("1900-01-01 00:00:00"))) << "LastDate";
        EXPECT_EQ(named.at(2), QVariant(kStationOneTop)) << "LastPC";
        EXPECT_EQ(named.at(3), QVariant(qint64(0))) << "LastPDA";
        for (int counter = 4; counter < 7; ++counter)
            EXPECT_EQ(named.at(counter), QVariant(qint64(0))) << "e-mail counter " << counter;
    }
}

// The sent and draft counters: zero for mail, but for the Scheduler row,
// which keeps its lowest AlarmNumber and Key in them, the top of the range.
TEST(ApplicationDbTemplate, CountersThatOnlyMoveDownStartAtTheTop) {
    const RawDb db = appDb();
    const QString sql =
        QStringLiteral("SELECT EmailNewPCSent, EmailNewPCDraft, EmailLastSyncDraft FROM "
                       "ApplicationDB WHERE DatabaseName = ?");
    EXPECT_EQ(db.rows(sql, {QStringLiteral("Scheduler")}).front(),
              (Row{kStationOneTop, kStationOneTop, kStationOneTop}));
    EXPECT_EQ(db.rows(sql, {QStringLiteral("EmailMessage")}).front(),
              (Row{qint64(0), qint64(0), qint64(0)}));

    // The appointment conduit lowers them with statements of this shape; from 0
    // nothing would ever change.
    TemplateCopy copy(QStringLiteral("AppDB.def"));
    EXPECT_EQ(copy.db().execute(QStringLiteral(
                  "update ApplicationDB set EMailNewPCDraft = 2147480000 where DatabaseName = "
                  "'Scheduler' and EMailNewPCDraft > 2147480000")),
              1);
    EXPECT_EQ(copy.db().execute(QStringLiteral(
                  "update ApplicationDB set EMailLastSyncDraft = 2147480000 where DatabaseName "
                  "= 'Scheduler' and EMailLastSyncDraft > 2147480000")),
              1);
}

// The first session compares every handheld date with LastDate; the
// handheld's dates start in 1972. Stored as text, the comparison is a text
// comparison, and the declared type still marks the column as a date.
TEST(ApplicationDbTemplate, LastDateIsATextDateOlderThanAnyHandheldDate) {
    const RawDb db = appDb();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM ApplicationDB WHERE "
                                       "typeof(LastDate) <> 'text' OR NOT (LastDate < "
                                       "'1972-01-01 00:00:00')"))
                  .toInt(),
              0);
    const QString declared =
        db.scalar(QStringLiteral("SELECT type FROM pragma_table_info('ApplicationDB') WHERE "
                                 "name = 'LastDate'"))
            .toString()
            .toUpper();
    EXPECT_TRUE(declared.contains(QLatin1String("DATE")) &&
                declared.contains(QLatin1String("TEXT")))
        << declared.toStdString();
}

// Statements as the suite spells them (column names in other letter cases
// included) must find every column they name.
TEST(ApplicationDbTemplate, StatementsOfTheSuiteCompile) {
    const std::vector<const char*> statements = {
        "select SyncOption, LastPDA from ApplicationDB  where DatabaseName = 'Voice'",
        "select LastDate from ApplicationDB where DatabaseName = 'Memo'",
        "select LastPC, LastPDA, NewPC from ApplicationDB where DatabaseName = 'Memo'",
        "update ApplicationDB set LastPC = NewPC, LastPDA = 0 where DatabaseName = 'Memo'",
        "update ApplicationDB set LastPC = NewPC where LastPC < NewPC",
        "update ApplicationDB set LastPC = 2147483647, LastPDA = 0, NewPC = 2147483647, "
        "CurrRecord = 2147483647,EmailLastSyncOutbox = 0, EmailNewPCOutbox = 0, "
        "EmailLastSyncSent = 0, EmailNewPCSent = 0,EmailLastSyncDraft = 0, EmailNewPCDraft = 0, "
        "LastDate = '1900-01-01 00:00:00'",
        "select EMailLastSyncSent,EMailLastSyncOutbox, EMailLastSyncDraft, EMailNewPCSent, "
        "EMailNewPCOutbox, EMailNewPCDraft from ApplicationDB where DatabaseName = "
        "'EmailMessage'",
        "update ApplicationDB set EMailNewPCSent = 5, EmailLastSyncSent = 5 where DatabaseName = "
        "'EmailMessage'",
        "update ApplicationDB set EMailNewPCOutbox = 5, EmailLastSyncOutbox = 5 where "
        "DatabaseName = 'EmailMessage'",
        "update ApplicationDB set EMailNewPCDraft = 5, EmailLastSyncDraft = 5 where DatabaseName "
        "= 'EmailMessage'",
        "UPDATE ApplicationDB SET NewPC = 5 WHERE databaseName = 'Memo'",
        "update ApplicationDB set SyncOption = 0 where DatabaseName = 'Voice'",
        "update ApplicationDB set CurrRecord = 5, CurrCat = 2 where DatabaseName = 'Expense'",
    };
    const RawDb db = appDb();
    for (const char* sql : statements)
        EXPECT_EQ(db.compileError(QString::fromLatin1(sql)), "") << sql;
}

// Taking station 2 moves every row's PC marks to that station's range; a row
// with a Null or negative databaseid would keep station 1's ids.
TEST(ApplicationDbTemplate, StationTwoResetReachesEveryRow) {
    TemplateCopy copy(QStringLiteral("AppDB.def"));
    EXPECT_EQ(copy.db().execute(QStringLiteral("Update ApplicationDB Set lastpc = 1610612735, "
                                               "newpc = 1610612735 where databaseid >= 0")),
              int(kRows.size()));
    EXPECT_EQ(copy.db().execute(QStringLiteral(
                  "Update ApplicationDB Set EmailNewPCDraft = 1610612735, EmailLastSyncDraft = "
                  "1610612735 ,EmailNewPCSent = 1610612735 where databasename = 'Scheduler'")),
              1);
    EXPECT_EQ(copy.db()
                  .scalar(QStringLiteral("SELECT count(*) FROM ApplicationDB WHERE LastPC = ? "
                                         "AND NewPC = ?"),
                          {kStationTwoTop, kStationTwoTop})
                  .toInt(),
              int(kRows.size()));
}

} // namespace
} // namespace kavri::test
