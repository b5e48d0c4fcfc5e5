// Repeat records: the day, weekday and alarm conversions, a desktop row
// packed byte for byte, the round trip, and the writer against a user's
// databases.

#include "RepeatFixture.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/SyncCounter.h"

namespace repeattest {
namespace {

// Date columns hold a date-time at midnight, so expected values are built the same way and compare
// equal to converted ones.
QVariant day(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}
// A bare time is a moment on 30 December 1899, day zero of Access dates. With another base day the
// comparisons would fail although the clock time is right.
QVariant timeOfDay(int h, int m) {
    return QDateTime(QDate(1899, 12, 30), QTime(h, m));
}

TEST(RepeatCodes, WeekdayMasksBothWays) {
    // Without bit 7, handheld bit n is desktop bit n - 1 and bit 0 wraps round to bit 6: 0x03
    // gives 64 + 1 = 65. With bit 7 set, the low seven bits are taken as they stand, so 0x85 gives
    // 5.
    const struct {
        quint8 pda;
        int desktop;
    } fromPda[] = {
        {0x03, 65},                                      // handheld order: bit 0 is desktop bit 6
        {0x02, 1},  {0x40, 32},  {0x7F, 127}, {0x85, 5}, // bit 7: desktop order as it is
        {0x80, 0},  {0xFF, 127},
    };
    for (const auto& c : fromPda)
        EXPECT_EQ(RepeatWeekdaysFromPda(c.pda), c.desktop) << std::hex << int(c.pda);
    // The way back uses the desktop order and sets bit 7: 65 is 0x41 and becomes 0xC1. Bits above
    // the seven weekdays are dropped, so 0x105 becomes 0x85 just as 5 does.
    const struct {
        qint64 desktop;
        quint8 pda;
    } toPda[] = {{5, 0x85}, {0, 0x80}, {127, 0xFF}, {65, 0xC1}, {0x105, 0x85}};
    for (const auto& c : toPda)
        EXPECT_EQ(RepeatWeekdaysToPda(c.desktop), c.pda) << c.desktop;
}

TEST(RepeatCodes, DayBytesReadTheYearUnsignedAndNoneFirst) {
    // The year byte counts from 1900 without a sign: 0x80 is 128 and gives 2028, where a signed
    // read would land in 1772. FF in the year byte alone does not mean "none", as ff0101 shows.
    // Impossible dates and short fields give no day.
    const struct {
        QByteArray bytes;
        std::optional<QDate> day;
    } cases[] = {
        {QByteArray::fromHex("640301"), QDate(2000, 3, 1)},
        {QByteArray::fromHex("800101"), QDate(2028, 1, 1)},
        {QByteArray::fromHex("820c1f"), QDate(2030, 12, 31)},
        {QByteArray::fromHex("000101"), QDate(1900, 1, 1)},
        {QByteArray::fromHex("ffffff"), std::nullopt},
        {QByteArray::fromHex("ff0101"), QDate(2155, 1, 1)},
        {QByteArray::fromHex("64021e"), std::nullopt}, // 30 February
        {QByteArray::fromHex("640d01"), std::nullopt},
        {QByteArray::fromHex("6403"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PdaDayFromBytes(c.bytes), c.day) << c.bytes.toHex().toStdString();

    // The writer's range is narrower than the reader's. 2155 reads back from ff0101 but is written
    // as no day, so 2154 is the last year that goes out.
    const struct {
        QVariant value;
        QByteArray bytes;
    } back[] = {
        {day(2030, 1, 2), QByteArray::fromHex("820102")},
        {day(1900, 1, 1), QByteArray::fromHex("000101")},
        {QVariant(), QByteArray::fromHex("ffffff")},
        {day(1899, 12, 31), QByteArray::fromHex("ffffff")},
        {day(2155, 1, 1), QByteArray::fromHex("ffffff")}, // would read as a year byte FF
    };
    for (const auto& c : back)
        EXPECT_EQ(PdaDayBytes(c.value).toHex(), c.bytes.toHex())
            << c.value.toString().toStdString();
}

// Several values change on their way to the handheld: minutes off the five-minute grid, a line
// break of two characters, an alarm type with another number there, and an end time without an end
// date. A round trip has to replace the ones that do not survive it.
QVariantMap sampleRow() {
    return {
        {"RecordID", 1234},
        {"ModifyDate", QDateTime(QDate(2026, 6, 1), QTime(12, 0, 10))},
        {"Category", 3},
        {"Secret", true},
        {"Lock", false},
        {"RepeatNumber", 1024},
        {"Exception", true},
        {"StartDate", day(2000, 3, 1)},
        {"StartTime", timeOfDay(9, 7)},
        {"EndDate", QVariant()},
        {"EndTime", timeOfDay(10, 34)},
        {"RepeatMethod", -2},
        {"RepeatTimes", 4},
        {"RepeatWeekdays", 5},
        {"RepeatWeekNo", 3},
        {"AlarmFlag", true},
        {"AlarmType", 2},
        {"AlarmTime", -5},
        {"AlarmNumber", 0x12345600},
        {"VoiceID", 1024},
        {"Content", QStringLiteral("a\r\nb")},
        {"AlarmDate", day(2030, 1, 2)},
    };
}

TEST(RepeatRecord, ARowPacksByteForByte) {
    // How the bytes come about: 1024 is 0x400, so 00 04 00 00. Minutes are cut down to a multiple
    // of five, so 10:34 goes as 0a 1e, which is 10:30. Method -2 is fe, weekday mask 5 gains bit 7
    // and is 85, and the alarm time -5 is fb. The line break shrinks to 0d, and the text ends with
    // a zero byte.
    const std::vector<QByteArray> expected = {
        QByteArray::fromHex("00040000"),       QByteArray::fromHex("01"),
        QByteArray::fromHex("64030109053d00"), // 09:07 goes as 09:05; 1 March 2000 is day 61
        QByteArray::fromHex("ffffff0a1effff"), // no end: the time still goes
        QByteArray::fromHex("fe048503"),       QByteArray::fromHex("01"),
        QByteArray::fromHex("fb0100563412"), // desktop type 2 is handheld 1
        QByteArray::fromHex("00040000"),       QByteArray::fromHex("610d6200"),
        QByteArray::fromHex("820102"),
    };
    const std::vector<QByteArray> fields = SchRepeatFieldsFromRow(sampleRow());
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].toHex(), expected[i].toHex()) << "field " << i;

    const std::optional<PackedRecord> packed = PackConduitRow(SchRepeatConduit(), sampleRow());
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(packed->header.recordId, 1234u);
    EXPECT_EQ(packed->header.fieldCount, 10);
    EXPECT_EQ(packed->header.category, 3);
    EXPECT_EQ(packed->header.flags, kPdaFlagSecret);
    // The fields add up to 41 bytes and each of the ten has a length byte in front, which makes
    // 51. The length in the header is one more than that.
    EXPECT_EQ(packed->body.size(), 51);
    EXPECT_EQ(packed->header.bodyLength, 52u);
    EXPECT_EQ(packed->fieldLengths, (std::vector<quint32>{4, 1, 7, 7, 4, 1, 6, 4, 4, 3}));

    // Alarm types: desktop 1 is handheld 2, 3 stays, anything else is none.
    for (const auto& [desktop, pda] : {std::pair{1, 2}, {3, 3}, {0, 0}, {7, 0}, {-1, 0}}) {
        QVariantMap row = sampleRow();
        row["AlarmType"] = desktop;
        // Byte 1 of field 6 is the alarm type; byte 0 before it is the alarm time.
        EXPECT_EQ(static_cast<int>(SchRepeatFieldsFromRow(row)[6][1]), pda) << desktop;
    }
}

TEST(RepeatRecord, ARecordComesBackAsTheRowItWasMadeFrom) {
    QVariantMap row = sampleRow();
    // Packing would cut 9:07 to 9:05 and 10:34 to 10:30, so the row starts with times that survive
    // the trip.
    row["StartTime"] = timeOfDay(9, 5);
    row["EndDate"] = day(2030, 6, 30);
    row["EndTime"] = timeOfDay(10, 30);
    row["AlarmType"] = 3;
    QByteArray body;
    for (const QByteArray& field : SchRepeatFieldsFromRow(row))
        ASSERT_TRUE(AppendRecordField(body, field));
    const std::optional<QVariantMap> columns = SchRepeatColumnsFromBody(body);
    ASSERT_TRUE(columns.has_value());
    // Walks the returned columns only, so a missing one would go unnoticed here; the count below
    // catches it. Of the row's 22 columns, RecordID, ModifyDate, Category, Secret and Lock are not
    // in the body, which leaves 17.
    for (auto it = columns->cbegin(); it != columns->cend(); ++it)
        EXPECT_EQ(it.value(), row.value(it.key())) << it.key().toStdString();
    EXPECT_EQ(columns->size(), 17);
}

TEST(RepeatRecord, HandheldBytesBecomeColumns) {
    QByteArray body;
    // Written by hand so that the reader is tested apart from the packer. The fifth field reads
    // the repeat count ff as signed, -1, and weekday mask 03 in handheld order, 65. The seventh
    // has only alarm time 10 and type 1, which is desktop type 2. The text has no closing zero and
    // still reads whole.
    for (const char* hex : {"e8030000", "00", "820c1f0800ffff", "ffffff0c00ffff", "01ff0300", "00",
                            "0a01", "", "4c756e6368", "ffffff"})
        AppendRecordField(body, QByteArray::fromHex(hex));
    const std::optional<QVariantMap> c = SchRepeatColumnsFromBody(body);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->value("RepeatNumber").toInt(), 1000);
    EXPECT_EQ(c->value("StartDate"), day(2030, 12, 31));
    EXPECT_EQ(c->value("StartTime"), timeOfDay(8, 0));
    EXPECT_TRUE(c->value("EndDate").isNull());
    EXPECT_EQ(c->value("EndTime"), timeOfDay(12, 0));
    EXPECT_EQ(c->value("RepeatTimes").toInt(), -1);
    EXPECT_EQ(c->value("RepeatWeekdays").toInt(), 65);
    EXPECT_EQ(c->value("AlarmType").toInt(), 2);
    EXPECT_EQ(c->value("AlarmTime").toInt(), 10);
    // Too short to hold the numbers: 0, not the bytes before them.
    EXPECT_EQ(c->value("AlarmNumber").toInt(), 0);
    EXPECT_EQ(c->value("VoiceID").toInt(), 0);
    EXPECT_EQ(c->value("Content").toString(), QStringLiteral("Lunch"));
    EXPECT_TRUE(c->value("AlarmDate").isNull());

    // A field that runs past the body: nothing of the record is taken.
    EXPECT_FALSE(SchRepeatColumnsFromBody(QByteArray::fromHex("09e8")).has_value());
}

class RepeatWriter : public RepeatTest {};

TEST_F(RepeatWriter, ARecordReplacesItsRowAndADamagedOneLeavesItAlone) {
    // Two rows share the id, so the store has to clear both before it inserts; the count of 1
    // below shows that it did.
    addPcRepeat(0x40, at(0), 1000, QStringLiteral("old"));
    addPcRepeat(0x40, at(0), 1000, QStringLiteral("old twin"));
    QVariantMap row = sampleRow();
    row["RecordID"] = 0x40;
    QByteArray body;
    for (const QByteArray& field : SchRepeatFieldsFromRow(row))
        AppendRecordField(body, field);
    PdaRecordHeader header;
    header.recordId = 0x40;
    header.modifyDate = packed(at(30));
    // The sample row is secret and not locked, and the header says the reverse. Lock, Secret and
    // ModifyDate must follow the header, because the body does not carry them.
    header.flags = kPdaFlagLocked;

    EXPECT_EQ(StoreSchRepeatRecord(g_pCurrentDb.get(), 0x40, header, body), 0);
    EXPECT_EQ(pcRepeatText(0x40), QStringLiteral("a\r\nb"));
    // Aggregates return one row even when nothing matches. The 64 in the query is the id 0x40.
    auto rows = g_pCurrentDb->openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select count(*), max(Lock), max(Secret), max(ModifyDate) from SchRepeat "
                       "where RecordID = 64"));
    EXPECT_EQ(rows.value(0).toInt(), 1);
    EXPECT_TRUE(rows.value(1).toBool());
    EXPECT_FALSE(rows.value(2).toBool());
    EXPECT_EQ(rows.value(3).toDateTime(), at(30));
    EXPECT_EQ(g_nStoredOnPcCount, 1);

    // The length byte announces 255 bytes and none follow. The store reports 1, and both the row
    // written before and the stored count stay as they were.
    EXPECT_EQ(StoreSchRepeatRecord(g_pCurrentDb.get(), 0x40, header, QByteArray::fromHex("ff")), 1);
    EXPECT_EQ(pcRepeatText(0x40), QStringLiteral("a\r\nb"));
    EXPECT_EQ(g_nStoredOnPcCount, 1);
}

TEST_F(RepeatWriter, PackingAnIdWithoutARowSendsNothing) {
    // An id without a row is no failure: the call returns 0 and the sent count goes up by one
    // although nothing goes out.
    EXPECT_EQ(SendSchRepeatRecord(g_pCurrentDb.get(), handleOf(kRepeatDb), 0x77), 0);
    EXPECT_TRUE(pdaIds(kRepeatDb).empty());
    EXPECT_EQ(g_nSentToPdaCount, 1);
    // Adds up both commands because a record can be written by either.
    EXPECT_EQ(countOf("WriteLargeRecord") + countOf("WriteRecord"), 0u);
}

} // namespace
} // namespace repeattest

SCHEDULER_TEST_MAIN
