#pragma once
// One year of anniversaries: every stored anniversary of a record database
// written into the scratch table Anniversary1 once for each day it falls on
// in that year, by its repeat rule.
//
// Repeat kinds, as AnniWeek holds them: 0 every year on the same month and
// day; 1 to 53 the same weekday of the same week of the year; 63 the
// Sequence-th weekday (0 = the last) of the month. YearlyRepeat 0: only in
// the anniversary's own year.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

namespace anniversaries {

inline constexpr int kWeekOfMonth = 63;

// Empties Anniversary1 of `db` and fills it with the occurrences of `year`;
// week numbers follow `startOfWeek` (0 = Sunday). Anniversaries without a
// date after the year 1000 never fall in a year. Records what it was built
// from in Anniversary1Made, and has triggers on Anniversary keep the id of
// every anniversary any program (the sync included) adds, changes or
// removes in Anniversary1Changed. The indexes named in `setAside` go first:
// a year of rows written into them costs many times what making them afresh
// does (their owner makes them again). Throws DbError; on failure
// Anniversary1 is as it was.
void ProjectYear(platform::db::Database& db, int year, int startOfWeek,
                 const QStringList& setAside = {});

// Years built stay in Anniversary1 beside the year on show, each row under
// its own AnniYear, mended by whatever anniversaries change (at most this
// many, the one built first going first): going back to a year shown a
// moment ago, or to the one a new anniversary lands in, builds nothing, nor
// does showing one after a sync that changed a few anniversaries.
inline constexpr int kKeptYears = 3;

// Makes Anniversary1 hold `year` for `startOfWeek`. The years kept are
// first mended by the anniversaries changed since they were built (each
// such anniversary's days written anew in each year), or built anew when so
// many changed that building costs less; then `year` is added beside them
// unless kept (the one built first going when there are too many). With
// another start of the week, or no year kept, Anniversary1 is built anew
// for `year` alone (ProjectYear). Years outside 1001 to 9998 hold no day
// and are never added. True when it wrote. Throws DbError; on failure
// Anniversary1 and its marks are as they were.
bool ProjectYearWhenChanged(platform::db::Database& db, int year, int startOfWeek,
                            const QStringList& setAside = {});

// A year Anniversary1 keeps, and the start of the week it was built for.
struct Projection {
    int year = 0;
    int startOfWeek = 0;
    bool operator==(const Projection&) const = default;
};
// The years kept, the one built first first: each up to date but for the
// anniversaries changed since (Anniversary1Changed), which the next
// ProjectYearWhenChanged mends. None when Anniversary1 was never built, or
// its marks are missing or not to be trusted. Throws DbError.
std::vector<Projection> CurrentProjections(platform::db::Database& db);
// The year built last of them; none as above. Throws DbError.
std::optional<Projection> CurrentProjection(platform::db::Database& db);

// Writes one anniversary's occurrences in each year kept into Anniversary1
// anew (none once it is gone), and clears its id from those changed since:
// the program's own change of one anniversary costs that one anniversary in
// each year, not the years. Only for years kept just before the change
// (CurrentProjections), inside the change's transaction. Throws DbError.
void ProjectRecord(platform::db::Database& db, qint32 id, const std::vector<Projection>& made);

// The rows of Anniversary1 the list of `year` shows (in the Jet dialect).
QString YearListCondition(int year);
// A query of the length of that list as Anniversary1Made keeps it beside
// the year's rows: one value, or none (no row) where the year is not kept
// or the table was written since by a writer that keeps no lengths. Only
// for a list of every day of the year.
QString KeptListLengthSql(int year);

// Leaves only `year` in Anniversary1 (what printing reads whole), the other
// years dropped. Throws DbError; on failure Anniversary1 is as it was.
void KeepOnlyYear(platform::db::Database& db, int year);

} // namespace anniversaries
