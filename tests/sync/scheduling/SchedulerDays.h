/*
 * Turns lists of appointments into handheld day records and back, so that tests can compare both
 * sides as plain values. On the way out, an appointment becomes a SchedulerEntry with a pending
 * link, the end times are linked, and the encoded fields are joined into a body, which simDay
 * splits again for the simulator. On the way back, decoded entries are copied into the same value
 * type. Alarm types in that value type are the desktop's; they are translated when a body is built
 * and by the decoder when one is read.
 */
#pragma once
// Appointments as tests write and read them: one appointment of either side,
// and handheld day records (bodies and simulator records) built from them.

#include "sim/SimHandheld.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecord.h"
#include "sync/scheduling/SchedulerDayRecord.h"

#include <QDateTime>
#include <ostream>
#include <tuple>
#include <vector>

namespace scheduletest {

inline quint32 packedDate(const QDateTime& value) {
    return PackPdaDateTime(OleDateToPdaDateTime(value));
}

inline sim::Bytes simBytes(const QByteArray& bytes) {
    return sim::Bytes(bytes.begin(), bytes.end());
}

// One appointment as either side holds it.
struct Appt {
    QTime start;
    QTime end;
    QString content;
    quint32 key = 0;
    int alarmType = 0; // the desktop's
    int alarmTime = 0;
    quint32 alarmNumber = 0;
    quint32 voiceId = 0;

    // Compares all eight fields, so a new field has to be added here too or differences in it will
    // go unnoticed.
    friend bool operator==(const Appt& a, const Appt& b) {
        return std::tie(a.start, a.end, a.content, a.key, a.alarmType, a.alarmTime, a.alarmNumber,
                        a.voiceId) == std::tie(b.start, b.end, b.content, b.key, b.alarmType,
                                               b.alarmTime, b.alarmNumber, b.voiceId);
    }
    // GoogleTest uses this to print a failed comparison. The key is in hex, where station ranges
    // and the change mark are easier to see; std::dec then restores decimal for the numbers after
    // it.
    friend std::ostream& operator<<(std::ostream& out, const Appt& a) {
        return out << a.start.toString(u"hh:mm").toStdString() << "-"
                   << a.end.toString(u"hh:mm").toStdString() << " \"" << a.content.toStdString()
                   << "\" key 0x" << std::hex << a.key << std::dec << " alarm " << a.alarmType
                   << "/" << a.alarmTime << " #" << a.alarmNumber << " voice " << a.voiceId;
    }
};

// Takes whole hours from 0 to 23, since QTime is invalid beyond that. Alarm and voice fields stay
// 0.
inline Appt appt(int fromHour, int toHour, const char* content, quint32 key) {
    return {QTime(fromHour, 0), QTime(toHour, 0), QString::fromUtf8(content), key};
}

// The handheld's key of a day record: year - 1900, month, day.
inline quint32 dayKey(const QDate& date) {
    // 5 March 2001 gives 101 | 3 << 8 | 5 << 16, which is 0x050365. The year is in the lowest
    // byte, so these keys do not sort by date.
    return static_cast<quint32>(date.year() - 1900) | static_cast<quint32>(date.month()) << 8 |
           static_cast<quint32>(date.day()) << 16;
}

// A handheld day record body of `date` holding `appts`.
inline QByteArray dayBody(const QDate& date, const std::vector<Appt>& appts) {
    std::vector<SchedulerEntry> entries;
    for (const Appt& a : appts) {
        SchedulerEntry e;
        e.schDate = date;
        e.startTime = a.start;
        e.endTime = a.end;
        e.content = a.content;
        e.key = a.key;
        // The entry must hold the handheld's type before encoding; without this step types 1 and 2
        // would come back swapped.
        e.alarmType = PdaAlarmType(a.alarmType);
        e.alarmTime = static_cast<quint8>(a.alarmTime);
        e.alarmNumber = a.alarmNumber;
        e.voiceId = a.voiceId;
        e.link = kPendingEndTimeLink;
        entries.push_back(e);
    }
    // Linking has to come before encoding, because it replaces the pending links and inserts the
    // end-time entries. The returned index already allows for those insertions.
    for (std::size_t i = 0; i < entries.size();)
        i = LinkEndTimeEntry(entries, i);
    const EncodedDayEntries encoded = EncodeSchedulerDayEntries(entries);
    // One byte holds the year, so dates from 1900 to 2155 fit.
    const char dateBytes[] = {static_cast<char>(date.year() - 1900),
                              static_cast<char>(date.month()), static_cast<char>(date.day())};
    QByteArray body;
    AppendRecordField(body, QByteArray(dateBytes, 3));
    AppendRecordField(body, encoded.entryBytes);
    AppendRecordField(body, encoded.texts);
    AppendRecordField(body, QByteArray(1, 0));
    return body;
}

// Two dates go in: `modified` becomes the record's packed modification date, while `date` is the
// day it describes and supplies both key and body.
inline sim::SimRecord simDay(quint32 id, const QDate& date, const QDateTime& modified,
                             const std::vector<Appt>& appts) {
    sim::SimRecord record;
    record.id = id;
    record.date = packedDate(modified);
    record.key = dayKey(date);
    const QByteArray body = dayBody(date, appts);
    // The simulator stores fields one by one, so the four fields of the body are taken out again
    // in order.
    for (int i = 0; i < 4; ++i) {
        QByteArray field;
        GetRecordField(i, body, &field);
        record.fields.push_back(simBytes(field));
    }
    return record;
}

// Needs no alarm translation, since DecodeSchedulerDayRecord has already produced desktop types.
inline std::vector<Appt> apptsOf(const DecodedDay& day) {
    std::vector<Appt> out;
    for (const SchedulerEntry& e : day.entries)
        out.push_back({e.startTime, e.endTime, e.content, e.key, e.alarmType, e.alarmTime,
                       e.alarmNumber, e.voiceId});
    return out;
}

} // namespace scheduletest
