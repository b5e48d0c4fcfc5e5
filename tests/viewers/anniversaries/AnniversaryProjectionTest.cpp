// One year of anniversaries: which days each repeat rule puts into the list
// table for a year, what an occurrence carries, and the year and day the
// list then shows (the current record's year, the calendar filter).

#include "viewers/anniversaries/AnniversaryProjection.h"

#include "../ViewerFixture.h"
#include "viewers/anniversaries/AnniversaryCalendar.h"
#include "viewers/common/RecordList.h"

#include <QCoreApplication>
#include <functional>

using namespace viewertest;
using namespace anniversaries;

namespace {

// A stored anniversary as the cases need it.
struct Stored {
    // A null date is stored as SQL Null in both AnniDate and AlarmDate, with 0 for the weekday.
    QDate date; // null: no date at all
    // Picks the repeat rule: 0 repeats the exact date, kWeekOfMonth goes by `sequence` and weekday
    // within the month, and numbers such as 1, 19 or 53 are weeks of the year. The cases also
    // store 60, which is none of these.
    int week = 0;
    bool yearly = true;
    // Read with kWeekOfMonth: 1 to 5 count the weekday's turn in the month, 0 means its last one.
    int sequence = 0;
    // A week-of-year anniversary has no occurrence before this year, even when its date is older.
    int inputYear = 0; // 0: the date's year
    bool alarm = false;
    // Stores the alarm one day ahead of the date and sets AlarmIndicate, which tells the
    // projection to keep that distance.
    bool dayBefore = false;
};

// The cases write to the source table Anniversary with store(), have project() fill Anniversary1
// from it, and compare what column() reads back.
class AnniversaryProjectionTest : public ViewerTest {
protected:
    // The document has to be open before any case runs, since the helpers all reach the database
    // through m_doc.
    void SetUp() override {
        ViewerTest::SetUp();
        openDoc();
    }

    // Writes the row by SQL, so a case can hold combinations of fields as it likes. Category 3 and
    // VoiceID 7 are fixed and not zero, so that a projection copying them would be noticed in
    // Anniversary1.
    void store(qint32 id, const Stored& s, const QString& content = QStringLiteral("Day")) {
        // An invalid QTime beside a valid date gives midnight, so the stored value is the bare
        // day.
        const QVariant date = s.date.isNull() ? QVariant() : QVariant(QDateTime(s.date, QTime()));
        const QVariant alarmDate =
            s.date.isNull() ? QVariant()
                            : QVariant(QDateTime(s.date.addDays(s.dayBefore ? -1 : 0), QTime()));
        // The values are bound by position and must stay in the order of the column list; Category
        // and VoiceID are literals and take no value from it.
        m_doc->recordDb().execute(
            QStringLiteral("INSERT INTO Anniversary (RecordID, ModifyDate, Category, Content, "
                           "AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, AnniYear, AnniWeek, "
                           "AnniDay, Sequence, AnniMonth, AlarmIndicate, InputYear, VoiceID) "
                           "VALUES (?, ?, 3, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 7)"),
            {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), content, date, alarmDate,
             s.alarm ? 1 : 0, s.yearly ? 1 : 0, s.date.year(), s.week,
             s.date.isNull() ? 0 : WeekdayIndex(s.date), s.sequence, s.date.month(),
             s.dayBefore ? 1 : 0, s.inputYear != 0 ? s.inputYear : s.date.year()});
    }

    // The days Anniversary1 holds after projecting `year`, in order.
    QStringList project(int year, int startOfWeek = 0) {
        // The read that follows has no filter on the year, so rows left over from an earlier
        // projection would show up as extra days.
        ProjectYear(m_doc->recordDb(), year, startOfWeek);
        return column(QStringLiteral("AnniDate"));
    }

    // The name goes into the SQL as text because a column cannot be bound as a parameter; pass
    // only fixed column names. The order is by day whatever the column, so two calls give lists
    // that match row by row.
    QStringList column(const QString& name) {
        QStringList out;
        platform::db::Recordset rows = m_doc->recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT %1 FROM Anniversary1 ORDER BY AnniDate").arg(name));
        for (; !rows.isEof(); rows.moveNext()) {
            const QVariant value = rows.value(0);
            // Date values are cut to their ISO day to compare with literals such as "2004-02-29";
            // other values, such as AnniYear, come back as plain text.
            out.append(value.typeId() == QMetaType::QDateTime
                           ? value.toDateTime().date().toString(Qt::ISODate)
                           : value.toString());
        }
        return out;
    }
};

struct ProjectionCase {
    const char* what;
    Stored stored;
    int year;
    // The expected days in ascending order; empty means the rule has no occurrence in `year`.
    QStringList days;
};

// Each case stores one anniversary, projects one year and compares the whole table, so a day too
// many fails just as a missing one does.
TEST_F(AnniversaryProjectionTest, PutsEachRuleOnItsDays) {
    // An exact 29 February is left out of common years, not moved to 28 February or 1 March.
    const QDate leapDay(2000, 2, 29);
    // February 2009 has Fridays on 6, 13, 20 and 27, so this one is both the fourth and the last.
    // Sequence 0 must still give it once.
    const QDate lastFriday(2009, 2, 27);
    // May 2003 starts on a Thursday, so its Sundays are 4, 11 and so on, and the second is the
    // 11th.
    const QDate secondSunday(2001, 5, 13);
    // A fifth Monday in February needs a leap year that has 1 February on a Monday, as 2016 and
    // 2044 do. In 2017 there is none, and the fourth must not stand in for it.
    const QDate fifthMonday(2016, 2, 29);
    const QDate newYearMonday(2001, 1, 1);
    // A Wednesday, as 31 December 2014 is.
    const QDate week53(2008, 12, 31);
    // Fields left out of the braces keep the defaults of Stored, so {leapDay} alone is a yearly
    // exact date. The kind 60 is matched by no rule: it stays on its stored day, 2001-03-05, even
    // when 2005 is projected.
    const ProjectionCase cases[] = {
        {"no repeat, its own year", {QDate(2001, 5, 5), 0, false}, 2001, {"2001-05-05"}},
        {"no repeat, a later year", {QDate(2001, 5, 5), 0, false}, 2002, {}},
        {"no repeat by week, a later year", {QDate(2001, 5, 9), 19, false}, 2002, {}},
        {"exact date, an earlier year", {QDate(2005, 3, 1)}, 2004, {}},
        {"exact date, a later year", {QDate(2005, 3, 1)}, 2030, {"2030-03-01"}},
        {"29 February in a leap year", {leapDay}, 2004, {"2004-02-29"}},
        {"29 February in a common year", {leapDay}, 2001, {}},
        {"29 February in 2003", {leapDay}, 2003, {}},
        {"second Sunday of May 2003", {secondSunday, kWeekOfMonth, true, 2}, 2003, {"2003-05-11"}},
        {"second Sunday of May 2010", {secondSunday, kWeekOfMonth, true, 2}, 2010, {"2010-05-09"}},
        {"second Sunday of May 2015", {secondSunday, kWeekOfMonth, true, 2}, 2015, {"2015-05-10"}},
        {"last Friday, its own year once",
         {lastFriday, kWeekOfMonth, true, 0},
         2009,
         {"2009-02-27"}},
        {"last Friday of 2014", {lastFriday, kWeekOfMonth, true, 0}, 2014, {"2014-02-28"}},
        {"fifth Monday missing", {fifthMonday, kWeekOfMonth, true, 5}, 2017, {}},
        {"fifth Monday in 2044", {fifthMonday, kWeekOfMonth, true, 5}, 2044, {"2044-02-29"}},
        // The Monday of week 1, and the Monday of next year's week 1 that
        // reaches back into this December.
        {"week 1 twice", {newYearMonday, 1}, 2007, {"2007-01-01", "2007-12-31"}},
        {"week 53 in a year without one", {week53, 53}, 2009, {}},
        {"week 53 in a year with one", {week53, 53}, 2014, {"2014-12-31"}},
        {"week of year before its input year", {QDate(2005, 6, 15), 24, true, 0, 2008}, 2006, {}},
        {"no date", {QDate()}, 2005, {}},
        {"the year 1000", {QDate(1000, 1, 1)}, 2005, {}},
        {"a kind of its own, its year", {QDate(2001, 3, 5), 60}, 2001, {"2001-03-05"}},
        {"a kind of its own, later", {QDate(2001, 3, 5), 60}, 2005, {"2001-03-05"}},
    };
    for (const ProjectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the source table is emptied here, which lets each case use id 1 again; clearing the
        // previous case's occurrences is left to the projection.
        m_doc->recordDb().execute(QStringLiteral("DELETE * FROM Anniversary"));
        store(1, c.stored);
        EXPECT_EQ(project(c.year), c.days);
        // AnniYear holds the year projected, not the year of the day: the kind 60 projected for
        // 2005 has the day 2001-03-05 but AnniYear 2005.
        EXPECT_EQ(column(QStringLiteral("AnniYear")),
                  QStringList(c.days.size(), QString::number(c.year)));
    }
}

// An occurrence keeps its anniversary's id and fields; the alarm moves with
// the day, the day before staying the day before.
TEST_F(AnniversaryProjectionTest, OccurrencesCarryTheirAnniversary) {
    // The exact date moves to 1 March 2008. Its alarm must be worked out from the new day, which
    // gives 29 February; moving the old alarm of 28 February to 2008 would be a day off.
    store(10, {QDate(2003, 3, 1), 0, true, 0, 0, true, true}, QStringLiteral("Exact"));
    // 1 March 2004 is the first Monday of its month; March 2008 starts on a Saturday, so its first
    // Monday is the 3rd and the alarm falls on the 2nd.
    store(20, {QDate(2004, 3, 1), kWeekOfMonth, true, 1, 0, true, true}, QStringLiteral("Month"));
    store(30, {QDate(2004, 3, 1), 10, true, 0, 0, true, false}, QStringLiteral("Week"));
    // Sorted by day, not by id. It is an ASSERT because the rows read below mean nothing if the
    // days are wrong.
    ASSERT_EQ(project(2008), (QStringList{"2008-02-25", "2008-03-01", "2008-03-03"}));
    platform::db::Recordset rows = m_doc->recordDb().openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("SELECT RecordID, Content, AlarmDate, AlarmStatus, AlarmIndicate, "
                       "Sequence, InputYear, Category, VoiceID FROM Anniversary1 ORDER BY "
                       "RecordID"));
    // Listed by RecordID, the order of the query, since the loop steps through both together.
    const struct {
        int id;
        const char* content;
        QDate alarm;
        int sequence;
        int inputYear;
    } expected[] = {{10, "Exact", QDate(2008, 2, 29), 0, 2003},
                    {20, "Month", QDate(2008, 3, 2), 1, 2004},
                    {30, "Week", QDate(2008, 2, 25), 0, 2004}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        ASSERT_FALSE(rows.isEof());
        EXPECT_EQ(rows.value(0).toInt(), e.id);
        EXPECT_EQ(rows.value(1).toString(), QString::fromLatin1(e.content));
        EXPECT_EQ(rows.value(2).toDateTime().date(), e.alarm);
        EXPECT_EQ(rows.value(3).toInt(), 1);
        EXPECT_EQ(rows.value(5).toInt(), e.sequence);
        EXPECT_EQ(rows.value(6).toInt(), e.inputYear);
        // The table's own columns are not the projection's to copy.
        EXPECT_EQ(rows.value(7).toInt(), 0);
        EXPECT_EQ(rows.value(8).toInt(), 0);
        rows.moveNext();
    }
}

// Whatever the start of the week, a week-of-year anniversary away from the
// turn of the year falls once in each later year, on its weekday of its week.
TEST_F(AnniversaryProjectionTest, AWeekOfYearFallsOnceEachYearForEveryStartOfWeek) {
    for (int start = 0; start <= 6; ++start) {
        for (const QDate date : {QDate(2005, 6, 15), QDate(2010, 2, 5), QDate(2012, 11, 25)}) {
            // The week number depends on the start of the week, so it is worked out anew for each
            // start and not written as a constant.
            const int week = WeekOfYearOwned(date, start).week;
            m_doc->recordDb().execute(QStringLiteral("DELETE * FROM Anniversary"));
            store(1, {date, week});
            for (int year = date.year(); year <= date.year() + 25; ++year) {
                SCOPED_TRACE(date.toString(Qt::ISODate).toStdString() + " start " +
                             std::to_string(start) + " year " + std::to_string(year));
                const QStringList days = project(year, start);
                // Has to stop the test on failure, because days.front() on an empty list is
                // undefined.
                ASSERT_EQ(days.size(), 1) << days.join(u' ').toStdString();
                const QDate day = QDate::fromString(days.front(), Qt::ISODate);
                EXPECT_EQ(WeekdayIndex(day), WeekdayIndex(date));
                // Compares the owning year as well as the week, so a day near New Year that
                // belongs to a neighbouring year's week would fail.
                EXPECT_EQ(WeekOfYearOwned(day, start), (YearWeek{year, week}));
            }
        }
    }
}

TEST_F(AnniversaryProjectionTest, TheListShowsTheYearOnShowOrTheFilterDay) {
    store(1, {QDate(2001, 5, 5)}, QStringLiteral("May"));
    store(2, {QDate(2003, 8, 1)}, QStringLiteral("August"));
    store(3, {QDate(2010, 1, 1), 0, false}, QStringLiteral("Once"));
    viewer::RecordList list(*m_doc);
    // Reads the model at the time of the call, so it must follow a refill to show the new state.
    auto shown = [&list] {
        QStringList titles;
        for (int row = 0; row < list.model()->rowCount(); ++row)
            titles.append(list.model()->rowAt(row).texts.value(0));
        return titles;
    };

    m_program.setYear(2004);
    list.refill(0);
    // "Once" does not repeat and belongs to 2010, so 2004 shows just the two yearly ones.
    EXPECT_EQ(shown(), (QStringList{"May", "August"}));

    // The year 1000 stands for the current record's year.
    m_doc->setCurrRecord(3);
    m_program.setYear(1000);
    list.refill(3);
    // The refill replaces 1000 in the program itself with 2010, the year of record 3, and "Once"
    // now comes first with its 1 January.
    EXPECT_EQ(m_program.year(), 2010);
    EXPECT_EQ(shown(), (QStringList{"Once", "May", "August"}));

    m_program.setFilterOn(true);
    // The filter compares with the day of the occurrence in 2010, not with the stored 1 August
    // 2003.
    m_program.setFilterDay(QDate(2010, 8, 1));
    list.refill(0);
    EXPECT_EQ(shown(), QStringList{"August"});
    m_program.setFilterDay(QDate(2010, 8, 2));
    list.refill(0);
    EXPECT_EQ(shown(), QStringList{});
    m_program.setFilterOn(false);
    list.refill(0);
    // Turning the filter off brings back all three, so filtering has not removed any occurrence.
    EXPECT_EQ(shown().size(), 3);
}

// The projection is built again only when what it is made from changed: the
// year, the start of the week, or the markers lost with a table made again.
// An anniversary written by another program (the sync's conduit) on the same
// file is written anew alone, the rest of the year left as built. Each
// change is seen by the list's next refill, as after a sync.
struct RebuildCase {
    const char* what;
    // Run just before the refill that has to notice it.
    std::function<void()> change;
    bool rebuilt;
    QStringList shown;
};

// The cases build on each other: each starts from the database and year the one before left
// behind, so their order matters and none can be taken out alone.
TEST_F(AnniversaryProjectionTest, RebuildsOnlyWhenItsSourcesChanged) {
    const QString current = file("1/Current.mdb");
    const std::vector<RebuildCase> cases = {
        {"nothing changed", [] {}, false, {"May", "August"}},
        {"added elsewhere",
         [&] { addAnniversary(3, QStringLiteral("June"), QDate(2001, 6, 1)); },
         false,
         {"May", "June", "August"}},
        {"changed elsewhere",
         [&] {
             // The new date moves record 3 from June to September, so its title must change and
             // also go behind August.
             execOn(current, QStringLiteral("update Anniversary set Content = 'Sept', AnniDate = "
                                            "'1999-09-01 00:00:00' where RecordID = 3"));
         },
         false,
         {"May", "August", "Sept"}},
        {"removed elsewhere",
         [&] { execOn(current, QStringLiteral("delete from Anniversary where RecordID = 1")); },
         false,
         {"August", "Sept"}},
        {"still nothing", [] {}, false, {"August", "Sept"}},
        {"another start of the week",
         [&] {
             // Neither anniversary left goes by weeks, so the titles stay the same and only the
             // rewritten rows show the rebuild.
             execOn(file("1/AppDB.mdb"),
                    QStringLiteral("update SystemSetting set SystemValue = '1' where "
                                   "SystemSettingItem = 'COUNTRY' and "
                                   "SystemSettingSubItem = 'STARTOFWEEK'"));
         },
         true,
         {"August", "Sept"}},
        {"the markers' table dropped",
         [&] { execOn(current, QStringLiteral("drop table Anniversary1Made")); },
         true,
         {"August", "Sept"}},
        {"the changed ids' table dropped",
         [&] { execOn(current, QStringLiteral("drop table Anniversary1Changed")); },
         true,
         {"August", "Sept"}},
        {"a trigger dropped",
         [&] { execOn(current, QStringLiteral("drop trigger Anniversary1Changed_Update")); },
         true,
         {"August", "Sept"}},
        {"another year", [&] { m_program.setYear(2002); }, true, {"August", "Sept"}},
        // The year shown before is kept, and up to date.
        {"the year before again",
         [&] { m_program.setYear(kShownYear); },
         false,
         {"August", "Sept"}},
    };
    store(1, {QDate(2001, 5, 5)}, QStringLiteral("May"));
    store(2, {QDate(2000, 8, 1)}, QStringLiteral("August"));
    viewer::RecordList list(*m_doc);
    // Builds the projection once, so that the first case, with nothing changed, starts from a
    // finished year.
    list.refill(0);
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The change comes before the marking, so that rows of a projection already built carry
        // the mark when the refill decides.
        c.change();
        // Marked so a rebuild shows: only a rebuild writes the year's rows.
        m_doc->recordDb().execute(QStringLiteral("UPDATE Anniversary1 SET strAnniDate = 'old'"));
        list.refill(0);
        QStringList titles;
        for (int row = 0; row < list.model()->rowCount(); ++row)
            titles.append(list.model()->rowAt(row).texts.value(0));
        EXPECT_EQ(titles, c.shown);
        // No marked row left for the year on show means it was written anew. August is never
        // touched, so without a rebuild at least its row keeps the mark. The year is part of the
        // condition because the table also keeps other years, whose rows stay marked.
        EXPECT_EQ(scalarOn(current,
                           QStringLiteral("select count(*) from Anniversary1 where "
                                          "strAnniDate = 'old' and AnniYear = ?"),
                           {m_program.year()})
                          .toInt() == 0,
                  c.rebuilt);
    }
}

// The record does not repeat, so it can be selected only if initialFill() takes 2001 from the
// current record before it fills the list.
TEST_F(AnniversaryProjectionTest, StartingShowsTheCurrentRecordsYear) {
    store(1, {QDate(2001, 5, 5), 0, false}, QStringLiteral("Once"));
    m_doc->setCurrRecord(1);
    viewer::RecordList list(*m_doc);
    list.initialFill();
    EXPECT_EQ(m_program.year(), 2001);
    EXPECT_EQ(list.selectedId(), 1);
}

} // namespace

int main(int argc, char** argv) {
    // Qt keeps a reference to argc, and the application object must live until the last test has
    // run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
