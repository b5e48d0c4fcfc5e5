/*
 * Converts handheld dates between nine 16-bit words, a packed 32-bit value, Qt dates and text. In
 * PdaDateTime the month counts from 0, so code facing Qt adds or subtracts one. Damaged fields are
 * pulled into range rather than refused: the formatters unpack and then pass through
 * calendarFields, which yields a date Qt accepts, while DateDiffSeconds works on the raw fields.
 */
#include "sync/link/PdaDate.h"

#include <QLocale>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <limits>

namespace {

static_assert(sizeof(PdaDateTime) == PdaDateTime::kSize, "nine words, no padding");

// The words in the order they go over the link.
template <typename Date> auto words(Date& d) {
    // toBytes and fromBytes both walk this list, so they cannot disagree on the order. It holds
    // pointers so that fromBytes can write through them.
    return std::array{&d.reserved0, &d.second, &d.minute,    &d.hour,     &d.day,
                      &d.month,     &d.year,   &d.reserved1, &d.reserved2};
}

// Days from 1 January 1970 to the given date of the proleptic Gregorian
// calendar (month 1..12); negative before it. Any year, including 0.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day) {
    // The year is taken to start in March, which puts the leap day at its end; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too: year -1 falls in era -1, as year 399 of it.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // (153 * m + 2) / 5 counts the days before month m, with March as 0: April gives 155 / 5 = 31.
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days; 719468 moves day 0 from 1 March of year 0 to 1 January 1970.
    return era * 146097 + dayOfEra - 719468;
}

// Counts in 64 bits, since the years a 16-bit word can hold overflow 32. The month wraps, so a
// damaged 12 counts as January of the same year.
qint64 secondsOf(const PdaDateTime& d) {
    // The day is added to the first of the month rather than validated, so a
    // damaged day 31 of a 30-day month still orders after day 30.
    const qint64 days = daysFromCivil(d.year, d.month % 12 + 1, 1) + d.day - 1;
    return days * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
}

// The date and time a PdaDateTime stands for, with every field forced into the
// range QDate and QTime accept.
struct CalendarFields {
    QDate date;
    QTime time;
};

CalendarFields calendarFields(const PdaDateTime& value) {
    const int year = std::clamp<int>(value.year, 1, 9999);
    const int month = std::min<int>(value.month, 11) + 1;
    // The day comes last because its limit depends on year and month: 31 April becomes 30 April.
    const int lastDay = QDate(year, month, 1).daysInMonth();
    const int day = std::clamp<int>(value.day, 1, lastDay);
    return {QDate(year, month, day),
            QTime(std::min<int>(value.hour, 23), std::min<int>(value.minute, 59),
                  std::min<int>(value.second, 59))};
}

} // namespace

QByteArray PdaDateTime::toBytes() const {
    QByteArray bytes(kSize, '\0');
    int offset = 0;
    for (const quint16* word : words(*this)) {
        // Low byte first whatever the PC's own order: year 2024 (0x07E8) goes out as E8 07.
        qToLittleEndian(*word, bytes.data() + offset);
        offset += 2;
    }
    return bytes;
}

std::optional<PdaDateTime> PdaDateTime::fromBytes(QByteArrayView bytes) {
    // Bytes beyond kSize are ignored, and the field values are not checked here.
    if (bytes.size() < kSize) {
        return std::nullopt;
    }
    PdaDateTime value;
    int offset = 0;
    for (quint16* word : words(value)) {
        *word = qFromLittleEndian<quint16>(bytes.data() + offset);
        offset += 2;
    }
    return value;
}

quint32 PackPdaDateTime(const PdaDateTime& value) {
    if (value.year < kPackedDateFirstYear) {
        return 0;
    }
    PdaDateTime v = value;
    if (v.year > kPackedDateLastYear) {
        // Later dates become the last second of the last year; month 11 is December.
        v = {0, 59, 59, 23, 31, 11, kPackedDateLastYear, 0, 0};
    }
    const quint32 year = v.year - kPackedDateFirstYear;
    // These caps keep a damaged field from spilling into its neighbour's bits.
    const quint32 month = std::min<quint32>(v.month, 11);
    const quint32 day = std::min<quint32>(v.day, 31);
    const quint32 hour = std::min<quint32>(v.hour, 23);
    const quint32 minute = std::min<quint32>(v.minute, 59);
    const quint32 second = std::min<quint32>(v.second, 59);
    // The larger units sit higher, so packed values compare like their dates. Seconds are halved
    // to fit five bits: 59 is stored as 29 and unpacks as 58.
    return year << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2;
}

// Brings each field into its own range, but a day 31 in a shorter month survives; calendarFields
// corrects that.
PdaDateTime UnpackPdaDateTime(quint32 packed) {
    PdaDateTime d;
    d.year = static_cast<quint16>((packed >> 25) + kPackedDateFirstYear);
    d.month = std::min<quint16>((packed >> 21) & 0x0F, 11);
    d.day = std::max<quint16>((packed >> 16) & 0x1F, 1);
    d.hour = std::min<quint16>((packed >> 11) & 0x1F, 23);
    d.minute = std::min<quint16>((packed >> 5) & 0x3F, 59);
    // Stored 30 and 31 would give 60 and 62 and are cut to 59. Stored 0 comes back as 1, so
    // midnight unpacks as 00:00:01.
    d.second = std::clamp<quint16>((packed & 0x1F) * 2, 1, 59);
    return d;
}

PdaDateTime OleDateToPdaDateTime(const QDateTime& value) {
    PdaDateTime d;
    if (!value.isValid()) {
        d.day = 1;
        return d;
    }
    const QDateTime local = value.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    // A QDate year can be negative, which would wrap to a large value in 16 bits.
    d.year = static_cast<quint16>(std::clamp(date.year(), 0, 9999));
    d.month = static_cast<quint16>(date.month() - 1);
    d.day = static_cast<quint16>(date.day());
    d.hour = static_cast<quint16>(time.hour());
    d.minute = static_cast<quint16>(time.minute());
    d.second = static_cast<quint16>(time.second());
    return d;
}

QDateTime PdaDateTimeToDateTime(const PdaDateTime& value) {
    const CalendarFields f = calendarFields(value);
    QDateTime result(f.date, f.time, Qt::LocalTime);
    // A local time skipped when summer time starts can be invalid. Where 02:00 jumps to 03:00,
    // 02:30 is 9000 seconds past midnight and becomes 03:30.
    if (!result.isValid()) {
        // Counting the seconds from midnight steps over the skipped span.
        result = QDateTime(f.date, QTime(0, 0), Qt::LocalTime)
                     .addSecs(f.time.msecsSinceStartOfDay() / 1000);
    }
    return result;
}

QString FormatJetDate(quint32 packed) {
    const CalendarFields f = calendarFields(UnpackPdaDateTime(packed));
    // Month first and zero-padded whatever the locale: 5 March 2024, 14:07:08 gives #03 05 2024
    // 14:07:08#.
    return QStringLiteral("#%1 %2 %3 %4#")
        .arg(f.date.month(), 2, 10, QLatin1Char('0'))
        .arg(f.date.day(), 2, 10, QLatin1Char('0'))
        .arg(f.date.year(), 4, 10, QLatin1Char('0'))
        .arg(f.time.toString(QStringLiteral("HH:mm:ss")));
}

QString FormatDisplayDate(quint32 packed) {
    const CalendarFields f = calendarFields(UnpackPdaDateTime(packed));
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year read back later could land in the wrong century.
    if (!format.contains(QLatin1String("yyyy"))) {
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    }
    QString date = locale.toString(f.date, format);
    // Only the separator changes, not the locale's order: 05.03.2024 becomes 05/03/2024.
    date.replace(QLatin1Char('.'), QLatin1Char('/'));
    return date + QLatin1Char(' ') + f.time.toString(QStringLiteral("HH:mm:ss"));
}

// Positive when a is later. A difference beyond about 68 years does not fit an int and stops at
// its limit, so the sign stays right.
int DateDiffSeconds(const PdaDateTime& a, const PdaDateTime& b) {
    const qint64 diff = secondsOf(a) - secondsOf(b);
    return static_cast<int>(
        std::clamp<qint64>(diff, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
