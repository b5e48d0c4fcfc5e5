#pragma once
// The handheld keeps its appointments as day records in "Scheduler
// Appointment Database": one record per calendar day holding every
// appointment of that day in one time-ordered list of 24-byte day entries.
// Besides the appointments the list holds end-time entries, time points that
// the appointments link to for their end; appointments ending at the same
// minute share one. The desktop keeps one row per appointment and no end-time
// entries, so these routines turn a day record into appointments and back.
// Nothing here touches a database or the link.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>
#include <vector>

inline const QByteArray kSchedulerPdaDatabase = QByteArrayLiteral("Scheduler Appointment Database");

// A day record holds at most this many day entries, end-time entries included.
constexpr int kMaxSchedulerDayEntries = 100;
constexpr int kSchedulerDayEntrySize = 24;

// Links of the day entries: an end-time entry, and while encoding an
// appointment that still needs its end-time entry.
constexpr qint32 kEndTimeEntryLink = -1;
constexpr qint32 kPendingEndTimeLink = 0xFFFE;

// Keys and alarm numbers changed since the last synchronisation carry this bit.
constexpr quint32 kSchedulerChangeMark = 0x80000000;

// One appointment (or, while encoding, one end-time entry).
struct SchedulerEntry {
    QDate schDate;
    QTime startTime;
    QTime endTime;
    // The desktop's alarm type after decoding, the handheld's while encoding.
    quint8 alarmType = 0;
    quint8 alarmTime = 0;
    quint32 alarmNumber = 0;
    quint32 key = 0;
    quint32 voiceDbId = 0;
    quint32 voiceId = 0;
    QString content;
    qint32 link = 0;

    bool isEndTimeEntry() const { return link == kEndTimeEntryLink; }
};

// The alarm types of the two sides: 0 none, 3 voice without alarm on both;
// the desktop's 1 (alarm with voice) is the handheld's 2 and the desktop's 2
// (alarm without voice) the handheld's 1. Anything else is no alarm.
quint8 DesktopAlarmType(quint8 pdaType);
quint8 PdaAlarmType(int desktopType);

// Which unchanged entries (Key without the change mark) a decode drops.
enum class DayEntryFilter {
    None,
    // Keeps only entries made by the other station: what a two-way session
    // takes from a day record the desktop does not hold.
    OtherStation,
    // Station 2 drops its own and the handheld's keys, station 1 only its
    // own: what a merge takes from a day record changed on the handheld.
    Merge,
};

// True when `filter` drops an entry with this raw key on `station` (any
// value but 2 counts as station 1).
bool DropsSchedulerEntry(DayEntryFilter filter, quint32 key, int station);

// The date of a day record: field 0, year - 1900 (unsigned), month, day.
// A month outside 1..12 is clamped, a day below 1 becomes 1 and one above 31
// the month's length (February: 28). Invalid when the field is not 3 bytes,
// or the day does not exist in its month (30 February).
QDate DayRecordDate(QByteArrayView field0);

enum class DayDecode {
    Done = 0,
    // Field 0 is not a date, an entries field that is empty or not whole
    // entries, more than 100 day entries, a damaged field, an entry time
    // that is no time of day: nothing is decoded (the reason is noted,
    // ValueNotes.h).
    Refused = 1,
};

struct DecodedDay {
    QDate date;
    // The appointments in list order, each with its end time.
    std::vector<SchedulerEntry> entries;
    // Every appointment's raw key (change mark included), also of those the
    // filter dropped: a merge keeps the desktop rows of these keys.
    std::vector<quint32> listedKeys;
};

// Turns a day record body into its appointments. Texts are counted over all
// day entries, end-time entries included; an appointment whose link does not
// name an entry of the list ends when it starts.
DayDecode DecodeSchedulerDayRecord(QByteArrayView body, DecodedDay& out,
                                   DayEntryFilter filter = DayEntryFilter::None, int station = 1);

// The number of day entries a body announces (field 1 length / 24), so a
// caller can skip an oversized day before decoding it.
int SchedulerDayEntryCount(QByteArrayView body);

// Gives the appointment at `index` its end-time entry when it still needs one
// (link kPendingEndTimeLink): an end-time entry at its EndTime that stands
// before any later start is shared, otherwise one is inserted in time order
// (right behind an appointment that ends before it starts). Links of earlier
// entries that point behind an insertion move along. Returns the next index.
std::size_t LinkEndTimeEntry(std::vector<SchedulerEntry>& entries, std::size_t index);

// Fields 1 and 2 of a day record from entries whose alarm type already is the
// handheld's and whose links are set.
struct EncodedDayEntries {
    QByteArray entryBytes;
    QByteArray texts;
};
EncodedDayEntries EncodeSchedulerDayEntries(const std::vector<SchedulerEntry>& entries);
