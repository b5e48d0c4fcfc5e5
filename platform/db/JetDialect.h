#pragma once
// The Jet SQL the suite's code writes, turned into SQLite SQL, and the date
// forms both sides use. Dates live in the databases as text
// 'YYYY-MM-DD HH:MM:SS' in local time, so text order is time order.

#include <QDateTime>
#include <QString>
#include <optional>

namespace platform::db {

// Translates one Jet statement (or a Jet criteria expression) to SQLite:
// - #...# date literals ("#07 31 1999 01:00:00#", "#07/31/1999#",
//   "#31 July 1999 1:00am#", "#Jan 1 1900#") become '1999-07-31 01:00:00';
// - True and False become 1 and 0;
// - "DELETE * FROM" and "DELETE T.* FROM" become "DELETE FROM";
// - left$() and mid$() (with or without the $) become substr() compared
//   without regard to case; ucase$, lcase$, len and trim$ become upper,
//   lower, length and trim;
// - the text literal after LIKE is turned from Jet wildcards (*, ?, [x]) into
//   SQLite's (%, _) with '\' as escape; "LIKE ?" gets the same escape, so a
//   bound pattern goes through likePattern();
// - text in double quotes is a text literal, as in Jet; names with odd
//   characters go in [brackets].
// Nothing else inside a text literal is touched. Throws DbError(SyntaxError)
// on a date literal it cannot read or an unterminated literal.
QString translateJetSql(const QString& jetSql);

// A Jet wildcard pattern for a bound "LIKE ?": * and ? become % and _, the
// characters %, _ and \ match themselves, [x] matches x. Character lists and #
// match literally.
QString likePattern(const QString& jetPattern);

// Reads the inside of a Jet date literal, or a date text a caller assigns to a
// date field ("Jul 31 1999 01:00:00", "1999-07-31", "07/31/1999 1:00 PM").
// Month-day-year unless the first number cannot be a month. nullopt when the
// text is not a date.
std::optional<QDateTime> parseJetDate(const QString& text);

// The stored form of a date-time: local time, 'YYYY-MM-DD HH:MM:SS'. Empty for
// an invalid value.
QString formatDbDate(const QDateTime& dateTime);

namespace detail {
// The stored form written into `out` without a terminator (kDbDateLength
// characters for the years Jet knew); returns the length, 0 for an invalid
// date-time. `out` holds at least kDbDateCapacity characters.
inline constexpr int kDbDateLength = 19;
inline constexpr int kDbDateCapacity = 40;
int writeDbDate(const QDate& date, const QTime& time, char* out);
int writeDbDate(const QDateTime& dateTime, char* out);
} // namespace detail

// The stored form read back; nullopt when the text is not in that form
// ('YYYY-MM-DD' alone is accepted as midnight).
std::optional<QDateTime> parseDbDate(const QString& text);

} // namespace platform::db
