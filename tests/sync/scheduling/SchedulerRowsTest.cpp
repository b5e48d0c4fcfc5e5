// Appointment rows on the real database layer: the writer's columns and what
// it leaves alone, the packer's bytes on the simulated handheld, the change
// marks, and the desktop's id counters.

#include "SchedulerFixture.h"
#include "sync/link/PdaProtocol.h"
#include "sync/profiles/SchedulerServices.h"

namespace scheduletest {
namespace {

// Checks single steps of the scheduler synchronisation by calling them directly and reading the
// results back through the fixture. The storing tests turn a handheld body into rows with
// StoreSchedulerDayRecord, and the sending tests turn rows into a record that is then read out of
// the simulated handheld. Sending needs the write phase, so those tests call PdaCmdBeginWrite
// first. The counts of stored and sent days are globals, which SyncCounter resets where a test
// needs them at zero. The last part covers UpdateSchedulerCounters, which works on ApplicationDB.
const QDate kMarch5(2001, 3, 5);

class SchedulerRows : public SchedulerTest {
protected:
    PdaRecordHeader header(quint32 id, quint8 flags = 0, quint8 category = 0) const {
        PdaRecordHeader h;
        h.recordId = id;
        h.modifyDate = packed(at(10));
        h.category = category;
        h.flags = flags;
        return h;
    }
    // Passes a fixed category of 4, which the first test looks for in the Category column.
    StoreResult store(quint32 id, const QByteArray& body, quint8 flags = 0) {
        return StoreSchedulerDayRecord(g_pCurrentDb.get(), id, header(id, flags, 4), body);
    }
    // A column as the database holds it, not as the layer presents it.
    static QString storedText(const char* column, quint32 id) {
        // A column name cannot be bound as a parameter, so it is put into the statement as text.
        // Pass fixed names only.
        auto rs = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select cast(%1 as text) from Scheduler where RecordID = ?")
                .arg(QString::fromLatin1(column)),
            {static_cast<qint32>(id)});
        return rs.value(0).toString();
    }
};

// One handheld day becomes one row per appointment, and the header's date, category and secret
// flag are repeated on the rows. Key 0x80000010 is stored as 0x10.
TEST_F(SchedulerRows, AStoredDayGivesOneTypedRowPerAppointment) {
    Appt dentist{QTime(9, 0),
                 QTime(10, 30),
                 QStringLiteral("Dentist\r\nBring card"),
                 0x80000010,
                 1,
                 3,
                 0x7FFFFF00,
                 26};
    Appt lunch = appt(12, 13, "Lunch", 0x11);
    ASSERT_EQ(store(0x20, dayBody(kMarch5, {dentist, lunch}), kPdaFlagSecret), StoreResult::Stored);
    dentist.key = 0x10; // the change mark is the handheld's; the desktop clears it
    EXPECT_EQ(rows(0x20), (std::vector<Appt>{dentist, lunch}));
    // Counts days, not appointments: two rows were written, and the count is 1.
    EXPECT_EQ(g_nStoredOnPcCount, 1);

    // RecordID 32 is 0x20, the day stored above.
    auto rs = g_pCurrentDb->openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select ModifyDate, Category, Secret, Lock, SchDate, VoiceDBID from "
                       "Scheduler where RecordID = 32 order by StartTime"));
    EXPECT_EQ(rs.value(0).toDateTime(), at(10));
    EXPECT_EQ(rs.value(1).toInt(), 4);
    EXPECT_TRUE(rs.value(2).toBool());
    EXPECT_FALSE(rs.value(3).toBool());
    EXPECT_EQ(rs.value(4).toDateTime(), QDateTime(kMarch5, QTime(0, 0)));
    // Dates and times are stored as typed values, never as month names.
    EXPECT_EQ(storedText("SchDate", 0x20), QStringLiteral("2001-03-05 00:00:00"));
    // A time of day is stored on 1899-12-30, day zero of OLE dates, so that it reads back as a
    // time without a date.
    EXPECT_EQ(storedText("StartTime", 0x20), QStringLiteral("1899-12-30 09:00:00"));
    EXPECT_EQ(storedText("EndTime", 0x20), QStringLiteral("1899-12-30 10:30:00"));
}

// Skipped is the answer for a record that is well formed but not to be stored, Failed for a body
// that cannot be decoded. In both cases the old rows and the count stay as they were.
TEST_F(SchedulerRows, WhatTheWriterRefusesChangesNothing) {
    const Appt old = appt(8, 9, "old", 5);
    // Equal starts and ends share a single end entry, so the 101 appointments make 102 day
    // entries.
    const std::vector<Appt> hundredOne(101, appt(9, 9, "x", 1));
    const struct {
        const char* name;
        quint32 id;
        QByteArray body;
        StoreResult expected;
    } cases[] = {
        {"a category record", 0x80000000, dayBody(kMarch5, {appt(9, 10, "c", 1)}),
         StoreResult::Skipped},
        {"the last category record", 0x800000FE, dayBody(kMarch5, {appt(9, 10, "c", 1)}),
         StoreResult::Skipped},
        {"the counter record", 0x80001000, dayBody(kMarch5, {appt(9, 10, "c", 1)}),
         StoreResult::Skipped},
        // 101 appointments starting and ending together: 101 entries plus one end.
        {"101 day entries", 0x30, dayBody(kMarch5, hundredOne), StoreResult::Skipped},
        {"a date field of two bytes", 0x30, QByteArray("\x05\x65\x03", 3), StoreResult::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
        // RecordID is a signed 32-bit column, so ids from 0x80000000 up are stored as negative
        // numbers.
        addRow(static_cast<qint32>(c.id), kMarch5, old);
        SyncCounter(SyncCounterOp::Reset);
        EXPECT_EQ(store(c.id, c.body), c.expected);
        EXPECT_EQ(rows(c.id), std::vector<Appt>{old});
        EXPECT_EQ(g_nStoredOnPcCount, 0);
    }
}

TEST_F(SchedulerRows, ADayWithoutEntriesIsRefusedAndARefusedRowKeepsTheOld) {
    // The handheld keeps no day without appointments: stored as none, the
    // next send would delete the day on the handheld.
    addRow(0x30, kMarch5, appt(8, 9, "old", 5));
    EXPECT_EQ(store(0x30, dayBody(kMarch5, {})), StoreResult::Failed);
    EXPECT_EQ(rows(0x30), std::vector<Appt>{appt(8, 9, "old", 5)});
    EXPECT_EQ(g_nStoredOnPcCount, 0);

    // The second new row is refused: the day keeps its old rows, all of them.
    addRow(0x31, kMarch5, appt(8, 9, "old one", 5));
    addRow(0x31, kMarch5, appt(9, 10, "old two", 6));
    // The trigger aborts just the one insert. The removal of the old rows and the insert of "fine"
    // before it have to be undone by the writer itself, or the day would end up half replaced.
    g_pCurrentDb->execute(QStringLiteral(
        "create trigger refuse before insert on Scheduler when new.Content = 'refused' begin "
        "select raise(abort, 'refused'); end"));
    EXPECT_EQ(store(0x31, dayBody(kMarch5, {appt(10, 11, "fine", 7), appt(11, 12, "refused", 8)})),
              StoreResult::Failed);
    EXPECT_EQ(rows(0x31), (std::vector<Appt>{appt(8, 9, "old one", 5), appt(9, 10, "old two", 6)}));
}

TEST_F(SchedulerRows, TheSentDayHasItsTimesRoundedItsEndsLinkedAndItsAlarmRules) {
    // This value goes into the appointments' entries on the handheld, where it shows up as the
    // bytes 0000a200, lowest byte first.
    g_nSchedulerVoiceDb = 0x00A20000;
    // Alarm with voice but alarm time code 7: sent as an alarm with code 2.
    addRow(0x40, kMarch5,
           {QTime(9, 7), QTime(10, 3), QStringLiteral("Alpha"), 0x80000005, 1, 7, 0x1234, 26},
           at(10));
    // An alarm without a time code is no alarm on the handheld.
    addRow(0x40, kMarch5, {QTime(10, 15), QTime(11, 0), QStringLiteral("Beta"), 6, 2, 0, 0x99, 0},
           at(20));
    SyncCounter(SyncCounterOp::Reset);
    // Sending expects the write phase to be open already; it does not open it by itself.
    PdaCmdBeginWrite();
    ASSERT_EQ(SendSchedulerDayRecord(g_pCurrentDb.get(), dayHandle(), 0x40), DaySend::Sent);

    // Four entries of 24 bytes, in order of time, where an appointment holds the index of its end:
    // entry 0 ends at 1, entry 2 at 3. Times are rounded down to five minutes, so 09:07 becomes
    // 09:05 and 10:03 becomes 10:00, not 10:05.
    const QByteArray entries = QByteArray::fromHex("09050202"
                                                   "34120000"
                                                   "01000000"
                                                   "05000000"
                                                   "0000a200"
                                                   "1a000000" // 09:05, ends at 1
                                                   "0a000000"
                                                   "00000000"
                                                   "ffffffff"
                                                   "00000000"
                                                   "00000000"
                                                   "00000000" // 10:00 end
                                                   "0a0f0000"
                                                   "00000000"
                                                   "03000000"
                                                   "06000000"
                                                   "0000a200"
                                                   "00000000" // 10:15, ends at 3
                                                   "0b000000"
                                                   "00000000"
                                                   "ffffffff"
                                                   "00000000"
                                                   "00000000"
                                                   "00000000"); // 11:00 end
    const std::optional<sim::SimDatabase> db = m_handheld.database(kDayDb);
    // Checked before front() and the later indexing, which need exactly this one record.
    ASSERT_TRUE(db && db->records.size() == 1);
    const sim::SimRecord& record = db->records.front();
    EXPECT_EQ(record.id, 0x40u);
    // The rows carry two dates, at(10) and at(20). The record takes the one from the row that
    // starts first, even though the other is later.
    EXPECT_EQ(record.date, packed(at(10))) << "the earliest appointment's date";
    ASSERT_EQ(record.fields.size(), 4u);
    // The year counts from 1900: 0x65 is 101, which gives 2001.
    EXPECT_EQ(record.fields[0], (sim::Bytes{0x65, 0x03, 0x05}));
    EXPECT_EQ(record.fields[1], toSim(entries));
    // Each text is followed by two zero bytes: 5 + 2 + 4 + 2 = 13.
    EXPECT_EQ(record.fields[2], toSim(QByteArray("Alpha\0\0Beta\0\0", 13)));
    // The fields come to 4 + 97 + 14 + 2 = 117 bytes, which the padding brings to 120.
    EXPECT_EQ(record.fields[3], (sim::Bytes{0x01}));
    // 1 + 3, 1 + 96, 1 + 13, 1 + 1 bytes, padded to a multiple of 4.
    EXPECT_EQ(record.announcedBodyLength, 120u);
    EXPECT_EQ(g_nSentToPdaCount, 1);
    // Sent: the marks are cleared.
    EXPECT_EQ(rows(0x40)[0].key, 5u);
}

// The mark is the top bit of the key, and clearing it leaves the other 31 bits alone. 0x80000000
// becomes 0, 0xFFFFFFFF becomes 0x7FFFFFFF, and 0x7FFFFFFF, which has no mark, stays.
TEST_F(SchedulerRows, ChangeMarksClearOnTheirOwnDayOnly) {
    for (const quint32 key : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        addRow(0x50, kMarch5, appt(9, 10, "k", key));
    addRow(0x51, kMarch5, appt(9, 10, "other day", 0xFFFFFFFF));
    ClearSchedulerChangeMarks(g_pCurrentDb.get(), 0x50);
    std::vector<quint32> keys;
    for (const Appt& a : rows(0x50))
        keys.push_back(a.key);
    // Sorted because the three rows have the same times, which leaves their order open.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<quint32>{0, 0x7FFFFFFF, 0x7FFFFFFF}));
    EXPECT_EQ(rows(0x51)[0].key, 0xFFFFFFFFu);
}

// The last start is 08:00 plus 50 times 5 minutes, 12:10, before the first end at 13:00. As the
// steps are five minutes wide, rounding does not bring two entries together either, and the count
// stays at 102.
TEST_F(SchedulerRows, ADayTheHandheldCouldNotTakeIsNotSentAndKeepsItsMarks) {
    // 51 appointments with 51 different ends: 102 day entries.
    for (int i = 0; i < 51; ++i)
        addRow(0x60, kMarch5,
               {QTime(8, 0).addSecs(i * 300), QTime(13, 0).addSecs(i * 300), QStringLiteral("a"),
                0x80000000u | static_cast<quint32>(i + 1)});
    addPdaDay(0x60, kMarch5, at(0), {appt(9, 10, "handheld's own", 3)});
    SyncCounter(SyncCounterOp::Reset);
    PdaCmdBeginWrite();

    EXPECT_EQ(SendSchedulerDayRecord(g_pCurrentDb.get(), dayHandle(), 0x60), DaySend::NotSent);
    // Resending replaces the record on the handheld, so the size must be checked before the old
    // one is deleted. Otherwise the handheld would lose its own day and get nothing in return.
    EXPECT_EQ(ResendSchedulerDayRecord(g_pCurrentDb.get(), dayHandle(), 0x60), DaySend::NotSent);
    EXPECT_EQ(pdaDay(0x60), std::vector<Appt>{appt(9, 10, "handheld's own", 3)});
    EXPECT_EQ(countOf("DeleteRecord"), 0u);
    EXPECT_EQ(g_nSentToPdaCount, 0);
    EXPECT_EQ(rows(0x60)[0].key, 0x80000001u);

    // A day without rows writes nothing and counts nothing.
    EXPECT_EQ(SendSchedulerDayRecord(g_pCurrentDb.get(), dayHandle(), 0x61), DaySend::NoRows);
    EXPECT_EQ(countOf("WriteRecord"), 0u);

    // A write the handheld refuses keeps the marks for the next session.
    g_pCurrentDb->execute(QStringLiteral("delete from Scheduler where RecordID = 96 and Key <> "
                                         "-2147483647"));
    // The delete above leaves one row, small enough to send: 96 is 0x60, and -2147483647 is the
    // marked key 0x80000001 as a signed number. What fails now is the write, not the size check.
    m_handheld.injectFault(sim::Command::WriteRecord, sim::Fault::refuse(), 1);
    EXPECT_EQ(SendSchedulerDayRecord(g_pCurrentDb.get(), dayHandle(), 0x60), DaySend::NotSent);
    EXPECT_EQ(rows(0x60)[0].key, 0x80000001u);
}

TEST_F(SchedulerRows, TemporaryRowsGoAtTheEnd) {
    // The row under a negative RecordID is removed, and the one under 0x70 stays.
    addRow(-5, kMarch5, appt(9, 10, "temporary", 1));
    addRow(0x70, kMarch5, appt(9, 10, "kept", 2));
    DeleteTemporarySchedulerRows();
    EXPECT_EQ(dayIds(g_pCurrentDb.get()), std::set<quint32>{0x70});
}

// --- The desktop's id counters ------------------------------------------------

class SchedulerCounters : public SchedulerTest {
protected:
    // The alarm counter is kept in EmailNewPCDraft and the key counter in EmailLastSyncDraft, on
    // the row named 'Scheduler'. counters() reads them back in the same order.
    static void setCounters(qint64 alarm, qint64 key) {
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set EmailNewPCDraft = ?, "
                                         "EmailLastSyncDraft = ? where DatabaseName = "
                                         "'Scheduler'"),
                          {alarm, key});
    }
    static std::pair<qint64, qint64> counters() {
        auto rs = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select EmailNewPCDraft, EmailLastSyncDraft from ApplicationDB where "
                           "DatabaseName = 'Scheduler'"));
        return {rs.value(0).toLongLong(), rs.value(1).toLongLong()};
    }
};

// Each counter becomes the lowest of its old value, the top of the station's range and the numbers
// used in that range. Alarm numbers and keys are counted apart. For station 2, key 0xDFFFF000
// without its mark is 0x5FFFF000, so the key counter ends there. With only handheld numbers such
// as 1000 in the table, it comes down from 0x7FFFFFFF to the top, 0x5FFFFFFF.
TEST_F(SchedulerCounters, EachCounterDropsToTheLowestOfItsStationAndNeverRises) {
    const struct {
        const char* name;
        int station;
        std::vector<std::pair<quint32, quint32>> alarmAndKey; // per row
        std::pair<qint64, qint64> before;
        std::pair<qint64, qint64> after;
    } cases[] = {
        {"station 1 takes its lowest; handheld-made numbers play no part",
         1,
         {{0x7FFFFF00, 0x7FFFFFF0}, {0x7FFFFFF0, 0x7FFFFE00}, {1500, 1500}},
         {0x7FFFFFFF, 0x7FFFFFFF},
         {0x7FFFFF00, 0x7FFFFE00}},
        {"a counter already lower stays",
         1,
         {{0x7FFFFF00, 0x7FFFFF00}},
         {0x70000000, 0x70000000},
         {0x70000000, 0x70000000}},
        {"a key with the change mark counts without it",
         1,
         {{0, 0x7FFFFF00}, {0, 0xFFFFF000}},
         {0x7FFFFFFF, 0x7FFFFFFF},
         {0x7FFFFFFF, 0x7FFFF000}},
        {"station 2 ignores station 1's numbers",
         2,
         {{0x7FFFFF00, 0x7FFFFF00}, {0x5FFFFF00, 0xDFFFF000}},
         {0x5FFFFFFF, 0x5FFFFFFF},
         {0x5FFFFF00, 0x5FFFF000}},
        {"no row in the range: the counters come down to the top",
         2,
         {{1000, 1000}},
         {0x7FFFFFFF, 0x7FFFFFFF},
         {0x5FFFFFFF, 0x5FFFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The station picks the range, so it must be set before the update runs.
        g_nStation = c.station;
        g_pCurrentDb->execute(QStringLiteral("delete from Scheduler"));
        // The rows share RecordID 1, since the numbers are what the case is about and not the day
        // they stand on.
        for (const auto& [alarm, key] : c.alarmAndKey)
            addRow(1, kMarch5, {QTime(9, 0), QTime(10, 0), QStringLiteral("a"), key, 2, 2, alarm});
        setCounters(c.before.first, c.before.second);
        UpdateSchedulerCounters();
        EXPECT_EQ(counters(), c.after);
    }
}

} // namespace
} // namespace scheduletest

SCHEDULER_TEST_MAIN
