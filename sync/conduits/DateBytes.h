#pragma once
// The six-byte date-time several handheld records carry: year - 1900
// (unsigned), month 1 to 12, day, hour, minute (signed) and second (unsigned).

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

// The years six bytes can hold.
inline constexpr int kDateBytesFirstYear = 1900;
inline constexpr int kDateBytesLastYear = 1900 + 255;

// A date the desktop can hold: each part clamped into its range (month to 1
// or 12, a day beyond its month's last to the last, hour to 0..23, minute to
// 0..59, a second above 59 to 0), each clamp noted (ValueNotes.h). `fallback`
// when fewer than six bytes are given.
QDateTime DateFromBytes(QByteArrayView bytes, const QDateTime& fallback);
// The six bytes of a date. An invalid date goes as 1 January 1900, 00:00:00;
// a year the bytes cannot hold as the nearest moment they can (noted).
QByteArray DateToBytes(const QDateTime& value);
