#pragma once
// The handheld's two date forms and their conversions: the packed 32-bit date
// carried in every record header, and the nine-word date-time block used to set
// the handheld's clock and to compare dates on both sides.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

// Nine little-endian 16-bit words, in the order the handheld lays them out.
// Month counts from 0 (January); the year is written in full. The reserved
// words go out as 0 but are kept when a caller sets them.
struct PdaDateTime {
    quint16 reserved0 = 0;
    quint16 second = 0;
    quint16 minute = 0;
    quint16 hour = 0;
    quint16 day = 0;
    quint16 month = 0;
    quint16 year = 0;
    quint16 reserved1 = 0;
    quint16 reserved2 = 0;

    static constexpr int kSize = 18;

    // Exactly kSize bytes, each word low byte first.
    QByteArray toBytes() const;
    // nullopt when fewer than kSize bytes are given; extra bytes are ignored.
    static std::optional<PdaDateTime> fromBytes(QByteArrayView bytes);

    friend bool operator==(const PdaDateTime&, const PdaDateTime&) = default;
};

// Packed dates hold years 1972 to 2099 in seven bits.
constexpr int kPackedDateFirstYear = 1972;
constexpr int kPackedDateLastYear = 2099;

// Two dates that differ by this much or less count as the same: the packed form
// keeps only even seconds, and an unpacked second 0 reads as 1.
constexpr int kDateToleranceSeconds = 2;

// 0 for a year before 1972. Out-of-range fields are clamped so that one field
// never spills into its neighbour; a year after 2099 packs as the last
// representable moment of 2099.
quint32 PackPdaDateTime(const PdaDateTime& value);

// Splits a packed date and clamps what a damaged value could hold: second 0
// becomes 1 and above 59 becomes 59, minute and hour to 59 and 23, day 0 to 1,
// month above 11 to 11. The day is not checked against its month.
PdaDateTime UnpackPdaDateTime(quint32 packed);

// The wall-clock fields of a PC date in local time. An invalid date (a Null
// column) gives the oldest date there is: year 0, 1 January, 00:00:00, so it
// never counts as a change.
PdaDateTime OleDateToPdaDateTime(const QDateTime& value);

// The same wall-clock time as a local QDateTime, for binding into SQL. Fields
// out of range are clamped (a day past the end of its month, which only a
// damaged packed date holds, becomes the month's last day; year 0, the
// never-synchronised date, becomes year 1), so the result is always valid. A
// time that the local zone skips at a daylight-saving change moves forward by
// the skipped span.
QDateTime PdaDateTimeToDateTime(const PdaDateTime& value);

// "#MM DD YYYY HH:MM:SS#": a packed date as a Jet date literal, fields clamped
// as above. It holds digits only, so it cannot carry anything else into a
// statement, but a statement should rather bind PdaDateTimeToDateTime; the
// conflict dialog shows it with the # signs removed.
QString FormatJetDate(quint32 packed);

// The locale's short date (with a four-digit year) and the time HH:MM:SS,
// with any "." in the date turned into "/".
QString FormatDisplayDate(quint32 packed);

// a minus b in seconds, counting leap days, so a change on 1 March after a sync
// on 29 February reads as newer. The month is taken modulo 12; fields are not
// validated. A difference beyond the int range saturates instead of wrapping,
// so its sign always tells which date is later.
int DateDiffSeconds(const PdaDateTime& a, const PdaDateTime& b);
