#pragma once
// Small text rules of the viewers: numbers read from settings texts, the
// date texts of the list and of printing, a record's first line and a cell
// text shortened to its column.
//
// leadingInt and formatLocaleShortDate stand in for the shared record helpers
// until the viewers can call those.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

namespace viewer {

// The number a text starts with, as the C library reads one (leading blanks,
// a sign, digits); 0 when it starts with none.
int leadingInt(QStringView text);

// The locale's short date of `date`; empty for an invalid date.
QString formatLocaleShortDate(const QDate& date);

// A date in the handheld's DATEFORMAT: 0 "yy/MM/dd", 1 "dd/MM/yy",
// 2 "MM/dd/yy", any other value the locale's short date; `value` is a date
// or a date-time. A Null value, or the
// zero date (30 December 1899) that stands for none, gives an empty text.
QString formatViewerDate(const QVariant& value, int dateFormat);

// The text before its first line feed, without the character just before the
// line feed (the CR of a CR LF); the whole text when it has no line feed.
QString firstLine(const QString& text);

// The cell text of a list column w pixels wide: the first line (or the first
// 200 characters of a text without line feed), shortened until it fits in
// w - 8 pixels, then one more character dropped and "..." appended; nothing
// at all in a column narrower than 9 pixels. `width` measures a text.
QString fitCellText(const QString& text, int w, const std::function<int(const QString&)>& width);

} // namespace viewer
