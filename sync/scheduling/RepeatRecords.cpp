/*
 * Converts a repeat record between its handheld fields and a SchRepeat row without touching a
 * database on the way. Inbound, the body is split into fields, and small readers that tolerate
 * short fields turn their bytes into columns. Outbound, the row is packed into fields in the same
 * order, so the two directions must change together. The store and send functions at the end hand
 * over to the shared conduit, whose description calls back into these conversions.
 */
#include "RepeatRecords.h"

#include "RepeatConduits.h"
#include "SchedulerDayRecord.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaText.h"

#include <QDateTime>
#include <QTime>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// Kept as a char so that it compares equal to stored bytes: where char is signed, the byte FF is
// -1 and would not equal the int 0xFF.
constexpr char kNone = static_cast<char>(0xFF);
// Time-of-day columns keep their time on the zero date.
const QDate kZeroDate(1899, 12, 30);

struct Fields {
    std::array<QByteArray, kSchRepeatFieldCount> bytes;
};

// Every field of the body; nullopt when one is damaged. Missing fields stay
// empty.
std::optional<Fields> readFields(QByteArrayView body) {
    Fields fields;
    for (int i = 0; i < kSchRepeatFieldCount; ++i) {
        RecordField field = ReadRecordField(body, i);
        if (field.status == FieldStatus::Damaged)
            return std::nullopt;
        fields.bytes[static_cast<std::size_t>(i)] = std::move(field.bytes);
    }
    return fields;
}

// Byte `index` of `bytes`, 0 past its end.
quint8 byteAt(const QByteArray& bytes, int index) {
    return index < bytes.size() ? static_cast<quint8>(bytes[index]) : 0;
}
// The cast extends the sign, so byte FF gives -1, not 255.
int signedAt(const QByteArray& bytes, int index) {
    return static_cast<qint8>(byteAt(bytes, index));
}
bool flagOf(const QByteArray& bytes) {
    return byteAt(bytes, 0) != 0;
}

// The 32-bit number from byte `from` on; 0 when the field is too short.
qint32 numberAt(const QByteArray& bytes, int from) {
    // Keeps the four-byte read inside the field: the alarm number, read from byte 2, needs six
    // bytes.
    if (bytes.size() < from + 4)
        return 0;
    return qFromLittleEndian<qint32>(bytes.constData() + from);
}

// A missing day becomes Null, which the conduit's storeRecord tests on StartDate to skip the
// repeat.
QVariant dayValue(const std::optional<QDate>& day) {
    return day ? QVariant(QDateTime(*day, QTime(0, 0))) : QVariant();
}

QDateTime timeOfDay(quint8 hour, quint8 minute) {
    const QTime time(hour, minute);
    return QDateTime(kZeroDate, time.isValid() ? time : QTime(0, 0));
}

QByteArray littleEndian(qint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Keeps the low eight bits: -1 becomes FF, which signedAt reads back as -1, while 300 becomes 44.
char low(qint64 value) {
    return static_cast<char>(value & 0xFF);
}

quint8 pdaAlarmType(qint64 desktop) {
    // Clamped before narrowing, since a large value could otherwise wrap into a valid type:
    // 4294967297 would become 1, but gives 4 here.
    return PdaAlarmType(static_cast<int>(std::clamp<qint64>(desktop, -1, 4)));
}

QByteArray bytesOf(std::initializer_list<char> list) {
    return QByteArray(list.begin(), static_cast<qsizetype>(list.size()));
}

// The hour and the minute rounded down to 5 of a time column; 0:00 for none.
QByteArray timeBytes(const QVariant& value) {
    const QTime time = value.toDateTime().time();
    if (!time.isValid())
        return QByteArray(2, '\0');
    // Rounding down never changes the hour: 9:58 gives 9 and 55.
    return bytesOf({low(time.hour()), low(time.minute() - time.minute() % 5)});
}

// Day, time and day of the year as the start and end fields hold them:
// year, month, day, hour, minute, day of year (16 bits). A day of none gives
// FF FF FF and FF FF.
QByteArray dayTimeBytes(const QVariant& day, const QVariant& time) {
    const QByteArray dayBytes = PdaDayBytes(day);
    QByteArray bytes = dayBytes + timeBytes(time);
    // Testing the packed bytes covers Null, invalid and out-of-range days alike, so the day of
    // year is none exactly when the day is. The time bytes are written either way.
    if (dayBytes == QByteArray(3, kNone)) {
        bytes += QByteArray(2, kNone);
    } else {
        QByteArray dayOfYear(2, '\0');
        // 1 March 2023 is day 60, stored as 3C 00.
        qToLittleEndian(static_cast<quint16>(day.toDateTime().date().dayOfYear()),
                        dayOfYear.data());
        bytes += dayOfYear;
    }
    return bytes;
}

} // namespace

// Looks at the first three bytes only, so the longer start and end fields can be passed whole.
std::optional<QDate> PdaDayFromBytes(QByteArrayView bytes) {
    if (bytes.size() < 3)
        return std::nullopt;
    // The sentinel first: read as a day it would be year 2155.
    if (bytes[0] == kNone && bytes[1] == kNone && bytes[2] == kNone)
        return std::nullopt;
    // The year byte must be widened unsigned: C8 is 2100, but as a signed char it would give 1844.
    const QDate day(1900 + static_cast<quint8>(bytes[0]), static_cast<quint8>(bytes[1]),
                    static_cast<quint8>(bytes[2]));
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QByteArray PdaDayBytes(const QVariant& day) {
    const QDate date = day.toDateTime().date();
    if (day.isNull() || !date.isValid() || date.year() < 1900 || date.year() > 1900 + 254)
        return QByteArray(3, kNone);
    // 5 March 2024 gives 7C 03 05.
    return bytesOf({low(date.year() - 1900), low(date.month()), low(date.day())});
}

int RepeatWeekdaysFromPda(quint8 byte) {
    if (byte & 0x80)
        return byte & 0x7F;
    // Handheld byte 03 (bits 0 and 1) becomes 41: bit 1 moves down to bit 0, and bit 0 goes round
    // to bit 6.
    return (byte >> 1) | ((byte & 1) << 6);
}

quint8 RepeatWeekdaysToPda(qint64 mask) {
    // Bit 7 makes RepeatWeekdaysFromPda take the mask unchanged: 41 goes out as C1 and comes back
    // as 41. An empty mask goes out as 80.
    return static_cast<quint8>((mask & 0x7F) | 0x80);
}

std::optional<QVariantMap> SchRepeatColumnsFromBody(QByteArrayView body) {
    const std::optional<Fields> read = readFields(body);
    if (!read)
        return std::nullopt;
    const auto& f = read->bytes;
    const QByteArray& start = f[2];
    const QByteArray& end = f[3];
    const QByteArray& codes = f[4];
    const QByteArray& alarm = f[6];
    // The positions of RepeatNumber, AlarmNumber and VoiceID are repeated in the conduit's
    // renumberedFields, so moving one here means changing it there too.
    return QVariantMap{
        {QStringLiteral("RepeatNumber"), numberAt(f[0], 0)},
        {QStringLiteral("Exception"), flagOf(f[1])},
        {QStringLiteral("StartDate"), dayValue(PdaDayFromBytes(start))},
        {QStringLiteral("StartTime"), timeOfDay(byteAt(start, 3), byteAt(start, 4))},
        {QStringLiteral("EndDate"), dayValue(PdaDayFromBytes(end))},
        {QStringLiteral("EndTime"), timeOfDay(byteAt(end, 3), byteAt(end, 4))},
        {QStringLiteral("RepeatMethod"), signedAt(codes, 0)},
        {QStringLiteral("RepeatTimes"), signedAt(codes, 1)},
        {QStringLiteral("RepeatWeekdays"), RepeatWeekdaysFromPda(byteAt(codes, 2))},
        {QStringLiteral("RepeatWeekNo"), signedAt(codes, 3)},
        {QStringLiteral("AlarmFlag"), flagOf(f[5])},
        {QStringLiteral("AlarmTime"), signedAt(alarm, 0)},
        {QStringLiteral("AlarmType"), static_cast<int>(DesktopAlarmType(byteAt(alarm, 1)))},
        {QStringLiteral("AlarmNumber"), numberAt(alarm, 2)},
        {QStringLiteral("VoiceID"), numberAt(f[7], 0)},
        {QStringLiteral("Content"), TextFromPda(f[8])},
        {QStringLiteral("AlarmDate"), dayValue(PdaDayFromBytes(f[9]))},
    };
}

// The conduit's asStored runs a handheld body through both conversions, so its result shows what
// they normalise: minute 58 comes out as 55, weekday byte 03 as C1.
std::vector<QByteArray> SchRepeatFieldsFromRow(const QVariantMap& row) {
    // A column missing from the row gives an invalid value, which packs as 0, false, empty text or
    // no day.
    auto value = [&row](const char* column) { return row.value(QString::fromLatin1(column)); };
    auto number = [&value](const char* column) { return value(column).toLongLong(); };
    const QByteArray codes =
        bytesOf({low(number("RepeatMethod")), low(number("RepeatTimes")),
                 static_cast<char>(RepeatWeekdaysToPda(number("RepeatWeekdays"))),
                 low(number("RepeatWeekNo"))});
    // Six bytes: time, type, then the number from byte 2, where the reader expects it.
    const QByteArray alarm =
        bytesOf({low(number("AlarmTime")), static_cast<char>(pdaAlarmType(number("AlarmType")))}) +
        littleEndian(static_cast<qint32>(number("AlarmNumber")));
    return {
        littleEndian(static_cast<qint32>(number("RepeatNumber"))),
        QByteArray(1, value("Exception").toBool() ? 1 : 0),
        dayTimeBytes(value("StartDate"), value("StartTime")),
        dayTimeBytes(value("EndDate"), value("EndTime")),
        codes,
        QByteArray(1, value("AlarmFlag").toBool() ? 1 : 0),
        alarm,
        littleEndian(static_cast<qint32>(number("VoiceID"))),
        TextToPda(value("Content").toString()),
        PdaDayBytes(value("AlarmDate")),
    };
}

int StoreSchRepeatRecord(platform::db::Database* database, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body) {
    // Skipped, which storeRecord gives for a repeat without a start date, also counts as 0.
    return StoreConduitRecord(SchRepeatConduit(), database, id, header, body) == StoreResult::Failed
               ? 1
               : 0;
}

int SendSchRepeatRecord(platform::db::Database* database, quint32 handle, quint32 id) {
    return SendConduitRecord(SchRepeatConduit(), database, handle, id) == SendResult::Failed ? 1
                                                                                             : 0;
}
