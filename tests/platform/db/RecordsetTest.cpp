/*
 * Exercises recordsets against a real database file: moving, reading fields, adding, editing and
 * removing rows, finding by Jet criteria, and the error each misuse must raise. The fixture makes
 * two small tables, and each test opens recordsets on them through the shared connection. Writes
 * go through addNew or edit, then setValue, then update. The results are then checked twice in
 * many tests, once through the recordset itself and once by a separate query that shows what
 * reached the table. Expected failures pass through one helper that turns an exception into its
 * error code.
 */
#include "platform/db/Recordset.h"

#include "DbTestSupport.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace platform::db;
using platform::db::test::rowsOf;

namespace {

// Runs the action and returns the code of the DbError it throws. Exceptions of other types are not
// caught and fail the test.
ErrorCode errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DbError& e) {
        return e.code();
    }
    // Means that nothing was thrown. No test here expects this code, so a missing error shows up
    // as a mismatch.
    return ErrorCode::ReservedError;
}

class RecordsetFixture : public ::testing::Test {
protected:
    // Setting holds two blocks of rows, CLOCK with ids 1 to 3 and COUNTRY with ids 4 and 5, which
    // the find tests rely on.
    void SetUp() override {
        path = folder.file(QStringLiteral("Current.mdb"));
        db = test::databaseWith(
            path, {test::kItemTable,
                   QStringLiteral("CREATE TABLE Setting (Id INTEGER, Item TEXT COLLATE NOCASE, "
                                  "SubItem TEXT COLLATE NOCASE, Value TEXT COLLATE NOCASE)")});
        const char* rows[][4] = {
            {"1", "CLOCK", "AUTOTIMEOFF", "0"},  {"2", "CLOCK", "COUNTRYA", "0"},
            {"3", "CLOCK", "COUNTRYB", "0"},     {"4", "COUNTRY", "DATEFORMAT", "1"},
            {"5", "COUNTRY", "TIMEFORMAT", "1"},
        };
        for (const auto& r : rows)
            db.execute(QStringLiteral("INSERT INTO Setting VALUES (?, ?, ?, ?)"),
                       {QString::fromUtf8(r[0]).toInt(), QString::fromUtf8(r[1]),
                        QString::fromUtf8(r[2]), QString::fromUtf8(r[3])});
        // Inserted out of id order, so that tests can tell table order (30, 10, 20) from sorted
        // order. The date follows the id: 20 gives 2001-02-02 10:00:00. Row 20 alone has Secret
        // set, and Content, Amount and Data stay Null.
        for (int id : {30, 10, 20})
            db.execute(QStringLiteral("INSERT INTO Item (RecordID, ModifyDate, Secret, Name) "
                                      "VALUES (?, ?, ?, ?)"),
                       {id, QStringLiteral("2001-02-0%1 10:00:00").arg(id / 10), id == 20,
                        QStringLiteral("Name%1").arg(id)});
    }

    // Must come before db, so that the folder outlives the database object.
    test::TempFolder folder;
    QString path;
    Database db;
};

// Follows the DAO model, in which the position can also lie just before the first row or just
// after the last.
TEST_F(RecordsetFixture, NavigatesLikeDao) {
    Recordset rs = db.openRecordset(RecordsetType::Snapshot, QStringLiteral("SELECT * FROM Item"));
    // The whole count at once, without MoveLast first.
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_FALSE(rs.isBof());
    EXPECT_EQ(rs.value(0).toInt(), 30);
    rs.moveNext();
    rs.moveNext();
    EXPECT_EQ(rs.value(0).toInt(), 20);
    // Stepping off the last row is allowed and sets EOF. There is then no row to read, and a
    // further step is an error, but movePrev returns to the last row.
    rs.moveNext();
    EXPECT_TRUE(rs.isEof());
    EXPECT_EQ(errorOf([&] { rs.value(0); }), ErrorCode::NoCurrentRecord);
    EXPECT_EQ(errorOf([&] { rs.moveNext(); }), ErrorCode::NoCurrentRecord);
    rs.movePrev();
    EXPECT_EQ(rs.value(0).toInt(), 20);
    rs.moveFirst();
    // The same rule at the front: one step before the first row is allowed, the second is refused.
    rs.movePrev();
    EXPECT_TRUE(rs.isBof());
    EXPECT_EQ(errorOf([&] { rs.movePrev(); }), ErrorCode::NoCurrentRecord);
    // A refused move does not spoil the recordset; it can still be placed on a row.
    rs.moveLast();
    EXPECT_EQ(rs.value(0).toInt(), 20);

    // With no rows, BOF and EOF are both true from the start, and even moveFirst fails because
    // there is nothing to move to.
    Recordset none = db.openRecordset(RecordsetType::Snapshot,
                                      QStringLiteral("SELECT * FROM Item WHERE RecordID < 0"));
    EXPECT_TRUE(none.isBof());
    EXPECT_TRUE(none.isEof());
    EXPECT_EQ(none.recordCount(), 0);
    EXPECT_EQ(errorOf([&] { none.moveFirst(); }), ErrorCode::NoCurrentRecord);
}

TEST_F(RecordsetFixture, FieldsByPositionAndByName) {
    Recordset rs = db.openRecordset(RecordsetType::Snapshot,
                                    QStringLiteral("SELECT * FROM Item WHERE RecordID = ?"), {20});
    // The seven columns of Item in declared order, so the valid positions are 0 to 6.
    ASSERT_EQ(rs.fieldCount(), 7);
    EXPECT_EQ(rs.fieldName(3), QStringLiteral("Name"));
    // Names are matched without regard to case. An unknown name gives -1 here, whereas reading a
    // value by that name raises ItemNotFound.
    EXPECT_EQ(rs.fieldIndex(QStringLiteral("modifydate")), 1);
    EXPECT_EQ(rs.fieldIndex(QStringLiteral("Nope")), -1);
    EXPECT_EQ(rs.value(3), rs.value(QStringLiteral("NAME")));
    EXPECT_EQ(rs.value(0).toInt(), 20);
    // The column is declared YESNO, so the value arrives as a bool and not as the stored number.
    EXPECT_EQ(rs.value(QStringLiteral("Secret")), QVariant(true));
    EXPECT_EQ(rs.value(QStringLiteral("ModifyDate")).toDateTime(),
              QDateTime(QDate(2001, 2, 2), QTime(10, 0), Qt::LocalTime));
    EXPECT_TRUE(rs.isNull(QStringLiteral("Content")));
    // One past the last column.
    EXPECT_EQ(errorOf([&] { rs.value(7); }), ErrorCode::ItemNotFound);
    EXPECT_EQ(errorOf([&] { rs.value(QStringLiteral("Nope")); }), ErrorCode::ItemNotFound);
}

TEST_F(RecordsetFixture, DynasetAddsEditsAndDeletesRows) {
    Recordset rs = db.openRecordset(RecordsetType::Dynaset, QStringLiteral("SELECT * FROM Item"));
    ASSERT_TRUE(rs.canUpdate());

    // AddNew joins the end; the recordset stays on the row it was on.
    rs.addNew();
    rs.setValue(QStringLiteral("RecordID"), 40);
    rs.setValue(QStringLiteral("Name"), QStringLiteral("added"));
    rs.update();
    EXPECT_EQ(rs.value(0).toInt(), 30);
    EXPECT_EQ(rs.recordCount(), 4);
    // After update the recordset is still on row 30, so this call is needed to reach the new row
    // 40.
    rs.moveToLastModified();
    EXPECT_EQ(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("added"));
    EXPECT_FALSE(rs.value(QStringLiteral("Secret")).isValid()); // never set: Null

    rs.moveFirst();
    rs.edit();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("edited"));
    // During an edit the row reads back the pending value, before update has written it.
    EXPECT_EQ(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("edited"));
    rs.update();
    rs.moveNext(); // 10
    // The removed row stays current but can no longer be read. moveNext then goes on to the row
    // after it, so removing inside a loop still needs its usual step forward.
    rs.remove();
    EXPECT_EQ(errorOf([&] { rs.value(0); }), ErrorCode::RecordDeleted);
    rs.moveNext();
    EXPECT_EQ(rs.value(0).toInt(), 20);
    // Three rows started, one was added and one removed: 30, 20 and 40 remain.
    EXPECT_EQ(rs.recordCount(), 3);

    // An edit left without Update changes nothing.
    rs.edit();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("dropped"));
    // Moving away discards the pending edit, so the query below finds Name20 and not "dropped".
    rs.moveFirst();
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT RecordID, Name FROM Item")),
              QStringLiteral("30|edited;20|Name20;40|added"));
}

// What an added or edited row holds afterwards is what the table stored:
// its defaults and its own types, not only the values the caller set.
TEST_F(RecordsetFixture, AWrittenRowShowsWhatTheTableStored) {
    // Name and Made have defaults and are not set by the loop below, so their values can come from
    // nowhere but the table.
    db.execute(QStringLiteral("CREATE TABLE Counter (Id INTEGER, Name TEXT DEFAULT 'none', "
                              "Made DATETIME DEFAULT '2001-01-01 00:00:00', Total INTEGER)"));
    Recordset rs =
        db.openRecordset(RecordsetType::Dynaset, QStringLiteral("SELECT * FROM Counter"));
    for (int id : {1, 2}) {
        rs.addNew();
        rs.setValue(QStringLiteral("Id"), id);
        // Gives " 41 " and " 42 ", text with spaces around the number. The INTEGER column turns it
        // into a number, and the recordset must show that number instead of the text it was given.
        rs.setValue(QStringLiteral("Total"), QStringLiteral(" 4%1 ").arg(id));
        rs.update();
    }
    // Row 2 is checked as it stands after addNew, without a requery.
    rs.moveLast();
    EXPECT_EQ(rs.value(QStringLiteral("Id")).toInt(), 2);
    EXPECT_EQ(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("none"));
    EXPECT_EQ(rs.value(QStringLiteral("Made")).toDateTime(),
              QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(rs.value(QStringLiteral("Total")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(rs.value(QStringLiteral("Total")).toInt(), 42);
    rs.moveFirst();
    rs.edit();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("first"));
    rs.update();
    // The row is still current after update and shows the new name next to the values that were
    // not touched.
    EXPECT_EQ(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("first"));
    EXPECT_EQ(rs.value(QStringLiteral("Total")).toInt(), 41);
    EXPECT_EQ(test::rowsOf(db, QStringLiteral("SELECT * FROM Counter")),
              QStringLiteral("1|first|2001-01-01 00:00:00|41;2|none|2001-01-01 00:00:00|42"));
}

// A row can be written back only when it stands for one row of one table. Snapshots are refused
// whatever their query is.
TEST_F(RecordsetFixture, WritesAreRefusedWhereRowsDoNotMapToOneTable) {
    Recordset snapshot =
        db.openRecordset(RecordsetType::Snapshot, QStringLiteral("SELECT * FROM Item"));
    EXPECT_FALSE(snapshot.canUpdate());
    EXPECT_EQ(errorOf([&] { snapshot.edit(); }), ErrorCode::ReadOnly);
    EXPECT_EQ(errorOf([&] { snapshot.addNew(); }), ErrorCode::ReadOnly);
    EXPECT_EQ(errorOf([&] { snapshot.remove(); }), ErrorCode::ReadOnly);

    // A join, a DISTINCT, a plain count and a grouping: in none of them does a result row belong
    // to a single stored row. Opening such a dynaset succeeds, canUpdate is false, and the error
    // comes when a write is tried.
    for (const char* sql :
         {"SELECT Item.Name, Setting.Item FROM Item, Setting", "SELECT DISTINCT Name FROM Item",
          "SELECT count(*) FROM Item", "SELECT Item, count(*) FROM Setting GROUP BY Item"}) {
        SCOPED_TRACE(sql);
        Recordset rs = db.openRecordset(RecordsetType::Dynaset, QString::fromUtf8(sql));
        EXPECT_FALSE(rs.canUpdate());
        EXPECT_EQ(errorOf([&] { rs.edit(); }), ErrorCode::ReadOnly);
    }

    // A computed column of an editable dynaset cannot be written; the others can.
    Recordset mixed =
        db.openRecordset(RecordsetType::Dynaset,
                         QStringLiteral("SELECT RecordID, left$(Name, 2) AS Short FROM Item"));
    ASSERT_TRUE(mixed.canUpdate());
    mixed.edit();
    // Column 1 is the result of left$ and has no stored field behind it. The refusal comes from
    // setValue, not later from update.
    EXPECT_EQ(errorOf([&] { mixed.setValue(1, QStringLiteral("x")); }),
              ErrorCode::CannotUpdateField);
    // A recordset takes statements that return rows. The DELETE must be refused before it runs,
    // which the count of 3 below confirms.
    EXPECT_EQ(errorOf([&] {
                  Recordset(db).open(RecordsetType::Snapshot, QStringLiteral("DELETE FROM Item"));
              }),
              ErrorCode::InvalidArgument);
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT count(*) FROM Item")), QStringLiteral("3"));
}

// Each case assigns one value to row 30 and reads the column back from the table. Numbers in text
// become numbers, any tested nonzero Secret is true, and empty text in a date column becomes Null.
// Text that cannot be converted is refused.
TEST_F(RecordsetFixture, AssignedValuesConvertAsJetConvertedThem) {
    const struct {
        const char* field;
        QVariant value;
        const char* stored; // nullptr: refused
    } cases[] = {
        {"Secret", QStringLiteral("TRUE"), "true"},
        {"Secret", QStringLiteral("False"), "false"},
        {"Secret", -1, "true"},
        {"Secret", QStringLiteral("maybe"), nullptr},
        {"ModifyDate", QStringLiteral("Jul 31 1999 01:00:00"), "1999-07-31 01:00:00"},
        {"ModifyDate", QStringLiteral("1999-07-31 01:00:00"), "1999-07-31 01:00:00"},
        {"ModifyDate", QDateTime(QDate(2002, 3, 4), QTime(5, 6, 7), Qt::LocalTime),
         "2002-03-04 05:06:07"},
        {"ModifyDate", QStringLiteral(""), "NULL"},
        {"ModifyDate", QStringLiteral("31 Febtember"), nullptr},
        {"RecordID", QStringLiteral("42"), "42"},
        {"RecordID", QStringLiteral("-2147483648"), "-2147483648"},
        {"RecordID", QStringLiteral("forty"), nullptr},
        {"Amount", QStringLiteral("12.5"), "12.5"},
        {"Name", 17, "17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        SCOPED_TRACE(c.value.toString().toStdString());
        Recordset rs = db.openRecordset(RecordsetType::Dynaset,
                                        QStringLiteral("SELECT * FROM Item WHERE RecordID = 30"));
        rs.edit();
        const QString field = QString::fromUtf8(c.field);
        if (!c.stored) {
            // The conversion happens in setValue, so the caller learns of a bad value at the
            // assignment. The edit is still open afterwards and is cancelled.
            EXPECT_EQ(errorOf([&] { rs.setValue(field, c.value); }), ErrorCode::ConversionError);
            rs.cancelUpdate();
            continue;
        }
        rs.setValue(field, c.value);
        rs.update();
        // The case may have changed the very columns that identify the row, so it is looked up by
        // its present RecordID or by its first name. After RecordID becomes 42, both still lead to
        // it.
        Recordset check = db.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("SELECT %1 FROM Item WHERE RecordID = ? OR Name = 'Name30'").arg(field),
            {rs.value(QStringLiteral("RecordID"))});
        EXPECT_EQ(test::cellText(check.value(0)), QString::fromUtf8(c.stored));
        // Puts the id back for the next case, finding the row by name. A case that changes Name
        // must therefore come after those that change RecordID, as the last one does.
        db.execute(QStringLiteral("UPDATE Item SET RecordID = 30 WHERE Name = 'Name30'"));
    }
}

// Criteria are written as in a Jet WHERE clause and compare text without regard to case, so
// 'clock' finds CLOCK.
TEST_F(RecordsetFixture, FindsRowsByJetCriteria) {
    Recordset rs =
        db.openRecordset(RecordsetType::Dynaset, QStringLiteral("Select * from Setting"));
    ASSERT_TRUE(rs.findFirst(QStringLiteral("Item = 'clock' AND SubItem = 'AutoTimeOff'")));
    EXPECT_EQ(rs.value(0).toInt(), 1);
    // In the last case, text is compared by order: DATEFORMAT lies between 'D' and 'E', while
    // COUNTRYB comes before and TIMEFORMAT after.
    const struct {
        const char* criteria;
        const char* ids; // every match, found with findFirst then findNext
    } cases[] = {
        {"Item = 'COUNTRY'", "4;5"},
        {"Item <> 'country'", "1;2;3"},
        {"Id > 2 AND Id < 5", "3;4"},
        {"Id < 2 OR SubItem = 'timeformat'", "1;5"},
        {"(Item = 'CLOCK' OR Item = 'COUNTRY') AND Value = '1'", "4;5"},
        {"SubItem LIKE 'country*'", "2;3"},
        {"SubItem LIKE '*FORMAT'", "4;5"},
        {"Id = 99", ""},
        {"SubItem > 'D' AND SubItem < 'E'", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.criteria);
        const QString criteria = QString::fromUtf8(c.criteria);
        // Places the recordset on Id 2. findFirst must still search from the top, so "Id < 2 OR
        // SubItem = 'timeformat'" gives 1 and then 5.
        rs.moveFirst();
        rs.moveNext(); // a failed find leaves the recordset where it was
        QStringList found;
        // findNext goes on from the row just found, and the loop ends at the first search without
        // a match.
        for (bool hit = rs.findFirst(criteria); hit; hit = rs.findNext(criteria))
            found << rs.value(QStringLiteral("Id")).toString();
        EXPECT_EQ(found.join(u';'), QString::fromUtf8(c.ids));
        if (found.isEmpty()) {
            // Id 99 does not exist, so the recordset must still be on Id 2.
            EXPECT_EQ(rs.value(0).toInt(), 2);
        }
    }

    // Searches from the end: Id 3 is the last CLOCK row, and findPrev then steps back to Id 2.
    ASSERT_TRUE(rs.findLast(QStringLiteral("Item = 'Clock'")));
    EXPECT_EQ(rs.value(0).toInt(), 3);
    ASSERT_TRUE(rs.findPrev(QStringLiteral("Item = 'Clock'")));
    EXPECT_EQ(rs.value(0).toInt(), 2);
    // A well-formed criterion naming an unknown field and one that breaks off have different error
    // codes.
    EXPECT_EQ(errorOf([&] { rs.findFirst(QStringLiteral("NoSuchField = 1")); }),
              ErrorCode::UnknownField);
    EXPECT_EQ(errorOf([&] { rs.findFirst(QStringLiteral("Item = ")); }), ErrorCode::SyntaxError);
}

TEST_F(RecordsetFixture, WalksABlockFromAFoundRowEditingEachRow) {
    // Find the first row of a block, then write the rows that follow it.
    Recordset rs =
        db.openRecordset(RecordsetType::Dynaset, QStringLiteral("Select * from Setting"));
    rs.moveLast();
    rs.moveFirst();
    ASSERT_TRUE(rs.findFirst(QStringLiteral("Item = 'CLOCK' AND SubItem = 'AUTOTIMEOFF'")));
    // Three values for the three CLOCK rows. The empty QVariant is stored as Null, and the two
    // COUNTRY rows keep their 1.
    const QVariant values[] = {QStringLiteral("5"), QStringLiteral("-1"), QVariant()};
    for (const QVariant& v : values) {
        rs.edit();
        rs.setValue(QStringLiteral("Value"), v);
        rs.update();
        // update leaves the edited row current, so the step to the next row has to be made here.
        rs.moveNext();
    }
    EXPECT_EQ(rowsOf(db, QStringLiteral("Select Value from Setting")),
              QStringLiteral("5;-1;NULL;1;1"));
}

TEST_F(RecordsetFixture, ChangesByAnotherConnectionShowOnRequeryAndStopStaleWrites) {
    Recordset rs = db.openRecordset(RecordsetType::Dynaset, QStringLiteral("SELECT * FROM Item"));
    // A second connection to the same file, whose changes the open recordset is not told about.
    Database other = openDatabase(path);
    other.execute(QStringLiteral("DELETE FROM Item WHERE RecordID = 30"));
    other.execute(QStringLiteral("INSERT INTO Item (RecordID) VALUES (50)"));

    // The rows read at open stay as they were.
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(rs.value(0).toInt(), 30);
    // The row is gone from the file but still in the recordset, so editing it is allowed. The loss
    // is noticed in update, when there is no stored row left to change.
    rs.edit();
    rs.setValue(QStringLiteral("Name"), QStringLiteral("too late"));
    EXPECT_EQ(errorOf([&] { rs.update(); }), ErrorCode::RecordDeleted);
    // The failed update leaves the edit open, so it is dropped before remove is tried.
    rs.cancelUpdate();
    EXPECT_EQ(errorOf([&] { rs.remove(); }), ErrorCode::RecordDeleted);

    // Reads the table again and starts at its first row. The count is 3 as before, but the rows
    // are now 10, 20 and 50.
    rs.requery();
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(rs.value(0).toInt(), 10);
    rs.moveLast();
    EXPECT_EQ(rs.value(0).toInt(), 50);
    EXPECT_EQ(rowsOf(db, QStringLiteral("SELECT count(*) FROM Item WHERE Name = 'too late'")),
              QStringLiteral("0"));
}

// Rows are read into the form callers get, but whatever the file holds reads
// as it always did, and a find still compares what is stored.
TEST_F(RecordsetFixture, StoredDatesAndYesNoReadAndMatchAsStored) {
    // The dates cover the normal form, a date alone, a T between date and time, a thirteenth month
    // and plain words. The last two cannot be read as dates and come back as the stored text. For
    // Secret, 5, -1 and the text "yes" all read as true.
    const struct {
        const char* date;
        QVariant secret;
        const char* seen; // ModifyDate|Secret as read
    } cases[] = {
        {"2001-02-03 04:05:06", 1, "2001-02-03 04:05:06|true"},
        {"2001-02-03", 0, "2001-02-03 00:00:00|false"},
        {"2001-02-03T04:05:06", 5, "2001-02-03 04:05:06|true"},
        {"2001-13-03 04:05:06", QStringLiteral("yes"), "2001-13-03 04:05:06|true"},
        {"not a date", -1, "not a date|true"},
    };
    db.execute(QStringLiteral("DELETE FROM Item"));
    int id = 0;
    for (const auto& c : cases)
        db.execute(QStringLiteral("INSERT INTO Item (RecordID, ModifyDate, Secret) "
                                  "VALUES (?, ?, ?)"),
                   {++id, QString::fromLatin1(c.date), c.secret});
    Recordset rs = db.openRecordset(RecordsetType::Dynaset,
                                    QStringLiteral("SELECT ModifyDate, Secret FROM Item"));
    id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        ++id;
        // The criteria are built from the stored values, not from those the caller sees. The third
        // row is found by '2001-02-03T04:05:06' and 5, though it reads as 2001-02-03 04:05:06 and
        // true. Text values need quotes, numbers do not.
        ASSERT_TRUE(rs.findFirst(
            QStringLiteral("ModifyDate = '%1' AND Secret = %2")
                .arg(QString::fromLatin1(c.date), c.secret.typeId() == QMetaType::QString
                                                      ? u'\'' + c.secret.toString() + u'\''
                                                      : c.secret.toString())));
        const QVariant date = rs.value(0);
        EXPECT_EQ(test::cellText(date) + u'|' + test::cellText(rs.value(1)),
                  QString::fromLatin1(c.seen));
        // A cell arrives as a date exactly when parseDbDate accepts its text, so the two must
        // agree on what a date is.
        EXPECT_EQ(date.typeId() == QMetaType::QDateTime,
                  parseDbDate(QString::fromLatin1(c.date)).has_value());
    }
}

// A result larger than one block of cells: rows removed and added close up
// and grow across the blocks, and a later result reusing them shows only its
// own values.
TEST_F(RecordsetFixture, ALargeResultKeepsItsRowsInOrderThroughRemovesAndAdds) {
    constexpr int kRows = 1200; // 7 columns: about four blocks
    db.execute(QStringLiteral("DELETE FROM Item"));
    // One transaction around the inserts; otherwise SQLite would commit each of the 1200
    // separately.
    db.beginTrans();
    for (int i = 0; i < kRows; ++i)
        db.execute(QStringLiteral("INSERT INTO Item (RecordID, Name) VALUES (?, ?)"),
                   {i, QStringLiteral("n%1").arg(i)});
    db.commitTrans();
    std::vector<int> expected;
    for (int i = 0; i < kRows; ++i)
        expected.push_back(i);

    Recordset rs = db.openRecordset(RecordsetType::Dynaset, QStringLiteral("SELECT * FROM Item"));
    // The first row, the last row and two pairs of neighbours. With a pair, the second row is
    // looked for right after the one before it has been removed.
    for (const int gone : {0, 299, 300, 585, 586, 1199}) {
        ASSERT_TRUE(rs.findFirst(QStringLiteral("RecordID = %1").arg(gone)));
        rs.remove();
        // The same change is made to a plain list, which then gives the order the recordset must
        // show.
        expected.erase(std::find(expected.begin(), expected.end(), gone));
    }
    rs.addNew();
    rs.setValue(QStringLiteral("RecordID"), 5000);
    rs.setValue(QStringLiteral("Name"), QStringLiteral("added"));
    rs.update();
    expected.push_back(5000);

    // 1200 rows less six removed and one added makes 1195.
    ASSERT_EQ(rs.recordCount(), int(expected.size()));
    rs.moveFirst();
    // Walks all rows from the front. The added row comes last, whatever its id.
    for (const int id : expected) {
        ASSERT_EQ(rs.value(0).toInt(), id);
        ASSERT_EQ(rs.value(QStringLiteral("Name")).toString(),
                  id == 5000 ? QStringLiteral("added") : QStringLiteral("n%1").arg(id));
        rs.moveNext();
    }
    EXPECT_TRUE(rs.isEof());

    rs.close();
    // The same object is opened again with two columns instead of seven. Row 0 was removed, so ids
    // 1 and 2 remain, and Content must read as Null, with nothing left over from the earlier
    // result.
    rs.open(RecordsetType::Snapshot,
            QStringLiteral("SELECT Content, Name FROM Item WHERE RecordID < 3 ORDER BY RecordID"));
    EXPECT_EQ(rs.recordCount(), 2);
    EXPECT_TRUE(rs.isNull(0));
    EXPECT_EQ(rs.value(1).toString(), QStringLiteral("n1"));
}

TEST_F(RecordsetFixture, ARecordsetOutlivingItsDatabaseFailsCleanly) {
    Recordset rs = db.openRecordset(RecordsetType::Dynaset, QStringLiteral("SELECT * FROM Item"));
    // Closes the connection while the recordset is still open on it.
    db.close();
    // What was read stays readable; anything needing the file is refused.
    EXPECT_EQ(rs.value(0).toInt(), 30);
    EXPECT_EQ(errorOf([&] { rs.remove(); }), ErrorCode::ObjectClosed);
    EXPECT_EQ(errorOf([&] { rs.requery(); }), ErrorCode::ObjectClosed);
    // The refused requery must not have thrown away the rows already read.
    EXPECT_EQ(rs.value(0).toInt(), 30);
    // A recordset that was not given a database fails with the same code as one whose database was
    // closed.
    EXPECT_EQ(
        errorOf([&] { Recordset().open(RecordsetType::Snapshot, QStringLiteral("SELECT 1")); }),
        ErrorCode::ObjectClosed);
}

} // namespace
