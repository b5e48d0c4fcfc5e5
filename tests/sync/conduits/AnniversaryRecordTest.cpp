// The anniversary record in both directions: every conversion and clamp of the
// writer, the exact bytes of the packer, and the writer, category writer and
// row mover against databases made from the templates.

#include "RecordFixture.h"
#include "sync/conduits/Anniversary.h"
#include "sync/link/PdaText.h"
#include "sync/link/SyncCounter.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::db::Database;
using platform::db::RecordsetType;
using recordfixture::body;
using recordfixture::bytes;
using recordfixture::date;
using recordfixture::text;

// The year handed to the writer as the current one, so results don't depend on the clock. It
// differs from every year in the sample values, so a result of 2031 can only come from the
// fallback.
constexpr int kThisYear = 2031;

// A plain valid record; each case replaces one field.
std::vector<QByteArray> defaultFields() {
    // The position in this list is the field number that the cases below use. Field 2 is month
    // first and field 3 is year first. Field 11 is a binary year, low byte first: C4 07 is 0x07C4,
    // or 1988. It is kept different from the 1980 of field 5, so a test can tell which of the two
    // supplied InputYear.
    return {bytes({1}),         text("Ann's birthday"),
            text("03/05/2024"), text("2024/03/04"),
            bytes({1}),         text("1980"),
            text("3"),          text("5"),
            text("0"),          text("2"),
            bytes({1}),         bytes({0xC4, 0x07})};
}

TEST(AnniversaryWriter, ConvertsAndClampsEveryField) {
    // The number rows sit on both sides of each limit: month 12 is kept and 13 becomes 1, week 70
    // is kept and 71 becomes 1, sequence 5 is kept and 6 becomes 0. Zero is a valid month and is
    // not clamped. An empty value and a bad one need not agree: an empty week gives 0, but one out
    // of range gives 1.
    const struct {
        int field;
        QByteArray value;
        const char* column;
        // An invalid QVariant here means that the column must end up without a value, as for 30
        // February.
        QVariant expected;
    } cases[] = {
        {0, bytes({1}), "AlarmStatus", 1},
        {0, bytes({2}), "AlarmStatus", 0},
        {0, QByteArray(), "AlarmStatus", 0},
        {1, text("a\rb"), "Content", QStringLiteral("a\r\nb")},
        {2, text("03/05/2024"), "AnniDate", date(2024, 3, 5)},
        {2, text("02/30/2024"), "AnniDate", QVariant()},
        {2, text("1/2/99"), "AnniDate", date(1999, 4, 1)},
        {2, text("13/40/2024"), "AnniDate", date(2024, 1, 1)},
        {3, text("2024/03/04"), "AlarmDate", date(2024, 3, 4)},
        {3, text("99/1/2"), "AlarmDate", date(1999, 8, 1)},
        {4, bytes({1}), "YearlyRepeat", true},
        {4, bytes({2}), "YearlyRepeat", false},
        {5, text("1999"), "AnniYear", 1999},
        {5, text("99"), "AnniYear", kThisYear},
        {5, QByteArray(), "AnniYear", kThisYear},
        {5, text("19a9"), "AnniYear", kThisYear},
        {6, text("12"), "AnniMonth", 12},
        {6, text("0"), "AnniMonth", 0},
        {6, text("13"), "AnniMonth", 1},
        {6, text("-1"), "AnniMonth", 1},
        {6, text("+5x"), "AnniMonth", 5}, // the validated number, not the text
        {6, text("99999999999"), "AnniMonth", 1},
        {6, QByteArray(), "AnniMonth", 1},
        {7, text("31"), "AnniDay", 31},
        {7, text("32"), "AnniDay", 1},
        {8, text("70"), "AnniWeek", 70},
        {8, text("71"), "AnniWeek", 1},
        {8, text(""), "AnniWeek", 0},
        {9, text("5"), "Sequence", 5},
        {9, text("6"), "Sequence", 0},
        {10, bytes({2}), "AlarmIndicate", 1},
        {10, bytes({0}), "AlarmIndicate", 0},
        {11, bytes({0xCF, 0x07}), "InputYear", 1999},
        {11, bytes({0x6C, 0x07}), "InputYear", 1900},
        {11, bytes({0x34, 0x08}), "InputYear", 2100},
        {11, bytes({0x35, 0x08}), "InputYear", 1980}, // 2101: the record's year
        {11, bytes({0x07}), "InputYear", 1980},
    };
    for (const auto& c : cases) {
        // The raw value is shown as hex because many of the inputs are binary or hold control
        // characters. The trace is what identifies the failing row, since all rows share the same
        // checks.
        SCOPED_TRACE(std::string(c.column) + " from " + c.value.toHex(' ').toStdString());
        // The list is built afresh for each case, so a field replaced by one row can't affect the
        // next.
        std::vector<QByteArray> fields = defaultFields();
        fields[static_cast<std::size_t>(c.field)] = c.value;
        const QVariantMap columns = AnniversaryColumnsFromBody(body(fields), kThisYear);
        // A column missing from the map also reads as an invalid QVariant, so an absent column and
        // a null one count as the same here.
        const QVariant actual = columns.value(QString::fromLatin1(c.column));
        EXPECT_EQ(actual.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            // Comparing as text lets integer types of different width match but still tells a flag
            // from a number: YearlyRepeat must be a real bool, because true prints as "true" and 1
            // as "1".
            EXPECT_EQ(actual.toString().toStdString(), c.expected.toString().toStdString());
        }
    }
}

// The last step of the InputYear fallback. The field's own value 0x0835 is 2101, above the 2100
// limit, so the record's year is tried next; "99" is refused there too, which leaves the current
// year. With the default "1980" in field 5, the same bytes give 1980 in the table above.
TEST(AnniversaryWriter, InputYearFallsBackToThisYearWhenTheYearIsNotTaken) {
    std::vector<QByteArray> fields = defaultFields();
    fields[5] = text("99");
    fields[11] = bytes({0x35, 0x08});
    EXPECT_EQ(AnniversaryColumnsFromBody(body(fields), kThisYear).value("InputYear").toInt(),
              kThisYear);
}

// Only fields 0 and 1 exist in this body. The missing ones must act like empty ones: month 1,
// sequence 0, and the current year for AnniYear, which InputYear then takes over.
TEST(AnniversaryWriter, AShortBodyGivesDefaultsInsteadOfReadingPastIt) {
    const QVariantMap columns = AnniversaryColumnsFromBody(body({bytes({1}), text("x")}), 2031);
    EXPECT_EQ(columns.value("Content").toString(), QStringLiteral("x"));
    EXPECT_EQ(columns.value("AnniYear").toInt(), 2031);
    EXPECT_EQ(columns.value("AnniMonth").toInt(), 1);
    EXPECT_EQ(columns.value("Sequence").toInt(), 0);
    EXPECT_EQ(columns.value("InputYear").toInt(), 2031);
}

// Several values are picked because packing changes them: Category 0x103 doesn't fit in a byte,
// Content has a two-character line break, and AlarmIndicate is neither 0 nor 1. VoiceID is present
// although no packed field carries it.
QVariantMap sampleRow() {
    return {
        {"RecordID", 0x7FFFFFF0},
        {"ModifyDate", QDateTime(QDate(2026, 6, 1), QTime(12, 0, 4))},
        {"Category", 0x103},
        {"Secret", true},
        {"Lock", false},
        {"AlarmStatus", 1},
        {"Content", QStringLiteral("Hi\r\nYou")},
        {"AnniDate", date(2024, 3, 5)},
        {"AlarmDate", date(2024, 3, 4)},
        {"YearlyRepeat", true},
        {"AnniYear", 2024},
        {"AnniWeek", 0},
        {"AnniMonth", 3},
        {"AnniDay", 5},
        {"Sequence", 2},
        {"AlarmIndicate", 7},
        {"InputYear", 1999},
        {"VoiceID", 42},
    };
}

TEST(AnniversaryPacker, PacksAFullRecordToTheExactBytes) {
    const std::optional<PackedRecord> packed = PackConduitRow(AnniversaryConduit(), sampleRow());
    ASSERT_TRUE(packed);
    // Each field is a length byte followed by its data, and for these short fields that byte is
    // twice the length plus one. "Hi", one carriage return, "You" and the closing zero make 7
    // bytes, so the prefix is 0f. Text fields count their closing zero; the one-byte flags and the
    // binary year have none. AlarmIndicate 7 is sent as 01. fromHex skips the spaces, which are
    // only for reading.
    const QByteArray expected = QByteArray::fromHex("0301"
                                                    "0f 4869 0d 596f75 00"
                                                    "17 30332f30352f32303234 00"
                                                    "17 323032342f30332f3034 00"
                                                    "0301"
                                                    "0b 32303234 00"
                                                    "05 33 00"
                                                    "05 35 00"
                                                    "05 30 00"
                                                    "05 32 00"
                                                    "0301"
                                                    "05 cf07");
    EXPECT_EQ(packed->body.toHex(' ').toStdString(), expected.toHex(' ').toStdString());
    // These are data lengths without the prefix byte. They add up to 47, and the 12 prefixes bring
    // the body to 59 bytes.
    EXPECT_EQ(packed->fieldLengths, (std::vector<quint32>{1, 7, 11, 11, 1, 5, 2, 2, 2, 2, 1, 2}));
    // Only the length in the header is rounded; the body compared above remains 59 bytes long.
    EXPECT_EQ(packed->header.bodyLength, 60u); // 59 rounded up to a multiple of 4
    EXPECT_EQ(packed->header.recordId, 0x7FFFFFF0u);
    EXPECT_EQ(packed->header.fieldCount, 12);
    // Only the low byte of 0x103 is kept.
    EXPECT_EQ(packed->header.category, 0x03);
    EXPECT_EQ(packed->header.flags, kPdaFlagSecret);
    const PdaDateTime sent = UnpackPdaDateTime(packed->header.modifyDate);
    EXPECT_EQ(sent.year, 2026);
    // Months count from zero in the handheld's date, so June is 5, while days count from one.
    EXPECT_EQ(sent.month, 5);
    EXPECT_EQ(sent.day, 1);
    EXPECT_EQ(sent.hour, 12);
    EXPECT_EQ(sent.second, 4);
}

// A null date is sent as an empty text, which is just its closing zero, so the field is one byte
// long and not absent. AlarmStatus is packed unchanged but narrowed to on or off when read, so a
// value of 2 does not survive the round trip.
TEST(AnniversaryPacker, EmptyDatesAndOddValuesGoAsTheHandheldExpects) {
    QVariantMap row = sampleRow();
    row["AnniDate"] = QVariant();
    row["AlarmStatus"] = 2;
    row["Lock"] = true;
    row["Secret"] = false;
    const std::optional<PackedRecord> packed = PackConduitRow(AnniversaryConduit(), row);
    ASSERT_TRUE(packed);
    QByteArray field;
    GetRecordField(2, packed->body, &field);
    EXPECT_EQ(field, QByteArray(1, '\0'));
    GetRecordField(0, packed->body, &field);
    EXPECT_EQ(field, bytes({2}));
    EXPECT_EQ(packed->header.flags, kPdaFlagLocked);
    // The 2 comes back as "alarm off": only 1 means on.
    EXPECT_EQ(AnniversaryColumnsFromBody(packed->body, kThisYear).value("AlarmStatus").toInt(), 0);
}

// A user's three record databases from the templates.
class AnniversaryDbTest : public recordfixture::RecordDbTest {
protected:
    // The stored-record count is a global shared by all tests, so it is reset before each one;
    // otherwise the exact counts checked below would depend on which tests ran earlier.
    void SetUp() override {
        RecordDbTest::SetUp();
        SyncCounter(SyncCounterOp::Reset);
    }

    // Gives no value when the id has no row, which the mover tests use to check that a row has
    // left its source. Ids are signed here, so category ids with the top bit set must be cast by
    // the caller.
    static std::optional<QVariantMap> row(Database* db, qint32 id) {
        return rowOf(db, "Anniversary", id);
    }
    // Counts every row of the table whatever its id, so a store that added a second row instead of
    // replacing the first would show up.
    static int count(Database* db) {
        return db->openRecordset(RecordsetType::Snapshot, "select * from Anniversary")
            .recordCount();
    }

    static PdaRecordHeader header(quint32 id, quint8 category = 4, quint8 flags = kPdaFlagLocked) {
        PdaRecordHeader h;
        h.recordId = id;
        // The time is built through the same packed form that the packer sends, so the round-trip
        // test can compare the two header values directly.
        h.modifyDate =
            PackPdaDateTime(OleDateToPdaDateTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0, 8))));
        h.fieldCount = 12;
        h.category = category;
        h.flags = flags;
        return h;
    }
};

// The bytes can match only because each default field is already in range and in the form the
// packer writes, with padded dates and plain numbers. A default that the writer clamps or rewrites
// would break this test without any fault in the round trip.
TEST_F(AnniversaryDbTest, HandheldToPcToHandheldGivesTheSameRecord) {
    const QByteArray original = body(defaultFields());
    ASSERT_EQ(StoreAnniversaryRecord(current(), 1001, header(1001), original), 0);
    EXPECT_EQ(g_nStoredOnPcCount, 1);
    const std::optional<QVariantMap> stored = row(current(), 1001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("Category").toInt(), 4);
    EXPECT_TRUE(stored->value("Lock").toBool());
    EXPECT_FALSE(stored->value("Secret").toBool());
    // No field of the body carries a voice, so a new row gets 0.
    EXPECT_EQ(stored->value("VoiceID").toInt(), 0);
    const std::optional<PackedRecord> back = PackConduitRow(AnniversaryConduit(), *stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body.toHex(' ').toStdString(), original.toHex(' ').toStdString());
    EXPECT_EQ(back->header.modifyDate, header(1001).modifyDate);
    EXPECT_EQ(back->header.flags, kPdaFlagLocked);
    EXPECT_EQ(back->header.category, 4);
}

// The handheld's version replaces the row; the voice the PC gave the
// anniversary, which no handheld record carries, stays with it.
TEST_F(AnniversaryDbTest, AStoreReplacesTheRowAndKeepsThePcsVoice) {
    current()->execute(
        "insert into Anniversary (RecordID, Content, VoiceID) values (1001, 'old', 9)");
    ASSERT_EQ(StoreAnniversaryRecord(current(), 1001, header(1001), body(defaultFields())), 0);
    EXPECT_EQ(count(current()), 1);
    EXPECT_NE(row(current(), 1001)->value("Content").toString(), QStringLiteral("old"));
    EXPECT_EQ(row(current(), 1001)->value("VoiceID").toInt(), 9);
    // A row of no voice stays so.
    ASSERT_EQ(StoreAnniversaryRecord(current(), 1002, header(1002), body(defaultFields())), 0);
    EXPECT_EQ(row(current(), 1002)->value("VoiceID").toInt(), 0);
}

TEST_F(AnniversaryDbTest, ARefusedRowLeavesTheOldOneInPlace) {
    // A table that refuses one text, standing in for any value the engine rejects.
    QTemporaryDir dir;
    // The directory is declared before the database, so the database object is destroyed first and
    // its file is no longer in use when the directory is deleted.
    Database strict = platform::db::createDatabase(dir.filePath("strict.mdb"));
    // The table has the same columns as the sample row, so the check on Content is the only reason
    // for the store to fail.
    strict.execute("create table Anniversary (RecordID INTEGER, ModifyDate DATETIME TEXT, "
                   "Category INTEGER, Secret YESNO INTEGER, Lock YESNO INTEGER, AlarmStatus "
                   "INTEGER, Content TEXT CHECK (Content <> 'refused'), AnniDate DATETIME TEXT, "
                   "AlarmDate DATETIME TEXT, YearlyRepeat YESNO INTEGER, AnniYear INTEGER, "
                   "AnniWeek INTEGER, AnniMonth INTEGER, AnniDay INTEGER, Sequence INTEGER, "
                   "AlarmIndicate INTEGER, InputYear INTEGER, VoiceID INTEGER)");
    strict.execute("insert into Anniversary (RecordID, Content) values (1001, 'kept')");
    std::vector<QByteArray> fields = defaultFields();
    fields[1] = text("refused");
    // The old row must survive a failed replacement, so its removal may not outlast a refused
    // insert. The failed store must not be counted either.
    EXPECT_EQ(StoreAnniversaryRecord(&strict, 1001, header(1001), body(fields)), 1);
    EXPECT_EQ(g_nStoredOnPcCount, 0);
    EXPECT_EQ(row(&strict, 1001)->value("Content").toString(), QStringLiteral("kept"));
}

// A category record is marked by the top bit of its id, with the category number in the low bits:
// 0x80000003 is category 3. Its name is in field 1, and field 0 is empty.
TEST_F(AnniversaryDbTest, ACategoryRecordBecomesANamedRowAndIsNotCounted) {
    const QByteArray categoryBody = body({QByteArray(), text("Family")});
    ASSERT_EQ(StoreAnniversaryRecord(current(), 0x80000003, header(0x80000003, 3, 0), categoryBody),
              0);
    EXPECT_EQ(g_nStoredOnPcCount, 0);
    // The column is read as a signed number, so this id is looked up as -2147483645.
    const std::optional<QVariantMap> stored = row(current(), static_cast<qint32>(0x80000003));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("Content").toString(), QStringLiteral("Family"));
    EXPECT_EQ(stored->value("Category").toInt(), 3);
}

TEST_F(AnniversaryDbTest, TheRowMoverMovesEveryColumnVoiceIdIncluded) {
    current()->execute(
        "insert into Anniversary (RecordID, ModifyDate, Category, Secret, Lock, AlarmStatus, "
        "Content, AnniDate, AlarmDate, YearlyRepeat, AnniYear, AnniWeek, AnniMonth, AnniDay, "
        "Sequence, AlarmIndicate, InputYear, VoiceID) values (1001, '2026-06-01 12:00:04', 3, 1, "
        "0, 1, 'x', NULL, '2024-03-04 00:00:00', 1, 2024, 7, 3, 5, 2, 1, 1999, 42)");
    // Read before the move, because afterwards the source no longer has the row to compare with.
    // AnniDate is null on purpose, so the comparison also shows that a null arrives as a null.
    const std::optional<QVariantMap> before = row(current(), 1001);
    // An older row with the same id is already in the target, so the move must replace it; the
    // count of 1 below proves that no duplicate is left.
    recycle()->execute("insert into Anniversary (RecordID, Content) values (1001, 'older')");
    ASSERT_EQ(CopyAnniversaryRow(current(), recycle(), 1001), 0);
    EXPECT_FALSE(row(current(), 1001));
    EXPECT_EQ(count(recycle()), 1);
    EXPECT_EQ(row(recycle(), 1001), before);
    // Nothing to move: reported, nothing changed.
    EXPECT_EQ(CopyAnniversaryRow(current(), recycle(), 1001), 1);
    // A move that finds no source row must give up before it touches the target, or the copy moved
    // earlier would be lost.
    EXPECT_EQ(row(recycle(), 1001), before);
}

TEST_F(AnniversaryDbTest, ARowTheTargetRefusesStaysInTheSource) {
    current()->execute("insert into Anniversary (RecordID, Content) values (1001, 'x')");
    // Without the table, the insert into the target can't succeed. The source row may go only once
    // the target has the copy, or the record would be in neither database.
    archive()->execute("drop table Anniversary");
    EXPECT_EQ(CopyAnniversaryRow(current(), archive(), 1001), 1);
    EXPECT_TRUE(row(current(), 1001));
}

TEST_F(AnniversaryDbTest, TheCategoryMoverMovesOnlyTheHeaderAndTheName) {
    // The id is 0x80000003 written as a signed number. AnniYear is filled only to show that it
    // stays behind: it reads as 0 in the target, while the name arrives.
    current()->execute("insert into Anniversary (RecordID, Category, Content, AnniYear) values "
                       "(-2147483645, 3, 'Family', 2024)");
    ASSERT_EQ(CopyAnniversaryCategoryRow(current(), archive(), 0x80000003), 0);
    const std::optional<QVariantMap> moved = row(archive(), static_cast<qint32>(0x80000003));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->value("Content").toString(), QStringLiteral("Family"));
    EXPECT_EQ(moved->value("AnniYear").toInt(), 0);
    EXPECT_FALSE(row(current(), static_cast<qint32>(0x80000003)));
}

} // namespace
