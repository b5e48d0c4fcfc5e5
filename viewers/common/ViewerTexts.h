#pragma once
// Small text rules of the viewers: the date texts of the list and of
// printing, a record's first line and a cell text shortened to its column.
// Numbers and locale dates are the record helpers' (sync/records).

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

namespace viewer {

// A date in the handheld's DATEFORMAT: 0 "yy/MM/dd", 1 "dd/MM/yy",
// 2 "MM/dd/yy", any other value the locale's short date; `value` is a date
// or a date-time. A Null value, or the
// zero date (30 December 1899) that stands for none, gives an empty text.
QString formatViewerDate(const QVariant& value, int dateFormat);

// The text before its first line feed, without the character just before the
// line feed (the CR of a CR LF); the whole text when it has no line feed.
QString firstLine(const QString& text);

// Text typed on the PC as the suite stores it: every line end (LF, CR or
// CR LF) becomes CR LF.
QString storedText(const QString& text);

// The cell text of a list column w pixels wide: the first line (or the first
// 200 characters of a text without line feed), shortened until it fits in
// w - 8 pixels, then one more character dropped and "..." appended; nothing
// at all in a column narrower than 9 pixels. `width` measures a text.
QString fitCellText(const QString& text, int w, const std::function<int(const QString&)>& width);

} // namespace viewer
