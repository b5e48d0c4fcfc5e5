/*
 * Translates between a handheld day record and a list of SchedulerEntry. Field 0 holds the date,
 * field 1 fixed-size entries and field 2 one NUL-ended text per entry, matched by position. An
 * appointment's end is not stored in its own entry: its link gives the index of an end-time entry
 * whose start is that end. Decoding resolves the links and leaves the end-time entries out. For
 * the way back, LinkEndTimeEntry adds them to a list ordered by start time, and only then can
 * EncodeSchedulerDayEntries write the bytes.
 */
#include "SchedulerDayRecord.h"

#include "sync/conduits/ValueNotes.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaText.h"

#include <QtEndian>
#include <algorithm>
#include <array>

namespace {

constexpr quint32 kStation2Top = 0x5FFFFFFF;
// Inclusive lower bound of the keys that stations other than 2 keep under OtherStation; station 2
// is never tested against it.
constexpr quint32 kStation2Bottom = 0x3FFFFFFF;
// Links at or above this are the encoder's markers, never positions.
constexpr qint32 kFirstLinkMarker = 0xFFFA;

constexpr std::array<int, 12> kMonthLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

quint32 readU32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}

void appendU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The n-th (0-based) NUL-ended text of `texts`; empty when the bytes end
// before n terminators were passed. The last text may lack its terminator.
QByteArrayView nthText(QByteArrayView texts, int n) {
    qsizetype start = 0;
    for (int passed = 0; passed < n; ++passed) {
        const qsizetype nul = texts.indexOf('\0', start);
        if (nul < 0)
            return {};
        start = nul + 1;
    }
    if (start >= texts.size())
        return {};
    const qsizetype nul = texts.indexOf('\0', start);
    return texts.sliced(start, (nul < 0 ? texts.size() : nul) - start);
}

// An absent field still counts as usable, so a day without texts decodes with empty contents.
bool fieldUsable(const RecordField& field) {
    return field.status != FieldStatus::Damaged;
}

} // namespace

// Swaps 1 and 2, keeps 3 and turns the rest into 0. The mapping is its own inverse, which is why
// PdaAlarmType can reuse it.
quint8 DesktopAlarmType(quint8 pdaType) {
    switch (pdaType) {
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return 0;
    }
}

quint8 PdaAlarmType(int desktopType) {
    // The range is tested before the cast, since 258 would otherwise wrap to 2 and come out as 1.
    return desktopType >= 0 && desktopType <= 3 ? DesktopAlarmType(static_cast<quint8>(desktopType))
                                                : 0;
}

// Entries carrying the change mark pass every filter. For station 2 both filters drop the same
// keys; for other stations they differ, as an unmarked key below 0x3FFFFFFF is dropped under
// OtherStation but kept under the remaining filter.
bool DropsSchedulerEntry(DayEntryFilter filter, quint32 key, int station) {
    if (filter == DayEntryFilter::None || (key & kSchedulerChangeMark))
        return false;
    if (filter == DayEntryFilter::OtherStation) {
        if (station == 2)
            return key <= kStation2Top;
        return key < kStation2Bottom || key > kStation2Top;
    }
    if (station == 2)
        return key <= kStation2Top;
    return key > kStation2Top;
}

// Out-of-range months and days are pulled into range: bytes 99, 4, 40 give 30 April 1999. A day of
// 31 in April is not adjusted and yields an invalid date, which the decoder refuses.
QDate DayRecordDate(QByteArrayView field0) {
    if (field0.size() != 3)
        return {};
    const int year = 1900 + static_cast<quint8>(field0[0]);
    const int month = std::clamp<int>(static_cast<qint8>(field0[1]), 1, 12);
    int day = static_cast<qint8>(field0[2]);
    if (day < 1)
        day = 1;
    else if (day > 31)
        day = kMonthLengths[static_cast<std::size_t>(month - 1)];
    return QDate(year, month, day);
}

// Counts end-time entries too, so the result can exceed the number of appointments.
int SchedulerDayEntryCount(QByteArrayView body) {
    const RecordField entries = ReadRecordField(body, 1);
    return static_cast<int>(entries.bytes.size() / kSchedulerDayEntrySize);
}

// The output is meaningful only on Done: a refusal at a later entry leaves the keys listed so far
// in it, with no date and no entries.
DayDecode DecodeSchedulerDayRecord(QByteArrayView body, DecodedDay& out, DayEntryFilter filter,
                                   int station) {
    out = DecodedDay{};
    const RecordField dateField = ReadRecordField(body, 0);
    const RecordField entryField = ReadRecordField(body, 1);
    const RecordField textField = ReadRecordField(body, 2);
    const auto refuse = [](const QString& why) {
        NoteImpossibleValue(why);
        return DayDecode::Refused;
    };
    if (dateField.status != FieldStatus::Found || !fieldUsable(entryField) ||
        !fieldUsable(textField))
        return refuse(QStringLiteral("a damaged field"));
    const QDate date = DayRecordDate(dateField.bytes);
    if (!date.isValid())
        return refuse(QStringLiteral("field 0 names no day"));
    // A day the handheld keeps holds at least one entry, each whole: a cut
    // list read as far as it goes would lose the rest of the day.
    const qsizetype bytes = entryField.bytes.size();
    if (bytes == 0 || bytes % kSchedulerDayEntrySize != 0)
        return refuse(QStringLiteral("its entries field (%1 bytes) is not whole %2-byte entries")
                          .arg(bytes)
                          .arg(kSchedulerDayEntrySize));
    const qsizetype count = bytes / kSchedulerDayEntrySize;
    if (count > kMaxSchedulerDayEntries)
        return refuse(QStringLiteral("more than %1 entries").arg(kMaxSchedulerDayEntries));

    std::vector<SchedulerEntry> all(static_cast<std::size_t>(count));
    // Links may point forward, so every start time is read here before the next loop resolves any
    // end.
    for (qsizetype i = 0; i < count; ++i) {
        const char* p = entryField.bytes.constData() + i * kSchedulerDayEntrySize;
        const int hour = static_cast<quint8>(p[0]);
        const int minute = static_cast<quint8>(p[1]);
        if (hour > 23 || minute > 59)
            return refuse(QStringLiteral("entry %1 starts at %2:%3, no time of day")
                              .arg(i)
                              .arg(hour)
                              .arg(minute, 2, 10, QLatin1Char('0')));
        SchedulerEntry& entry = all[static_cast<std::size_t>(i)];
        entry.schDate = date;
        entry.startTime = QTime(hour, minute);
        entry.alarmNumber = readU32(p + 4);
        entry.link = static_cast<qint32>(readU32(p + 8));
        entry.key = readU32(p + 12);
        if (entry.isEndTimeEntry())
            continue;
        // Listed before filtering, so the caller also learns the keys of entries that are dropped.
        out.listedKeys.push_back(entry.key);
        if (DropsSchedulerEntry(filter, entry.key, station)) {
            // Posing as an end-time entry keeps the dropped one out of the result, while its slot
            // and start time remain for links of other entries.
            entry.link = kEndTimeEntryLink;
            continue;
        }
        entry.alarmType = DesktopAlarmType(static_cast<quint8>(p[2]));
        const auto code = static_cast<quint8>(p[3]);
        // A time code survives only within 2 to 5 and together with an alarm type.
        entry.alarmTime = code >= 2 && code <= 5 && entry.alarmType != 0 ? code : 0;
        entry.voiceDbId = readU32(p + 16);
        entry.voiceId = readU32(p + 20);
        entry.content = TextFromPda(nthText(textField.bytes, static_cast<int>(i)));
    }
    for (SchedulerEntry& entry : all) {
        if (entry.isEndTimeEntry())
            continue;
        // A link outside the list gives an appointment that ends when it starts.
        const bool linked = entry.link >= 0 && entry.link < count;
        entry.endTime =
            linked ? all[static_cast<std::size_t>(entry.link)].startTime : entry.startTime;
    }
    out.date = date;
    for (SchedulerEntry& entry : all) {
        if (!entry.isEndTimeEntry())
            out.entries.push_back(std::move(entry));
    }
    return DayDecode::Done;
}

// Call it in ascending index order: links of entries behind the insertion are not shifted. With
// 09:00 to 10:00 at index 0 and 11:00 at index 1, the end entry goes in at 1, 11:00 moves to 2 and
// link 0 becomes 1.
std::size_t LinkEndTimeEntry(std::vector<SchedulerEntry>& entries, std::size_t index) {
    if (index >= entries.size() || entries[index].link != kPendingEndTimeLink)
        return index + 1;
    const QTime end = entries[index].endTime;
    std::size_t at = index + 1;
    for (; at < entries.size(); ++at) {
        const SchedulerEntry& other = entries[at];
        // Appointments ending at the same time share one end-time entry.
        if (other.isEndTimeEntry() && other.startTime == end) {
            entries[index].link = static_cast<qint32>(at);
            return index + 1;
        }
        if (other.startTime >= end)
            break;
    }
    // Entries before the insertion that point at or behind it move along.
    for (std::size_t j = 0; j < at; ++j) {
        SchedulerEntry& before = entries[j];
        // Markers are excluded because incrementing one would change its meaning.
        if (before.link >= static_cast<qint32>(at) && before.link < kFirstLinkMarker)
            ++before.link;
    }
    SchedulerEntry endEntry;
    endEntry.schDate = entries[index].schDate;
    endEntry.startTime = end;
    endEntry.link = kEndTimeEntryLink;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), endEntry);
    entries[index].link = static_cast<qint32>(at);
    return index + 1;
}

EncodedDayEntries EncodeSchedulerDayEntries(const std::vector<SchedulerEntry>& entries) {
    EncodedDayEntries out;
    out.entryBytes.reserve(static_cast<qsizetype>(entries.size()) * kSchedulerDayEntrySize);
    for (const SchedulerEntry& entry : entries) {
        out.entryBytes.append(static_cast<char>(entry.startTime.hour()));
        out.entryBytes.append(static_cast<char>(entry.startTime.minute()));
        // Written without conversion, so the alarm type must already be the handheld's value here,
        // unlike in decoded entries.
        out.entryBytes.append(static_cast<char>(entry.alarmType));
        out.entryBytes.append(static_cast<char>(entry.alarmTime));
        appendU32(out.entryBytes, entry.alarmNumber);
        appendU32(out.entryBytes, static_cast<quint32>(entry.link));
        appendU32(out.entryBytes, entry.key);
        appendU32(out.entryBytes, entry.voiceDbId);
        appendU32(out.entryBytes, entry.voiceId);
        if (entry.isEndTimeEntry()) {
            // The empty text keeps positions aligned, since the decoder looks up text i for entry
            // i with end-time entries counted.
            out.texts.append('\0');
            continue;
        }
        // A zero byte inside a text would shift every later text by one.
        QString text = entry.content;
        text.remove(QChar(u'\0'));
        out.texts.append(TextToPda(text));
    }
    return out;
}
