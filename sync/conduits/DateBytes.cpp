/*
 * Turns dates into their six-byte form and back. Reading repairs the bytes part by part, while
 * writing moves a whole date to the nearest end of the range. A value changed to fit a range is
 * reported in one call of NoteImpossibleValue and the conversion goes on, so callers get a date or
 * bytes and no error to handle.
 */
#include "DateBytes.h"

#include "ValueNotes.h"

#include <algorithm>

namespace {

// The sign decides which end a bad byte is clamped to: 0xFF reads as -1 here and becomes month 1,
// where an unsigned 255 would become month 12.
int signedByte(QByteArrayView bytes, int index) {
    return static_cast<qint8>(bytes[index]);
}
int unsignedByte(QByteArrayView bytes, int index) {
    return static_cast<quint8>(bytes[index]);
}

QString isoText(const QDateTime& value) {
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QDateTime DateFromBytes(QByteArrayView bytes, const QDateTime& fallback) {
    if (bytes.size() < 6)
        return fallback;
    const int year = kDateBytesFirstYear + unsignedByte(bytes, 0);
    const int month = std::clamp(signedByte(bytes, 1), 1, 12);
    // The month has to be clamped before this, because the length of the month is asked of a real
    // date. With bytes 123, 2, 31 the year is 2023 and the day becomes 28.
    const int day = std::clamp(signedByte(bytes, 2), 1, QDate(year, month, 1).daysInMonth());
    const int hour = std::clamp(signedByte(bytes, 3), 0, 23);
    const int minute = std::clamp(signedByte(bytes, 4), 0, 59);
    // Unlike the minute, a second past the end goes to 0 and not to 59: 75 gives minute 59 but
    // second 0.
    const int second = unsignedByte(bytes, 5) > 59 ? 0 : unsignedByte(bytes, 5);
    const QDateTime result(QDate(year, month, day), QTime(hour, minute, second));
    // Comparing the results with the raw bytes catches a repair of any part, and one note covers
    // them all. It shows the bytes as they came beside the date returned.
    if (month != signedByte(bytes, 1) || day != signedByte(bytes, 2) ||
        hour != signedByte(bytes, 3) || minute != signedByte(bytes, 4) ||
        second != unsignedByte(bytes, 5))
        NoteImpossibleValue(QStringLiteral("impossible date %1-%2-%3 %4:%5:%6 stored as %7")
                                .arg(year)
                                .arg(signedByte(bytes, 1))
                                .arg(signedByte(bytes, 2))
                                .arg(signedByte(bytes, 3))
                                .arg(signedByte(bytes, 4))
                                .arg(unsignedByte(bytes, 5))
                                .arg(isoText(result)));
    return result;
}

QByteArray DateToBytes(const QDateTime& value) {
    // Replaced before the year test: an invalid QDate has year 0, which would otherwise be noted
    // as out of range.
    QDateTime date = value.isValid() ? value : QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    if (date.date().year() < kDateBytesFirstYear || date.date().year() > kDateBytesLastYear) {
        const QDateTime nearest =
            date.date().year() < kDateBytesFirstYear
                ? QDateTime(QDate(kDateBytesFirstYear, 1, 1), QTime(0, 0))
                : QDateTime(QDate(kDateBytesLastYear, 12, 31), QTime(23, 59, 59));
        NoteImpossibleValue(QStringLiteral("year %1 is outside %2 to %3; sent as %4")
                                .arg(date.date().year())
                                .arg(kDateBytesFirstYear)
                                .arg(kDateBytesLastYear)
                                .arg(isoText(nearest)));
        // Year 2200 goes as 2155-12-31 23:59:59, and year 1850 as 1900-01-01 00:00:00. From here
        // on the year fits one byte.
        date = nearest;
    }
    const QDate d = date.date();
    const QTime t = date.time();
    QByteArray bytes(6, '\0');
    // The difference is 0 to 255. 2155 gives 255, whose bits survive the cast to char and read
    // back through unsignedByte.
    bytes[0] = static_cast<char>(d.year() - kDateBytesFirstYear);
    bytes[1] = static_cast<char>(d.month());
    bytes[2] = static_cast<char>(d.day());
    bytes[3] = static_cast<char>(t.hour());
    bytes[4] = static_cast<char>(t.minute());
    bytes[5] = static_cast<char>(t.second());
    return bytes;
}
