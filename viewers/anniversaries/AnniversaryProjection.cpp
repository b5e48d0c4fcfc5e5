#include "viewers/anniversaries/AnniversaryProjection.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "viewers/anniversaries/AnniversaryCalendar.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <functional>
#include <map>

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

// Which anniversaries a projection writes: every one, the one of an id, or
// those another program changed since the years were built.
struct Only {
    QString condition;
    QVariantList params;
    static Only every() { return {}; }
    static Only record(qint32 id) { return {QStringLiteral(" AND RecordID = ?"), {id}}; }
    static Only changed() {
        return {QStringLiteral(" AND RecordID IN (SELECT RecordID FROM Anniversary1Changed)"), {}};
    }
};

// The anniversaries stored on a day of `year` show on that day, as they are.
void writeOwnYear(Database& db, int year, const Only& only) {
    const QString columns =
        kCopied + QStringLiteral(", Category, Secret, Lock, AnniDate, AlarmDate, "
                                 "Sequence, VoiceID");
    db.execute(QStringLiteral("INSERT INTO Anniversary1 (%1, AnniYear) SELECT %1, ? FROM "
                              "Anniversary WHERE RecordID >= 0 AND AnniDate >= ? AND AnniDate < ?")
                       .arg(columns) +
                   only.condition,
               QVariantList{year, midnight(QDate(year, 1, 1)), midnight(QDate(year + 1, 1, 1))} +
                   only.params);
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
                   leapFilter + only.condition,
               QVariantList{yearText, yearText, yearText, year, midnight(QDate(1001, 1, 1)),
                            midnight(QDate(year, 1, 1))} +
                   only.params);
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
                only.condition,
            QVariantList{midnight(QDate(1001, 1, 1)), midnight(QDate(m_year + 1, 1, 1))} +
                only.params);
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

// What Anniversary1 was built from, one row a year it holds, and the ids of
// the anniversaries added, changed or removed since: made in the user's
// database on its first projection (the databases of users made before have
// none). The triggers live with Anniversary, so every writer (the sync,
// another viewer on the file) leaves the ids it touched behind, and the next
// year shown mends the years kept by those anniversaries alone. A table
// copied or made again without them is rebuilt.
//
// Each year's row also holds the length of its list (Listed), kept in the
// same transactions as the year's rows, and the whole table's rows and
// highest row number then (Rows, Highest): a list of a year of 100,000 days
// takes its length from here instead of counting it (25 to 35 ms). Rows
// another writer added or removed change those two, and its lists are
// counted.
const QString kMadeTable = QStringLiteral("Anniversary1Made");
const QString kChangedTable = QStringLiteral("Anniversary1Changed");
const std::array<QString, 3> kChangedTriggers = {QStringLiteral("Anniversary1Changed_Insert"),
                                                 QStringLiteral("Anniversary1Changed_Update"),
                                                 QStringLiteral("Anniversary1Changed_Delete")};
// Earlier versions marked every year stale on any change instead.
const std::array<QString, 3> kStaleTriggers = {QStringLiteral("Anniversary1Made_Insert"),
                                               QStringLiteral("Anniversary1Made_Update"),
                                               QStringLiteral("Anniversary1Made_Delete")};

// Each id once, whatever the writer's own conflict clause (a trigger's
// statement takes the outer statement's, so no constraint can be left to
// refuse a repeat); none while no year is kept.
QString keepId(const char* row) {
    return QStringLiteral("INSERT INTO %1 (RecordID) SELECT %2.RecordID WHERE NOT EXISTS "
                          "(SELECT 1 FROM %1 WHERE RecordID = %2.RecordID);")
        .arg(kChangedTable, QLatin1String(row));
}

// Past this many ids a mend never costs less than a build (a year of
// 100,000 days is built in about what 10,000 mended into it cost), and each
// id kept costs the writer a look-up and a row (about 15 microseconds: 1.5 s
// more for a write of every one of 100,000 anniversaries). The years are
// then marked stale, which stops the keeping until they are built anew.
constexpr int kChangedAtMost = 5000;

qint64 countOf(Database& db, const QString& sql, const QVariantList& params = {}) {
    return db.openRecordset(RecordsetType::Snapshot, sql, params).value(0).toLongLong();
}

bool hasLengths(Database& db) {
    return countOf(db, QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?"),
                   {kMadeTable, QStringLiteral("Highest")}) > 0;
}

void makeMarks(Database& db) {
    // The list's first order had an index of its own before every order got
    // one (ListIndexes): it would only slow each rebuild down.
    db.execute(QStringLiteral("DROP INDEX IF EXISTS Anniversary1_List"));
    for (const QString& trigger : kStaleTriggers)
        db.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
    // The marks of earlier versions lack the lengths: they are made anew,
    // as the year is.
    if (!hasLengths(db))
        db.execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(kMadeTable));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (AnniYear INTEGER, "
                              "StartOfWeek INTEGER, Stale INTEGER, Listed INTEGER, Rows INTEGER, "
                              "Highest INTEGER)")
                   .arg(kMadeTable));
    db.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (RecordID INTEGER)").arg(kChangedTable));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_RecordID ON %1 (RecordID)")
                   .arg(kChangedTable));
    const std::array<std::pair<const char*, QString>, 3> events = {{
        {"INSERT", keepId("NEW")},
        {"UPDATE", keepId("OLD") + keepId("NEW")},
        {"DELETE", keepId("OLD")},
    }};
    // The row numbers of the ids kept restart once they are mended: the
    // highest is what a count would be, without reading them all.
    const QString stale = QStringLiteral("UPDATE %1 SET Stale = 1 WHERE (SELECT max(rowid) FROM "
                                         "%2) > %3;")
                              .arg(kMadeTable, kChangedTable)
                              .arg(kChangedAtMost);
    for (std::size_t i = 0; i < events.size(); ++i) {
        db.execute(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON Anniversary "
                                  "WHEN EXISTS (SELECT 1 FROM %3 WHERE Stale = 0) BEGIN %4 %5 END")
                       .arg(kChangedTriggers[i], QLatin1String(events[i].first), kMadeTable,
                            events[i].second, stale));
    }
}

// The rows of the list of a year it shows, but for the year's own term.
const QString kListedRow = QStringLiteral("RecordID >= 0 AND +AnniDate > #01/01/1000#");

} // namespace

QString YearListCondition(int year) {
    return kListedRow + QStringLiteral(" AND AnniYear = %1").arg(year);
}

namespace {

void recordMade(Database& db, int year, int startOfWeek) {
    db.execute(QStringLiteral("INSERT INTO %1 (AnniYear, StartOfWeek, Stale, Listed) VALUES (?, "
                              "?, 0, (SELECT count(*) FROM Anniversary1 WHERE %2))")
                   .arg(kMadeTable, YearListCondition(year)),
               {year, startOfWeek});
}

// The table's rows and highest row number now: the last write of every
// writer that keeps the lengths, inside its transaction.
void recordRows(Database& db) {
    db.execute(QStringLiteral("UPDATE %1 SET Rows = (SELECT count(*) FROM Anniversary1), Highest = "
                              "(SELECT max(rowid) FROM Anniversary1)")
                   .arg(kMadeTable));
}

// Each kept year's listed rows of the anniversaries `only` names, by year.
std::map<int, qint64> listedOf(Database& db, const Only& only) {
    std::map<int, qint64> listed;
    for (Recordset rows = db.openRecordset(
             RecordsetType::Snapshot,
             QStringLiteral("SELECT AnniYear, count(*) FROM Anniversary1 WHERE %1%2 GROUP BY "
                            "AnniYear")
                 .arg(kListedRow, only.condition),
             only.params);
         !rows.isEof(); rows.moveNext())
        listed[static_cast<int>(rows.value(0).toLongLong())] = rows.value(1).toLongLong();
    return listed;
}

// Rewrites the days of the anniversaries `only` names (`write`), the kept
// years' lengths moved by what they lost and gained. The table's rows are
// the caller's to record, after its last write.
void rewriteListed(Database& db, const Only& only, const std::function<void()>& write) {
    std::map<int, qint64> moved = listedOf(db, only);
    for (auto& [year, rows] : moved)
        rows = -rows;
    write();
    for (const auto& [year, rows] : listedOf(db, only))
        moved[year] += rows;
    for (const auto& [year, rows] : moved) {
        if (rows != 0)
            db.execute(QStringLiteral("UPDATE %1 SET Listed = Listed + ? WHERE AnniYear = ?")
                           .arg(kMadeTable),
                       {rows, year});
    }
}

// Years outside these hold no day: nothing is built for them.
bool holdsDays(int year) {
    return year > 1000 && year < 9999;
}

} // namespace

std::vector<Projection> CurrentProjections(Database& db) {
    const Recordset parts = db.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name IN (?, "
                       "?)) OR (type = 'trigger' AND tbl_name = 'Anniversary' AND name IN (?, ?, "
                       "?))"),
        {kMadeTable, kChangedTable, kChangedTriggers[0], kChangedTriggers[1], kChangedTriggers[2]});
    if (parts.value(0).toLongLong() != 2 + static_cast<qint64>(kChangedTriggers.size()) ||
        !hasLengths(db))
        return {};
    std::vector<Projection> made;
    for (Recordset rows = db.openRecordset(
             RecordsetType::Snapshot,
             QStringLiteral("SELECT AnniYear, StartOfWeek, Stale FROM %1 ORDER BY rowid")
                 .arg(kMadeTable));
         !rows.isEof(); rows.moveNext()) {
        const Projection year{static_cast<int>(rows.value(0).toLongLong()),
                              static_cast<int>(rows.value(1).toLongLong())};
        // A year marked stale (by an earlier version's triggers), years of
        // two week starts or twice the same year (rows no version of the
        // program writes): none is trusted.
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

// Anniversary1 holds `year` alone, built from every anniversary.
void buildAnew(Database& db, int year, int startOfWeek, const QStringList& setAside) {
    dropIndexes(db, setAside);
    db.execute(QStringLiteral("DELETE * FROM Anniversary1"));
    project(db, year, startOfWeek, Only::every());
    makeMarks(db);
    db.execute(QStringLiteral("DELETE FROM %1").arg(kMadeTable));
    db.execute(QStringLiteral("DELETE FROM %1").arg(kChangedTable));
    recordMade(db, year, startOfWeek);
    recordRows(db);
}

// Mending writes each changed anniversary's days with the list's indexes in
// place, which at 100,000 anniversaries costs about as much for a tenth of
// them in one year as building that year whole: past that share (over the
// years kept), the year shown is built anew instead.
bool worthMending(Database& db, qint64 changed, std::size_t years) {
    constexpr qint64 kAlwaysMended = 100;
    return changed <= kAlwaysMended ||
           changed * 10 * static_cast<qint64>(years) <=
               countOf(db, QStringLiteral("SELECT count(*) FROM Anniversary"));
}

void mend(Database& db, const std::vector<Projection>& kept) {
    rewriteListed(db, Only::changed(), [&] {
        db.execute(QStringLiteral("DELETE * FROM Anniversary1 WHERE RecordID IN (SELECT RecordID "
                                  "FROM %1)")
                       .arg(kChangedTable));
        for (const Projection& year : kept)
            project(db, year.year, year.startOfWeek, Only::changed());
    });
    db.execute(QStringLiteral("DELETE FROM %1").arg(kChangedTable));
}

// The years are made from the anniversaries, and their marks are written in
// the same transaction: a power cut that loses such a commit loses it whole,
// and what is on the disk is mended or built again. So, on its own, that
// commit does not wait for the disk (a start after a sync would wait for
// it before its first rows); a commit inside another's waits as that one
// does.
class WithoutDiskWait {
public:
    explicit WithoutDiskWait(Database& db) : m_db(db) {
        m_set = db.transactionDepth() == 0 &&
                db.tryExecute(QStringLiteral("PRAGMA synchronous = NORMAL")).ok();
    }
    ~WithoutDiskWait() {
        if (m_set)
            m_db.tryExecute(QStringLiteral("PRAGMA synchronous = FULL"));
    }
    WithoutDiskWait(const WithoutDiskWait&) = delete;
    WithoutDiskWait& operator=(const WithoutDiskWait&) = delete;

private:
    Database& m_db;
    bool m_set = false;
};

// What showing `year` asks of Anniversary1 as it stands.
struct Plan {
    std::vector<Projection> kept; // empty: built anew
    qint64 changed = 0;           // ids to mend the years kept by
    bool add = false;             // the year goes beside the years kept
    bool recount = false;         // the lengths kept no longer hold
    bool writes() const { return kept.empty() || changed > 0 || add || recount; }
};

// Another writer added or removed rows of Anniversary1 since the lengths
// were kept: they no longer tell the years' lists.
bool lengthsLost(Database& db) {
    return countOf(db, QStringLiteral("SELECT count(*) FROM %1 WHERE Listed IS NULL OR Rows IS "
                                      "NOT (SELECT count(*) FROM Anniversary1) OR Highest IS NOT "
                                      "(SELECT max(rowid) FROM Anniversary1)")
                           .arg(kMadeTable)) > 0;
}

// Each kept year's list counted again, once: the lengths hold from then on.
void recountListed(Database& db) {
    db.execute(QStringLiteral("UPDATE %1 SET Listed = (SELECT count(*) FROM Anniversary1 WHERE %2 "
                              "AND AnniYear = %1.AnniYear)")
                   .arg(kMadeTable, kListedRow));
}

Plan planFor(Database& db, int year, int startOfWeek) {
    Plan plan;
    plan.kept = CurrentProjections(db);
    if (!plan.kept.empty() && plan.kept.front().startOfWeek != startOfWeek)
        plan.kept.clear();
    if (plan.kept.empty())
        return plan;
    plan.changed = countOf(db, QStringLiteral("SELECT count(*) FROM %1").arg(kChangedTable));
    if (plan.changed > 0 && !worthMending(db, plan.changed, plan.kept.size())) {
        plan.kept.clear();
        return plan;
    }
    // Years that hold no day leave the years kept as they are: the list of
    // such a year is empty without a row written (a year typed into the box
    // passes through them digit by digit).
    plan.add = holdsDays(year) && std::find(plan.kept.begin(), plan.kept.end(),
                                            Projection{year, startOfWeek}) == plan.kept.end();
    plan.recount = lengthsLost(db);
    return plan;
}

} // namespace

QString KeptListLengthSql(int year) {
    // The year kept once, in a table no other writer changed since.
    return QStringLiteral(
               "SELECT Listed FROM %1 WHERE AnniYear = %2 AND Stale = 0 AND Rows = "
               "(SELECT count(*) FROM Anniversary1) AND Highest = (SELECT max(rowid) FROM "
               "Anniversary1) AND (SELECT count(*) FROM %1 WHERE AnniYear = %2) = 1")
        .arg(kMadeTable)
        .arg(year);
}

void ProjectYear(Database& db, int year, int startOfWeek, const QStringList& setAside) {
    const WithoutDiskWait derived(db);
    platform::db::Transaction rebuild(db);
    buildAnew(db, year, startOfWeek, setAside);
    rebuild.commit();
}

bool ProjectYearWhenChanged(Database& db, int year, int startOfWeek, const QStringList& setAside) {
    // Looked at first without the write lock, which a list shown as it was
    // built needs not take; then again under it, as another program may
    // have written in between. A write after the list's query is seen by
    // the requery that follows every sync.
    if (!planFor(db, year, startOfWeek).writes())
        return false;
    const WithoutDiskWait derived(db);
    platform::db::Transaction work(db);
    const Plan plan = planFor(db, year, startOfWeek);
    if (!plan.writes())
        return false;
    if (plan.kept.empty()) {
        buildAnew(db, year, startOfWeek, setAside);
        work.commit();
        return true;
    }
    if (plan.changed > 0)
        mend(db, plan.kept);
    if (plan.add) {
        dropIndexes(db, setAside);
        for (std::size_t gone = 0; gone + kKeptYears <= plan.kept.size(); ++gone) {
            db.execute(QStringLiteral("DELETE * FROM Anniversary1 WHERE AnniYear = ?"),
                       {plan.kept[gone].year});
            db.execute(QStringLiteral("DELETE FROM %1 WHERE AnniYear = ?").arg(kMadeTable),
                       {plan.kept[gone].year});
        }
        project(db, year, startOfWeek, Only::every());
        recordMade(db, year, startOfWeek);
    }
    if (plan.recount)
        recountListed(db);
    recordRows(db);
    work.commit();
    return true;
}

void ProjectRecord(Database& db, qint32 id, const std::vector<Projection>& made) {
    platform::db::Transaction follow(db);
    rewriteListed(db, Only::record(id), [&] {
        db.execute(QStringLiteral("DELETE * FROM Anniversary1 WHERE RecordID = ?"), {id});
        for (const Projection& year : made)
            project(db, year.year, year.startOfWeek, Only::record(id));
    });
    recordRows(db);
    // Left behind by the change's own triggers: nothing of it to mend now.
    // The ids other programs changed stay for the next year shown.
    db.execute(QStringLiteral("DELETE FROM %1 WHERE RecordID = ?").arg(kChangedTable), {id});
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
    if (marks.value(0).toLongLong() > 0) {
        db.execute(QStringLiteral("DELETE FROM %1 WHERE AnniYear <> ?").arg(kMadeTable), {year});
        if (hasLengths(db))
            recordRows(db);
    }
    trim.commit();
}

} // namespace anniversaries
