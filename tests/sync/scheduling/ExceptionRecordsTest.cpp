// Exception records: one desktop row per excepted day, the record packed from
// its rows, the merge of days and the re-pointing of desktop rows to the
// handheld's record of their repeat.

#include "RepeatFixture.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/SyncCounter.h"

namespace repeattest {
namespace {

// The same excepted days are followed through their three forms: rows of SchException on the
// desktop, the two-field record body, and the record held by the simulated handheld. body and
// header build what a handheld would deliver, the store, merge, send and re-point functions work
// on it, and rowsOf shows the resulting rows. One record may own several rows, one for each day,
// which all carry the record's id. Those functions that return a result give 0 for success, and
// the counters count records, not rows.
const QDate kJan1(2027, 1, 1);
const QDate kJan5(2027, 1, 5);
const QDate kJan9(2027, 1, 9);

// The body has two fields: the repeat number as four little-endian bytes, so 1005 (0x3ED) is ed 03
// 00 00, and the days at three bytes each. With no days the second field is still there and holds
// just the closing zero.
QByteArray body(qint32 repeatNumber, const std::vector<QDate>& days) {
    QByteArray number(4, '\0');
    qToLittleEndian(repeatNumber, number.data());
    QByteArray list;
    for (const QDate& d : days)
        list += fromSim(dayBytes(d));
    // The zero follows the last day, so a list of n days is 3n + 1 bytes long; a reader has to
    // leave this odd byte out.
    list += '\0';
    QByteArray out;
    AppendRecordField(out, number);
    AppendRecordField(out, list);
    return out;
}

PdaRecordHeader header(quint32 id, const QDateTime& modified, quint8 category = 0,
                       quint8 flags = 0) {
    PdaRecordHeader h;
    h.recordId = id;
    h.modifyDate = packed(modified);
    h.category = category;
    h.flags = flags;
    return h;
}

// A day is the year less 1900, the month and the day: 7f0101 is 127, 1, 1, which is 1 January
// 2027, and 820c1f is 31 December 2030. A day that does not exist is skipped and reading goes on
// with the next three bytes.
TEST(ExceptionBody, DaysAreReadThreeBytesAtATime) {
    const struct {
        const char* number;
        const char* days;
        std::optional<SchExceptionRecord> decoded;
    } cases[] = {
        {"ed030000", "7f0101 7f0105 00", SchExceptionRecord{1005, {kJan1, kJan5}}},
        {"ed030000", "", SchExceptionRecord{1005, {}}},
        // The closing byte and any other remainder are no day; nor is 30 February.
        {"ed030000", "7f0101 7f02", SchExceptionRecord{1005, {kJan1}}},
        {"ed030000", "7f021e 820c1f 00", SchExceptionRecord{1005, {QDate(2030, 12, 31)}}},
        // Without a whole repeat number the record names no repeat.
        {"ed03", "7f0101 00", std::nullopt},
    };
    for (const auto& c : cases) {
        QByteArray b;
        AppendRecordField(b, QByteArray::fromHex(c.number));
        AppendRecordField(b, QByteArray::fromHex(QByteArray(c.days).replace(' ', "")));
        const std::optional<SchExceptionRecord> decoded = DecodeSchExceptionBody(b);
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value()) << c.days;
        // Both sides are known to agree on having a value by now, so this one test guards the
        // expected value as well.
        if (decoded) {
            EXPECT_EQ(decoded->repeatNumber, c.decoded->repeatNumber);
            EXPECT_EQ(decoded->dates, c.decoded->dates) << c.days;
        }
    }
    // These bytes were not put together by AppendRecordField, and a body that does not split into
    // its fields gives no record rather than an empty one.
    EXPECT_FALSE(DecodeSchExceptionBody(QByteArray::fromHex("09ed03")).has_value());
}

class ExceptionRecords : public RepeatTest {
protected:
    // Gives the rows of one record as maps from column name to value. Sorting by rowid keeps them
    // in the order they were inserted, which the tests rely on when they look at rows[0] or
    // rows[1].
    static std::vector<QVariantMap> rowsOf(quint32 id) {
        std::vector<QVariantMap> out;
        auto rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select * from SchException where RecordID = ? order by rowid"),
            {static_cast<qint32>(id)});
        for (; !rows.isEof(); rows.moveNext()) {
            QVariantMap row;
            for (int i = 0; i < rows.fieldCount(); ++i)
                row.insert(rows.fieldName(i), rows.value(i));
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(ExceptionRecords, ThreeDaysBecomeThreeRowsSharingTheHeader) {
    // The record already has a row for 9 January with an older date. Storing replaces the record's
    // rows, so three are expected afterwards and not four, and none of them may keep at(0).
    addPcExceptions(0x50, at(0), 1005, {kJan9});
    EXPECT_EQ(StoreSchExceptionRecord(g_pCurrentDb.get(), 0x50,
                                      header(0x50, at(20), 4, kPdaFlagSecret),
                                      body(1005, {kJan1, kJan5, kJan9})),
              0);
    const std::vector<QVariantMap> rows = rowsOf(0x50);
    ASSERT_EQ(rows.size(), 3u);
    for (const QVariantMap& row : rows) {
        EXPECT_EQ(row.value("ModifyDate").toDateTime(), at(20));
        EXPECT_EQ(row.value("Category").toInt(), 4);
        EXPECT_TRUE(row.value("Secret").toBool());
        EXPECT_FALSE(row.value("Lock").toBool());
        EXPECT_EQ(row.value("RepeatNumber").toInt(), 1005);
    }
    EXPECT_EQ(rows[0].value("ExceptionDate").toDateTime().date(), kJan1);
    EXPECT_EQ(rows[2].value("ExceptionDate").toDateTime().date(), kJan9);
    // Three rows went in, but they are one record and count once.
    EXPECT_EQ(g_nStoredOnPcCount, 1);

    // No days: the record's rows go, and it still counts as stored.
    EXPECT_EQ(
        StoreSchExceptionRecord(g_pCurrentDb.get(), 0x50, header(0x50, at(30)), body(1005, {})), 0);
    EXPECT_TRUE(rowsOf(0x50).empty());
    EXPECT_EQ(g_nStoredOnPcCount, 2);

    // A damaged record: the rows stay as they were.
    addPcExceptions(0x51, at(0), 1006, {kJan1});
    // The body has to be decoded before the old rows are removed; the other way round, this
    // failure would cost the desktop the day it still has.
    EXPECT_EQ(StoreSchExceptionRecord(g_pCurrentDb.get(), 0x51, header(0x51, at(30)),
                                      QByteArray::fromHex("09ed03")),
              1);
    EXPECT_EQ(pcExceptions()[0x51], (Exceptions{1006, {kJan1}}));
}

TEST_F(ExceptionRecords, TheRowsGoAsOneRecordWithAClosingZero) {
    addPcExceptions(0x7FFFFFF0, at(5), 1005, {kJan5, kJan1});
    // The days go out in the order of the rows, here 5 January before 1 January, without being
    // sorted.
    EXPECT_EQ(SchExceptionFieldsFromRows(rowsOf(0x7FFFFFF0)),
              (std::vector<QByteArray>{QByteArray::fromHex("ed030000"),
                                       QByteArray::fromHex("7f01057f010100")}));

    PdaCmdBeginWrite();
    ASSERT_EQ(SendSchExceptionRecord(g_pCurrentDb.get(), handleOf(kExceptionDb), 0x7FFFFFF0), 0);
    const std::optional<sim::SimRecord> sent = pdaRecord(kExceptionDb, 0x7FFFFFF0);
    ASSERT_TRUE(sent.has_value()) << m_handheld.formatCommandLog();
    // Two days of three bytes and the closing zero.
    EXPECT_EQ(sent->fields[1].size(), 7u);
    EXPECT_EQ(sent->date, packed(at(5)));
    EXPECT_EQ(pdaExceptions(0x7FFFFFF0), (Exceptions{1005, {kJan1, kJan5}}));
    EXPECT_EQ(g_nSentToPdaCount, 1);
}

TEST_F(ExceptionRecords, AMergeAddsOnlyTheMissingDaysAndAgainNothing) {
    addPcExceptions(0x50, at(0), 1005, {kJan1});
    const PdaRecordHeader handheld = header(0x50, at(40), 2, kPdaFlagLocked);
    const QByteArray days = body(1005, {kJan1, kJan5});

    // Days are matched by date: 1 January is already there and is passed over, 5 January gets a
    // new row that takes its date, category and lock from the handheld's header.
    EXPECT_EQ(MergeSchExceptionDates(g_pCurrentDb.get(), 0x50, handheld, days), 0);
    std::vector<QVariantMap> rows = rowsOf(0x50);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value("ModifyDate").toDateTime(), at(0)) << "the old row is left alone";
    EXPECT_EQ(rows[1].value("ExceptionDate").toDateTime().date(), kJan5);
    EXPECT_EQ(rows[1].value("ModifyDate").toDateTime(), at(40));
    EXPECT_EQ(rows[1].value("Category").toInt(), 2);
    EXPECT_TRUE(rows[1].value("Lock").toBool());
    EXPECT_EQ(rows[1].value("RepeatNumber").toInt(), 1005);

    EXPECT_EQ(MergeSchExceptionDates(g_pCurrentDb.get(), 0x50, handheld, days), 0);
    EXPECT_EQ(rowsOf(0x50).size(), 2u);
    // The second merge added no row and still counts, since the counter follows the records
    // handled.
    EXPECT_EQ(g_nStoredOnPcCount, 2);
}

TEST_F(ExceptionRecords, RowsOfARepeatTakeTheIdOfItsHandheldRecord) {
    addPdaExceptions(42, at(0), 1005, {kJan1});
    addPdaExceptions(43, at(0), 1006, {kJan5});
    addPcExceptions(0x7FFFFFF0, at(10), 1005, {kJan1, kJan9});
    addPcExceptions(0x7FFFFFF1, at(10), 1007, {kJan5});
    // The entries hold nothing but ids. The repeat number is found only in the record itself, so
    // re-pointing has to read each listed record from the handheld.
    std::vector<PdaRecordHeader> listed(2);
    listed[0].recordId = 42;
    listed[1].recordId = 43;

    RepointSchExceptionRows(handleOf(kExceptionDb), listed);

    const std::map<quint32, Exceptions> pc = pcExceptions();
    EXPECT_EQ(pc.count(0x7FFFFFF0), 0u);
    // Only the id of the rows changes. 9 January, which the handheld does not have, stays with
    // them, and joining the days of both sides is not done here.
    EXPECT_EQ(pc.at(42), (Exceptions{1005, {kJan1, kJan9}}));
    EXPECT_EQ(pc.at(0x7FFFFFF1), (Exceptions{1007, {kJan5}})) << "another repeat's rows stay";
    EXPECT_EQ(listed[0].modifyDate, packed(at(0))) << "the header read replaces the entry";
}

// The record after one that was read may fail: it must not re-point by the
// repeat number of the record before.
TEST_F(ExceptionRecords, ARecordThatCannotBeReadRepointsNothing) {
    addPdaExceptions(42, at(0), 1005, {kJan1});
    addPdaExceptions(43, at(0), 1006, {kJan5});
    addPcExceptions(0x7FFFFFF0, at(10), 1005, {kJan9});
    addPcExceptions(0x7FFFFFF1, at(10), 1006, {kJan9});
    // Record 42 is read first and leaves 1005 behind. If that number were used again for 43, the
    // row just moved to 42 would move on to 43, and the set below would hold 43 in place of 42.
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::refuse(0x1D).forRecord(43));
    std::vector<PdaRecordHeader> listed(2);
    listed[0].recordId = 42;
    listed[1].recordId = 43;

    RepointSchExceptionRows(handleOf(kExceptionDb), listed);

    // A refused read is an answer, so the session goes on; the next test has silence instead,
    // which ends it.
    ASSERT_EQ(g_bSessionAlive, 1);
    EXPECT_EQ((std::set<quint32>{42, 0x7FFFFFF1}), ids(g_pCurrentDb.get(), "SchException"));
}

TEST_F(ExceptionRecords, RepointingStopsWhenTheSessionEnds) {
    addPdaExceptions(42, at(0), 1005, {kJan1});
    addPdaExceptions(43, at(0), 1006, {kJan5});
    addPcExceptions(0x7FFFFFF0, at(10), 1005, {kJan9});
    addPcExceptions(0x7FFFFFF1, at(10), 1006, {kJan9});
    m_handheld.injectFault(sim::Command::ReadRecord,
                           sim::Fault::silence(sim::FaultPoint::Result).forRecord(42));
    expectSilences();
    std::vector<PdaRecordHeader> listed(2);
    listed[0].recordId = 42;
    listed[1].recordId = 43;

    RepointSchExceptionRows(handleOf(kExceptionDb), listed);

    EXPECT_EQ(g_bSessionAlive, 0);
    // One read means that record 43 was not asked for once the link was gone. Neither row has
    // moved, as the repeat number of 42 did not arrive.
    EXPECT_EQ(countOf("ReadRecord"), 1u);
    EXPECT_EQ((std::set<quint32>{0x7FFFFFF0, 0x7FFFFFF1}), ids(g_pCurrentDb.get(), "SchException"));
}

} // namespace
} // namespace repeattest

SCHEDULER_TEST_MAIN
