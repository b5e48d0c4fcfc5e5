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

namespace platform::db {
class Database;
}

namespace anniversaries {

inline constexpr int kWeekOfMonth = 63;

// Empties Anniversary1 of `db` and fills it with the occurrences of `year`;
// week numbers follow `startOfWeek` (0 = Sunday). Anniversaries without a
// date after the year 1000 never fall in a year. Records what it was built
// from in Anniversary1Made, whose triggers on Anniversary mark it stale on
// any change by any program (the sync's included). The indexes named in
// `setAside` go first: a year of rows written into them costs many times
// what making them afresh does (their owner makes them again). Throws
// DbError; on failure Anniversary1 is as it was.
void ProjectYear(platform::db::Database& db, int year, int startOfWeek,
                 const QStringList& setAside = {});

// ProjectYear, unless Anniversary1 already holds `year` for `startOfWeek` and
// no anniversary was added, changed or removed since it was built. True when
// it rebuilt. Throws DbError.
bool ProjectYearWhenChanged(platform::db::Database& db, int year, int startOfWeek,
                            const QStringList& setAside = {});

// What Anniversary1 holds while it is up to date: the year and the start of
// the week it was built for.
struct Projection {
    int year = 0;
    int startOfWeek = 0;
};
// None when Anniversary1 was never built, or an anniversary was added,
// changed or removed since. Throws DbError.
std::optional<Projection> CurrentProjection(platform::db::Database& db);

// Writes one anniversary's occurrences in the projection's year into
// Anniversary1 anew (none once it is gone) and marks the projection up to
// date again: the program's own change of one anniversary costs that one
// anniversary, not the year. Only for a projection that was up to date just
// before the change (CurrentProjection), inside the change's transaction.
// Throws DbError.
void ProjectRecord(platform::db::Database& db, qint32 id, const Projection& made);

} // namespace anniversaries
