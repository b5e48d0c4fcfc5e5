#include "viewers/anniversaries/AnniversaryProjection.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "viewers/anniversaries/AnniversaryCalendar.h"

#include <QDateTime>
#include <algorithm>
#include <array>

namespace anniversaries {

using platform::db::Database;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// What every occurrence copies from its anniversary.
const QString kCopied = QStringLiteral(
    "RecordID, ModifyDate, AlarmStatus, Content, YearlyRepeat, AnniWeek, AnniMonth, AnniDay, "
    "AlarmIndicate, InputYear");

QDateTime midnight(QDate date) {
    return QDateTime(date, QTime(0, 0));
}

// Which anniversaries a projection writes: every one, or the one of an id.
struct Only {
    std::optional<qint32> id;
    // The condition that picks them, and its parameters.
    QString condition() const { return id ? QStringLiteral(" AND RecordID = ?") : QString(); }
    QVariantList params() const { return id ? QVariantList{*id} : QVariantList{}; }
};

// The anniversaries stored on a day of `year` show on that day, as they are.
void writeOwnYear(Database& db, int year, const Only& only) {
    const QString columns =
        kCopied + QStringLiteral(", Category, Secret, Lock, AnniDate, AlarmDate, "
                                 "Sequence, VoiceID");
    db.execute(QStringLiteral("INSERT INTO Anniversary1 (%1, AnniYear) SELECT %1, ? FROM "
                              "Anniversary WHERE RecordID >= 0 AND AnniDate >= ? AND AnniDate < ?")
                       .arg(columns) +
                   only.condition(),
               QVariantList{year, midnight(QDate(year, 1, 1)), midnight(QDate(year + 1, 1, 1))} +
                   only.params());
}

// Yearly anniversaries by exact date from earlier years: on the same month
// and day, with an alarm the day before kept the day before. A 29 February
// skips the common years. The bulk of a user's anniversaries, so SQLite
// writes them without a trip through the program.
void writeExactDates(Database& db, int year, const Only& only) {
    const QString yearText = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    const QString leapFilter =
        IsLeapYear(year) ? QString() : QStringLiteral(" AND substr(AnniDate, 6, 5) <> '02-29'");
    db.execute(QStringLiteral("INSERT INTO Anniversary1 (%1, AnniDate, AlarmDate, AnniYear) "
                              "SELECT %1, ? || substr(AnniDate, 5), "
                              "CASE WHEN AlarmStatus <> 0 AND AlarmIndicate <> 0 "
                              "THEN datetime(? || substr(AnniDate, 5), '-1 day') "
                              "ELSE ? || substr(AnniDate, 5) END, ? "
                              "FROM Anniversary WHERE RecordID >= 0 AND ifnull(AnniWeek, 0) = 0 "
                              "AND ifnull(YearlyRepeat, 0) <> 0 AND AnniDate >= ? "
                              "AND AnniDate < ?")
                       .arg(kCopied) +
                   leapFilter + only.condition(),
               QVariantList{yearText, yearText, yearText, year, midnight(QDate(1001, 1, 1)),
                            midnight(QDate(year, 1, 1))} +
                   only.params());
}

// The weekly rules: each anniversary is worked out for the year, and for the
// numbering of the years either side, whose first and last weeks can reach
// into it. A day found twice is written once.
class WeeklyRules {
public:
    WeeklyRules(Database& db, int year, int startOfWeek)
        : m_db(db), m_year(year), m_startOfWeek(startOfWeek) {}

    void run(const Only& only) {
        Recordset rows = m_db.openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("SELECT %1, AnniDate, Sequence FROM Anniversary WHERE RecordID >= 0 "
                           "AND ifnull(AnniWeek, 0) <> 0 AND ifnull(YearlyRepeat, 0) <> 0 "
                           "AND AnniDate >= ? AND AnniDate < ?")
                    .arg(kCopied) +
                only.condition(),
            QVariantList{midnight(QDate(1001, 1, 1)), midnight(QDate(m_year + 1, 1, 1))} +
                only.params());
        for (; !rows.isEof(); rows.moveNext())
            project(rows);
    }

private:
    void project(const Recordset& row) {
        const QDate date = row.value(QStringLiteral("AnniDate")).toDateTime().date();
        if (!date.isValid())
            return;
        const int kind = static_cast<int>(row.value(QStringLiteral("AnniWeek")).toLongLong());
        const int weekday = WeekdayIndex(date);
        // The anniversary's own year already shows it on its own date.
        std::array<QDate, 4> shown{date.year() == m_year ? date : QDate()};
        std::size_t count = 1;
        auto write = [&](QDate day, bool withSequence) {
            if (day.year() != m_year ||
                std::find(shown.begin(), shown.begin() + count, day) != shown.begin() + count)
                return;
            shown[count++] = day;
            writeOccurrence(row, day, withSequence);
        };
        if (kind == kWeekOfMonth) {
            const int sequence =
                static_cast<int>(row.value(QStringLiteral("Sequence")).toLongLong());
            write(DateFromWeek(m_year, date.month(), 0, weekday, sequence, 2, m_startOfWeek), true);
        } else if (kind >= 1 && kind <= 53) {
            // The week is the date's own, whatever was stored with it.
            const int week = WeekOfYearOwned(date, m_startOfWeek).week;
            auto inYear = [&](int year) {
                return DateFromWeek(year, 0, week, weekday, 0, 1, m_startOfWeek);
            };
            if (date.year() < m_year)
                write(inYear(m_year - 1), false);
            write(inYear(m_year + 1), false);
            const qint64 inputYear = row.value(QStringLiteral("InputYear")).toLongLong();
            if (m_year >= inputYear)
                write(inYear(m_year), true);
        } else if (date.year() < m_year) {
            // A kind this program does not know: shown on its own date in
            // every later year too, so it can be found and put right.
            writeOccurrence(row, date, false);
        }
    }

    void writeOccurrence(const Recordset& row, QDate day, bool withSequence) {
        const bool alarmBefore = row.value(QStringLiteral("AlarmStatus")).toLongLong() != 0 &&
                                 row.value(QStringLiteral("AlarmIndicate")).toLongLong() != 0;
        QVariantList values;
        static const QStringList copied = kCopied.split(QStringLiteral(", "));
        for (const QString& column : copied)
            values.append(row.value(column));
        values.append(midnight(day));
        values.append(midnight(alarmBefore ? day.addDays(-1) : day));
        values.append(m_year);
        values.append(withSequence ? row.value(QStringLiteral("Sequence")) : QVariant(0));
        m_db.execute(QStringLiteral("INSERT INTO Anniversary1 (%1, AnniDate, AlarmDate, AnniYear, "
                                    "Sequence) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                         .arg(kCopied),
                     values);
    }

    Database& m_db;
    int m_year;
    int m_startOfWeek;
};

// What Anniversary1 was built from, one row a year it holds, and whether
// an anniversary changed since: made in the user's database on its first
// projection (the databases of users made before have none). The triggers
// live with Anniversary, so every writer marks every year stale, whichever
// program it is; a table copied or made again without them is rebuilt.
const QString kMadeTable = QStringLiteral("Anniversary1Made");
const std::array<QString, 3> kMadeTriggers = {QStringLiteral("Anniversary1Made_Insert"),
                                              QStringLiteral("Anniversary1Made_Update"),
                                              QStringLiteral("Anniversary1Made_Delete")};

void makeMarks(Database& db) {
    // The list's first order had an index of its own before every order got
    // one (ListIndexes): it would only slow each rebuild down.
    db.execute(QStringLiteral("DROP INDEX IF EXISTS Anniversary1_List"));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (AnniYear INTEGER, "
                              "StartOfWeek INTEGER, Stale INTEGER)")
                   .arg(kMadeTable));
    const std::array<const char*, 3> events = {"INSERT", "UPDATE", "DELETE"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        db.execute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON Anniversary "
                                  "BEGIN UPDATE %3 SET Stale = 1 WHERE Stale = 0; END")
                       .arg(kMadeTriggers[i], QLatin1String(events[i]), kMadeTable));
    }
}

void recordMade(Database& db, int year, int startOfWeek) {
    db.execute(QStringLiteral("INSERT INTO %1 (AnniYear, StartOfWeek, Stale) VALUES (?, ?, 0)")
                   .arg(kMadeTable),
               {year, startOfWeek});
}

// Years outside these hold no day: nothing is built for them.
bool holdsDays(int year) {
    return year > 1000 && year < 9999;
}

} // namespace

std::vector<Projection> CurrentProjections(Database& db) {
    const Recordset parts = db.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name = ?) "
                       "OR (type = 'trigger' AND tbl_name = 'Anniversary' AND name IN (?, ?, ?))"),
        {kMadeTable, kMadeTriggers[0], kMadeTriggers[1], kMadeTriggers[2]});
    if (parts.value(0).toLongLong() != 1 + static_cast<qint64>(kMadeTriggers.size()))
        return {};
    std::vector<Projection> made;
    for (Recordset rows = db.openRecordset(
             RecordsetType::Snapshot,
             QStringLiteral("SELECT AnniYear, StartOfWeek, Stale FROM %1 ORDER BY rowid")
                 .arg(kMadeTable));
         !rows.isEof(); rows.moveNext()) {
        const Projection year{static_cast<int>(rows.value(0).toLongLong()),
                              static_cast<int>(rows.value(1).toLongLong())};
        // One stale year, or years of two week starts or twice the same
        // year (rows no version of the program writes): none is trusted.
        if (rows.value(2).toLongLong() != 0 ||
            (!made.empty() && made.front().startOfWeek != year.startOfWeek) ||
            std::find(made.begin(), made.end(), year) != made.end())
            return {};
        made.push_back(year);
    }
    return made;
}

std::optional<Projection> CurrentProjection(Database& db) {
    const std::vector<Projection> made = CurrentProjections(db);
    if (made.empty())
        return std::nullopt;
    return made.back();
}

namespace {

void project(Database& db, int year, int startOfWeek, const Only& only) {
    if (holdsDays(year)) {
        writeOwnYear(db, year, only);
        writeExactDates(db, year, only);
        WeeklyRules(db, year, startOfWeek).run(only);
    }
}

void dropIndexes(Database& db, const QStringList& names) {
    for (const QString& index : names)
        db.execute(QStringLiteral("DROP INDEX IF EXISTS [%1]").arg(index));
}

} // namespace

void ProjectYear(Database& db, int year, int startOfWeek, const QStringList& setAside) {
    platform::db::Transaction rebuild(db);
    dropIndexes(db, setAside);
    db.execute(QStringLiteral("DELETE * FROM Anniversary1"));
    project(db, year, startOfWeek, Only{});
    makeMarks(db);
    db.execute(QStringLiteral("DELETE FROM %1").arg(kMadeTable));
    recordMade(db, year, startOfWeek);
    rebuild.commit();
}

bool ProjectYearWhenChanged(Database& db, int year, int startOfWeek, const QStringList& setAside) {
    // A write between this look and the list's query is seen by the
    // requery that follows every sync; the build itself holds the write
    // lock from reading the anniversaries to marking them built.
    std::vector<Projection> kept = CurrentProjections(db);
    if (!kept.empty() && kept.front().startOfWeek != startOfWeek)
        kept.clear();
    const Projection wanted{year, startOfWeek};
    if (std::find(kept.begin(), kept.end(), wanted) != kept.end())
        return false;
    if (kept.empty()) {
        ProjectYear(db, year, startOfWeek, setAside);
        return true;
    }
    // Years that hold no day leave the years kept as they are: the list of
    // such a year is empty without a row written (a year typed into the box
    // passes through them digit by digit).
    if (!holdsDays(year))
        return false;
    platform::db::Transaction add(db);
    dropIndexes(db, setAside);
    for (std::size_t gone = 0; gone + kKeptYears <= kept.size(); ++gone) {
        db.execute(QStringLiteral("DELETE * FROM Anniversary1 WHERE AnniYear = ?"),
                   {kept[gone].year});
        db.execute(QStringLiteral("DELETE FROM %1 WHERE AnniYear = ?").arg(kMadeTable),
                   {kept[gone].year});
    }
    project(db, year, startOfWeek, Only{});
    recordMade(db, year, startOfWeek);
    add.commit();
    return true;
}

void ProjectRecord(Database& db, qint32 id, const std::vector<Projection>& made) {
    platform::db::Transaction follow(db);
    db.execute(QStringLiteral("DELETE * FROM Anniversary1 WHERE RecordID = ?"), {id});
    for (const Projection& year : made)
        project(db, year.year, year.startOfWeek, Only{id});
    // Marked stale by the change's own triggers: up to date again.
    db.execute(QStringLiteral("UPDATE %1 SET Stale = 0").arg(kMadeTable));
    follow.commit();
}

void KeepOnlyYear(Database& db, int year) {
    // Whether the years are up to date or not: printing reads every row.
    platform::db::Transaction trim(db);
    db.execute(QStringLiteral("DELETE * FROM Anniversary1 WHERE AnniYear <> ?"), {year});
    const Recordset marks = db.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
        {kMadeTable});
    if (marks.value(0).toLongLong() > 0)
        db.execute(QStringLiteral("DELETE FROM %1 WHERE AnniYear <> ?").arg(kMadeTable), {year});
    trim.commit();
}

} // namespace anniversaries
