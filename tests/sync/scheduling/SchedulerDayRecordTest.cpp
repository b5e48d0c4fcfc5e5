// The day-record codec on its own: dates, day entries with their shared
// end-time entries, texts counted over every entry, the alarm map and the
// entry filters.

#include "sync/scheduling/SchedulerDayRecord.h"

#include "sync/link/PdaRecord.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Braced lists fill the fields in declaration order, so {9, 0, 0, 0, 0, 1} is an entry at 09:00
// whose link is 1. Because link defaults to kEndTimeEntryLink, the short form {10, 0} is a bare
// end-time entry; a start entry has to spell out its link.
struct RawEntry {
    int hour = 0;
    int minute = 0;
    int type = 0;
    int code = 0;
    quint32 alarmNumber = 0;
    qint32 link = kEndTimeEntryLink;
    quint32 key = 0;
    quint32 voiceDb = 0;
    quint32 voiceId = 0;
};

// Lays the entries out by hand instead of calling EncodeSchedulerDayEntries, so the decoder is
// tested against fixed offsets and can be fed values the encoder would not be asked to write. An
// entry is 24 bytes: four single bytes, then five little-endian 32-bit numbers at offsets 4, 8,
// 12, 16 and 20.
QByteArray entryBytes(const std::vector<RawEntry>& entries) {
    QByteArray bytes;
    for (const RawEntry& e : entries) {
        char raw[kSchedulerDayEntrySize] = {};
        raw[0] = static_cast<char>(e.hour);
        raw[1] = static_cast<char>(e.minute);
        raw[2] = static_cast<char>(e.type);
        raw[3] = static_cast<char>(e.code);
        qToLittleEndian(e.alarmNumber, raw + 4);
        // The link is signed; the cast keeps its bit pattern, so -1 goes out as FF FF FF FF.
        qToLittleEndian(static_cast<quint32>(e.link), raw + 8);
        qToLittleEndian(e.key, raw + 12);
        qToLittleEndian(e.voiceDb, raw + 16);
        qToLittleEndian(e.voiceId, raw + 20);
        bytes.append(raw, kSchedulerDayEntrySize);
    }
    return bytes;
}

// Joins the four fields of a day record in the order the decoder reads them: date, entries, texts,
// and a last field of one zero byte. The arguments go in unchecked, which lets the refusal cases
// pass damaged dates and entry lists.
QByteArray dayBody(const QByteArray& date, const QByteArray& entries, const QByteArray& texts) {
    QByteArray body;
    AppendRecordField(body, date);
    AppendRecordField(body, entries);
    AppendRecordField(body, texts);
    AppendRecordField(body, QByteArray(1, 0));
    return body;
}

// The year byte counts from 1900: 0x65 is 101, hence 2001. The explicit length keeps the array at
// three bytes.
const QByteArray kMarch5 = QByteArray("\x65\x03\x05", 3); // 2001-03-05

// The entry starts with a pending link, which tells LinkEndTimeEntry that its end time has no
// entry in the list yet. Pass the result through linked() before encoding it.
SchedulerEntry appointment(QTime start, QTime end, const QString& content, quint32 key = 0) {
    SchedulerEntry e;
    e.schDate = QDate(2001, 3, 5);
    e.startTime = start;
    e.endTime = end;
    e.content = content;
    e.key = key;
    e.link = kPendingEndTimeLink;
    return e;
}

// LinkEndTimeEntry may insert into the list while it is being walked, so the loop takes the next
// index from its return value. A plain ++i would lose its place once an end-time entry has been
// put in.
std::vector<SchedulerEntry> linked(std::vector<SchedulerEntry> entries) {
    for (std::size_t i = 0; i < entries.size();)
        i = LinkEndTimeEntry(entries, i);
    return entries;
}

// What a list of entries looks like: start time and link per entry.
std::vector<std::pair<QString, qint32>> shape(const std::vector<SchedulerEntry>& entries) {
    std::vector<std::pair<QString, qint32>> out;
    for (const SchedulerEntry& e : entries)
        out.emplace_back(e.startTime.toString(u"hh:mm"), e.link);
    return out;
}

// Month 13 becomes 12 and day 40 in April becomes 30. Day 35 in February becomes 28 even in the
// leap year 2000, yet day 29 is not clamped: it is valid in 2000 and gives a null date in 2001.
// The day byte is read signed, so 0xFF is -1 and becomes 1, while the year byte is unsigned, so
// 0x80 is 128 and gives 2028. A field of two bytes gives a null date.
TEST(SchedulerDayDate, ClampsMonthAndDayAndReadsTheYearUnsigned) {
    const struct {
        QByteArray field;
        QDate expected;
    } cases[] = {
        {QByteArray("\x64\x0D\x00", 3), QDate(2000, 12, 1)},
        {QByteArray("\x64\x04\x28", 3), QDate(2000, 4, 30)},
        {QByteArray("\x64\x02\x23", 3), QDate(2000, 2, 28)},
        {QByteArray("\x64\x00\xFF", 3), QDate(2000, 1, 1)}, // month 0 and day -1
        {QByteArray("\x80\x01\x01", 3), QDate(2028, 1, 1)}, // a byte above 127
        {QByteArray("\xFF\x0C\x1F", 3), QDate(2155, 12, 31)},
        {QByteArray("\x64\x02\x1D", 3), QDate(2000, 2, 29)},
        {QByteArray("\x65\x02\x1D", 3), QDate()}, // 29 February 2001: no such day
        {QByteArray("\x64\x02", 2), QDate()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toHex().toStdString());
        EXPECT_EQ(DayRecordDate(c.field), c.expected);
    }
}

TEST(SchedulerDayRecord, TwoAdjoiningAppointmentsTakeFourEntriesAndComeBack) {
    const std::vector<SchedulerEntry> entries = linked({
        appointment(QTime(9, 0), QTime(10, 0), QStringLiteral("First")),
        appointment(QTime(10, 0), QTime(11, 0), QStringLiteral("Second")),
    });
    // The end of the first stands in front of the second's start.
    EXPECT_EQ(shape(entries), (std::vector<std::pair<QString, qint32>>{
                                  {"09:00", 1}, {"10:00", -1}, {"10:00", 3}, {"11:00", -1}}));
    const EncodedDayEntries encoded = EncodeSchedulerDayEntries(entries);
    // Four entries of 24 bytes each. The ASSERT stops the test here, before the bytes at offset 24
    // are looked at.
    ASSERT_EQ(encoded.entryBytes.size(), 96);
    // Each entry has its own zero-terminated text, and an end-time entry has an empty one. That
    // puts two zeros after each content: 5 + 2 + 6 + 2 = 15 bytes.
    EXPECT_EQ(encoded.texts, QByteArray("First\0\0Second\0\0", 15));
    // Offset 24 is the second entry, the 10:00 end of "First". Its twelve bytes run from the hour,
    // 0x0A, up to the link at offset 8, which is -1 for an end-time entry.
    EXPECT_EQ(encoded.entryBytes.mid(24, 12),
              QByteArray("\x0A\x00\x00\x00\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 12));

    DecodedDay day;
    ASSERT_EQ(DecodeSchedulerDayRecord(dayBody(kMarch5, encoded.entryBytes, encoded.texts), day),
              DayDecode::Done);
    EXPECT_EQ(day.date, QDate(2001, 3, 5));
    // Decoding folds the end-time entries back into endTime, so four stored entries come back as
    // two appointments.
    ASSERT_EQ(day.entries.size(), 2u);
    EXPECT_EQ(day.entries[0].startTime, QTime(9, 0));
    EXPECT_EQ(day.entries[0].endTime, QTime(10, 0));
    EXPECT_EQ(day.entries[0].content, QStringLiteral("First"));
    EXPECT_EQ(day.entries[1].startTime, QTime(10, 0));
    EXPECT_EQ(day.entries[1].endTime, QTime(11, 0));
    EXPECT_EQ(day.entries[1].content, QStringLiteral("Second"));
}

// In the second case the first end goes in at index 2, giving 09:00, 10:00, 11:00 with link 2. The
// 10:30 end then takes index 2 and pushes 11:00 to index 3, so the first link has to become 3 or
// it would point at the wrong end. In the third case sorting by time would put the 09:00 end ahead
// of its own 10:00 start, so it goes to index 1 instead.
TEST(SchedulerDayRecord, EndTimeEntriesAreSharedInsertedInOrderAndLinksMoveAlong) {
    const struct {
        const char* name;
        std::vector<SchedulerEntry> input;
        std::vector<std::pair<QString, qint32>> expected;
    } cases[] = {
        {"two appointments ending at noon share one end-time entry",
         {appointment(QTime(9, 0), QTime(12, 0), "a"),
          appointment(QTime(10, 0), QTime(12, 0), "b")},
         {{"09:00", 2}, {"10:00", 2}, {"12:00", -1}}},
        {"an end inserted before an earlier appointment's end moves that link",
         {appointment(QTime(9, 0), QTime(11, 0), "a"),
          appointment(QTime(10, 0), QTime(10, 30), "b")},
         {{"09:00", 3}, {"10:00", 2}, {"10:30", -1}, {"11:00", -1}}},
        {"an appointment ending before it starts gets its end right behind it",
         {appointment(QTime(10, 0), QTime(9, 0), "a"),
          appointment(QTime(11, 0), QTime(12, 0), "b")},
         {{"10:00", 1}, {"09:00", -1}, {"11:00", 3}, {"12:00", -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SchedulerEntry> entries = linked(c.input);
        EXPECT_EQ(shape(entries), c.expected);
        const EncodedDayEntries encoded = EncodeSchedulerDayEntries(entries);
        DecodedDay day;
        ASSERT_EQ(
            DecodeSchedulerDayRecord(dayBody(kMarch5, encoded.entryBytes, encoded.texts), day),
            DayDecode::Done);
        // Each case must also survive the round trip: however the ends were shared or moved,
        // decoding has to return as many appointments as went in, in the same order.
        ASSERT_EQ(day.entries.size(), c.input.size());
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            EXPECT_EQ(day.entries[i].startTime, c.input[i].startTime);
            EXPECT_EQ(day.entries[i].endTime, c.input[i].endTime);
            EXPECT_EQ(day.entries[i].content, c.input[i].content);
        }
    }
}

TEST(SchedulerDayRecord, TextsCountEndTimeEntriesAndALinkOutsideTheListEndsAtTheStart) {
    // Entry 1 is the end-time entry; its empty text stands between the two.
    DecodedDay day;
    // Texts are matched by position in the whole list: "Dentist" is text 0, the empty text 1
    // belongs to the 10:00 end, and "Lunch" is text 2. A decoder that counted start entries alone
    // would give the second appointment the empty text.
    ASSERT_EQ(DecodeSchedulerDayRecord(
                  dayBody(kMarch5, entryBytes({{9, 0, 0, 0, 0, 1}, {10, 0}, {11, 0, 0, 0, 0, 7}}),
                          QByteArray("Dentist\0\0Lunch\0", 15)),
                  day),
              DayDecode::Done);
    ASSERT_EQ(day.entries.size(), 2u);
    EXPECT_EQ(day.entries[0].content, QStringLiteral("Dentist"));
    EXPECT_EQ(day.entries[0].endTime, QTime(10, 0));
    EXPECT_EQ(day.entries[1].content, QStringLiteral("Lunch"));
    // The list has entries 0 to 2, so link 7 finds no end time and the appointment ends when it
    // starts, at 11:00.
    EXPECT_EQ(day.entries[1].endTime, QTime(11, 0)) << "link 7 names no entry";

    // Fewer texts than entries: the later ones are empty.
    ASSERT_EQ(DecodeSchedulerDayRecord(
                  dayBody(kMarch5, entryBytes({{9, 0, 0, 0, 0, 1}, {10, 0}, {11, 0, 0, 0, 0, 1}}),
                          QByteArray("only\0", 5)),
                  day),
              DayDecode::Done);
    // The single text went to entry 0, so entry 2 finds none left. The same DecodedDay is used for
    // both calls: had the second decode appended to it, this would still read "Lunch".
    EXPECT_EQ(day.entries[1].content, QString());
}

// A zero byte ends a text in the record, so one inside a content would split it in two and give
// every later entry the wrong text. The encoder therefore drops it, and the handheld gets
// "nulinside".
TEST(SchedulerDayRecord, LineEndsAreCrOnTheHandheldAndAZeroByteNeverShiftsTheTexts) {
    std::vector<SchedulerEntry> entries = linked({
        appointment(QTime(9, 0), QTime(9, 30), QStringLiteral("Line one\r\nLine two")),
        appointment(QTime(10, 0), QTime(10, 30), QString::fromUtf16(u"nul\0inside", 10)),
        appointment(QTime(11, 0), QTime(11, 30), QStringLiteral("last")),
    });
    const EncodedDayEntries encoded = EncodeSchedulerDayEntries(entries);
    // CR LF shrinks to a single CR, so the first text takes 17 bytes. With 9 for "nulinside", 4
    // for "last" and two zeros after each of the three, the total is 36.
    EXPECT_EQ(encoded.texts, QByteArray("Line one\rLine two\0\0nulinside\0\0last\0\0", 36));
    DecodedDay day;
    ASSERT_EQ(DecodeSchedulerDayRecord(dayBody(kMarch5, encoded.entryBytes, encoded.texts), day),
              DayDecode::Done);
    ASSERT_EQ(day.entries.size(), 3u);
    EXPECT_EQ(day.entries[0].content, QStringLiteral("Line one\r\nLine two"));
    // The last content is the one that would come out wrong if the zero byte in the middle
    // appointment had shifted the texts.
    EXPECT_EQ(day.entries[2].content, QStringLiteral("last"));
}

// One bad value refuses the whole record, and the caller gets no entries at all rather than the
// ones that could be read.
TEST(SchedulerDayRecord, BadRecordsAreRefusedWhole) {
    std::vector<RawEntry> hundredOne(101, RawEntry{9, 0});
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"a two-byte date",
         dayBody(QByteArray("\x65\x03", 2), entryBytes({{9, 0, 0, 0, 0, 0}}), "a")},
        {"a day that does not exist",
         dayBody(QByteArray("\x65\x02\x1E", 3), QByteArray(), QByteArray())},
        {"101 entries", dayBody(kMarch5, entryBytes(hundredOne), QByteArray())},
        {"hour 24", dayBody(kMarch5, entryBytes({{24, 0, 0, 0, 0, 0}}), QByteArray("a\0", 2))},
        {"minute 60", dayBody(kMarch5, entryBytes({{9, 60, 0, 0, 0, 0}}), QByteArray("a\0", 2))},
        {"a damaged entry field", QByteArray("\x07\x65\x03\x05\xFF", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedDay day;
        EXPECT_EQ(DecodeSchedulerDayRecord(c.body, day), DayDecode::Refused);
        EXPECT_TRUE(day.entries.empty());
    }
    // Counting does not apply the decoder's limit: the body refused above for its 101 entries
    // still reports 101.
    EXPECT_EQ(SchedulerDayEntryCount(dayBody(kMarch5, entryBytes(hundredOne), QByteArray())), 101);
}

// Handheld types 1 and 2 trade places on the desktop, 3 stays, and the unknown type 4 becomes 0.
// Codes 2, 3 and 5 come through in these cases, while 0, 1 and 6 become 0, as does any code listed
// with a type that ends up as no alarm.
TEST(SchedulerDayRecord, AlarmTypesSwapOneAndTwoAndCodesNeedAnAlarm) {
    const struct {
        int pdaType;
        int code;
        int desktopType;
        int desktopTime;
    } cases[] = {
        {2, 3, 1, 3}, {1, 5, 2, 5}, {3, 2, 3, 2}, {0, 3, 0, 0},
        {1, 1, 2, 0}, {1, 6, 2, 0}, {4, 3, 0, 0}, {2, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "handheld type " << c.pdaType << " code " << c.code);
        DecodedDay day;
        // After type and code come alarm number 77, link 9, key 5, voice database 6 and voice id
        // 26. Link 9 lies outside this list of one, so no end-time entry is needed.
        ASSERT_EQ(DecodeSchedulerDayRecord(
                      dayBody(kMarch5, entryBytes({{9, 0, c.pdaType, c.code, 77, 9, 5, 6, 26}}),
                              QByteArray("x\0", 2)),
                      day),
                  DayDecode::Done);
        ASSERT_EQ(day.entries.size(), 1u);
        EXPECT_EQ(day.entries[0].alarmType, c.desktopType);
        EXPECT_EQ(day.entries[0].alarmTime, c.desktopTime);
        EXPECT_EQ(day.entries[0].alarmNumber, 77u);
        EXPECT_EQ(day.entries[0].voiceId, 26u);
        // The way back is checked for real alarms alone: handheld type 4 decodes to 0, and 0
        // cannot turn into 4 again.
        if (c.desktopType != 0) {
            EXPECT_EQ(PdaAlarmType(c.desktopType), c.pdaType);
        }
    }
    EXPECT_EQ(PdaAlarmType(0), 0);
    // Values outside the desktop's types, on either side, must map to no alarm.
    EXPECT_EQ(PdaAlarmType(7), 0);
    EXPECT_EQ(PdaAlarmType(-1), 0);
}

// An entry whose key carries the change mark passes in every case. Among the unmarked ones,
// OtherStation drops the handheld's own key and the station's own key. Merge does the same for
// station 2, but for station 1 it keeps the handheld's key, so the two stations do not both take
// an entry made on the handheld.
TEST(SchedulerDayRecord, FiltersDropUnchangedEntriesByStationAndKey) {
    constexpr quint32 handheldKey = 1000;
    constexpr quint32 station1Key = 0x7FFFFF00;
    constexpr quint32 station2Key = 0x5FFFFF00;
    constexpr quint32 changedKey = 1001 | kSchedulerChangeMark;
    const struct {
        DayEntryFilter filter;
        int station;
        std::vector<quint32> kept;
    } cases[] = {
        {DayEntryFilter::None, 1, {handheldKey, station1Key, station2Key, changedKey}},
        {DayEntryFilter::OtherStation, 1, {station2Key, changedKey}},
        {DayEntryFilter::OtherStation, 2, {station1Key, changedKey}},
        {DayEntryFilter::Merge, 1, {handheldKey, station2Key, changedKey}},
        {DayEntryFilter::Merge, 2, {station1Key, changedKey}},
    };
    // The four appointments all link to index 4, the shared 12:00 end-time entry. Its key of 0
    // must appear neither among the kept keys nor in listedKeys, which is filled before any filter
    // takes effect and keeps the change mark.
    const QByteArray body = dayBody(kMarch5,
                                    entryBytes({{8, 0, 0, 0, 0, 4, handheldKey},
                                                {9, 0, 0, 0, 0, 4, station1Key},
                                                {10, 0, 0, 0, 0, 4, station2Key},
                                                {11, 0, 0, 0, 0, 4, changedKey},
                                                {12, 0}}),
                                    QByteArray("a\0b\0c\0d\0\0", 9));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "filter " << static_cast<int>(c.filter) << " station " << c.station);
        DecodedDay day;
        ASSERT_EQ(DecodeSchedulerDayRecord(body, day, c.filter, c.station), DayDecode::Done);
        std::vector<quint32> kept;
        for (const SchedulerEntry& e : day.entries)
            kept.push_back(e.key);
        EXPECT_EQ(kept, c.kept);
        // A merge keeps the desktop rows of every key the handheld still lists.
        EXPECT_EQ(day.listedKeys,
                  (std::vector<quint32>{handheldKey, station1Key, station2Key, changedKey}));
    }
}

} // namespace
