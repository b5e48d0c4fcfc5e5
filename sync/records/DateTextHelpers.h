#pragma once
// Date texts the conduits show or exchange with the handheld. Display dates use
// the locale's short date with a four-digit year, always with "/" where a
// locale writes "." (the texts are read back as dates).

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// The number a text starts with, read as the C library reads one: leading
// blanks, a sign, digits up to the first other character; 0 when there are none.
int TextToInt(QStringView text);

// Every "." in `text` becomes "/".
void NormaliseDateSeparators(QString& text);

// The locale's short date of `date`, four-digit year, "." turned into "/".
// Empty for an invalid date.
QString FormatLocaleDate(const QDate& date);

// Short date and HH:MM:SS of a valid value; empty for an invalid one (a Null
// column). Fills the date cells of the conflict dialog.
QString FormatSyncDateTime(const QDateTime& value);

// "MM/DD/YYYY" and "YYYY/MM/DD" of a valid value; empty for an invalid one.
QString FormatDateMdy(const QDateTime& value);
QString FormatDateYmd(const QDateTime& value);

// The date in an anniversary's "mm/dd/yyyy" field, as the handheld sends it
// (its terminator counts towards the length). A field shorter than 10 bytes
// means 1 April 1999; a month of 0 or above 12 and a day of 0 or above 31
// become 1. nullopt when what is left is no date (31 April) or the year lies
// outside 100..9999.
std::optional<QDate> MdyTextToDate(QByteArrayView field);
// The same for a "yyyy/mm/dd" handheld text: shorter than 10 bytes means
// 1 August 1999; the day is the text's last two characters.
std::optional<QDate> YmdTextToDate(QByteArrayView field);

// A to-do's "yyyy/mm/dd" handheld text (its NUL excluded). No date when the
// text is shorter than 4 characters or starts with 4 blanks; a missing or
// out-of-range month or day becomes 1 ("2001" and "2001/13/40" are both
// 1 January 2001). nullopt too when the year is no year or the day does not
// exist in its month (31 April).
std::optional<QDate> ParseToDoDate(QByteArrayView field);

// Those dates as display texts (FormatLocaleDate); empty when there is no date.
QString MdyTextToDisplayDate(QByteArrayView field);
QString YmdTextToDisplayDate(QByteArrayView field);
