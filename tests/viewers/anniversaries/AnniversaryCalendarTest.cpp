// The week arithmetic of repeating anniversaries: the week of the year under
// each start of week, the dates given back for a week or an n-th weekday,
// the leap-year rule, and the exact way back from a date to its week.

#include "viewers/anniversaries/AnniversaryCalendar.h"

#include <gtest/gtest.h>
#include <string>

using namespace anniversaries;

namespace {

constexpr int kSun = 0, kMon = 1, kWed = 3, kThu = 4, kFri = 5, kSat = 6;

std::string show(QDate date) {
    return date.isNull() ? std::string("no date") : date.toString(Qt::ISODate).toStdString();
}

struct WeekCase {
    QDate date;
    int startOfWeek;
    int week;       // as WeekOfYear gives it
    YearWeek owned; // the week it stands for
};

TEST(WeekOfYear, NumbersWeeksByTheFirstFourDayWeek) {
    const WeekCase cases[] = {
        // Four or more days before the first Sunday: they are week 1.
        {QDate(2003, 1, 1), kSun, 1, {2003, 1}},
        {QDate(2001, 1, 1), kSun, 1, {2001, 1}},
        // Three days before the first Sunday: the last week of 2008.
        {QDate(2009, 1, 1), kSun, 0, {2008, 53}},
        {QDate(2009, 1, 3), kSun, 0, {2008, 53}},
        {QDate(2009, 1, 4), kSun, 1, {2009, 1}},
        {QDate(2008, 12, 31), kSun, 53, {2008, 53}},
        {QDate(2007, 12, 31), kSun, 53, {2007, 53}},
        // A leap year's 31 December on its own in a week that is the next
        // year's first.
        {QDate(2004, 12, 31), kFri, 54, {2005, 1}},
        // Monday weeks.
        {QDate(2009, 12, 31), kMon, 53, {2009, 53}},
        {QDate(2010, 1, 3), kMon, 0, {2009, 53}},
        {QDate(2010, 1, 4), kMon, 1, {2010, 1}},
        {QDate(2016, 2, 29), kMon, 9, {2016, 9}},
    };
    for (const WeekCase& c : cases) {
        SCOPED_TRACE(show(c.date) + " start " + std::to_string(c.startOfWeek));
        EXPECT_EQ(WeekOfYear(c.date, c.startOfWeek), c.week);
        const YearWeek owned = WeekOfYearOwned(c.date, c.startOfWeek);
        EXPECT_EQ(owned.year, c.owned.year);
        EXPECT_EQ(owned.week, c.owned.week);
    }
}

TEST(WeekOfMonth, IsTheOrdinalOfTheWeekday) {
    const std::pair<QDate, int> cases[] = {{QDate(2009, 2, 1), 1},  {QDate(2009, 2, 7), 1},
                                           {QDate(2009, 2, 8), 2},  {QDate(2009, 2, 27), 4},
                                           {QDate(2016, 2, 29), 5}, {QDate(2009, 3, 31), 5}};
    for (const auto& [date, week] : cases)
        EXPECT_EQ(WeekOfMonth(date), week) << show(date);
}

TEST(IsLeapYear, FollowsTheGregorianRule) {
    const std::pair<int, int> cases[] = {{1900, 0}, {2000, 1}, {2004, 1}, {2001, 0}, {2100, 0}};
    for (const auto& [year, leap] : cases)
        EXPECT_EQ(IsLeapYear(year), leap) << year;
}

struct FromWeekCase {
    const char* what;
    int year, month, week, weekday, sequence, mode, startOfWeek;
    QDate expected; // null: no date
};

TEST(DateFromWeek, GivesTheDayOrNoDate) {
    const FromWeekCase cases[] = {
        {"Wednesday of week 1 of 2003", 2003, 0, 1, kWed, 0, 1, kSun, QDate(2003, 1, 1)},
        {"week 1 reaching back into December", 2008, 0, 1, kMon, 0, 1, kSun, QDate(2007, 12, 31)},
        {"week 1 after a short first week", 2009, 0, 1, kSun, 0, 1, kSun, QDate(2009, 1, 4)},
        {"week 53 of a year that has it", 2008, 0, 53, kWed, 0, 1, kSun, QDate(2008, 12, 31)},
        {"week 53 refused after a short first week", 2009, 0, 53, kSun, 0, 1, kSun, QDate()},
        {"week 53 spilling into January", 2008, 0, 53, kThu, 0, 1, kSun, QDate(2009, 1, 1)},
        {"week 53 spilling three days", 2008, 0, 53, kSat, 0, 1, kSun, QDate(2009, 1, 3)},
        {"January of a year that counts it as its own week 1", 2007, 0, 53, 2, 0, 1, kSun, QDate()},
        {"Monday weeks: week 53", 2009, 0, 53, kThu, 0, 1, kMon, QDate(2009, 12, 31)},
        {"Monday weeks: week 1", 2010, 0, 1, kMon, 0, 1, kMon, QDate(2010, 1, 4)},
        {"Monday weeks: Sunday ends the week", 2010, 0, 1, kSun, 0, 1, kMon, QDate(2010, 1, 10)},
        {"week 0", 2010, 0, 0, kMon, 0, 1, kSun, QDate()},
        {"year 1000", 1000, 0, 10, kMon, 0, 1, kSun, QDate()},
        {"year 9999", 9999, 0, 10, kMon, 0, 1, kSun, QDate()},
        {"the last Friday of February", 2009, 2, 0, kFri, 0, 2, kSun, QDate(2009, 2, 27)},
        {"the last Friday of February 2014", 2014, 2, 0, kFri, 0, 2, kSun, QDate(2014, 2, 28)},
        {"the last Monday of a leap February", 2016, 2, 0, kMon, 0, 2, kSun, QDate(2016, 2, 29)},
        {"the fifth Monday of a leap February", 2016, 2, 0, kMon, 5, 2, kSun, QDate(2016, 2, 29)},
        {"the fifth Monday missing", 2017, 2, 0, kMon, 5, 2, kSun, QDate()},
        {"no sixth weekday", 2016, 2, 0, kMon, 6, 2, kSun, QDate()},
        {"the second Sunday of May", 2003, 5, 0, kSun, 2, 2, kSun, QDate(2003, 5, 11)},
        {"the second Sunday of May 2010", 2010, 5, 0, kSun, 2, 2, kSun, QDate(2010, 5, 9)},
        {"the first Saturday, whatever the start of week", 2015, 5, 0, kSat, 1, 2, kMon,
         QDate(2015, 5, 2)},
        {"month 13", 2015, 13, 0, kSat, 1, 2, kSun, QDate()},
        {"weekday 7", 2015, 5, 0, 7, 1, 2, kSun, QDate()},
        {"another mode", 2015, 5, 10, kSat, 1, 3, kSun, QDate()},
    };
    for (const FromWeekCase& c : cases) {
        EXPECT_EQ(show(DateFromWeek(c.year, c.month, c.week, c.weekday, c.sequence, c.mode,
                                    c.startOfWeek)),
                  show(c.expected))
            << c.what;
    }
}

// Opening a week-of-year anniversary shows its date as a week; saving it
// unchanged turns that week back into a date. Any start of week, any day.
TEST(DateFromWeek, GivesBackEveryDateFromItsWeek) {
    for (int start = 0; start <= 6; ++start) {
        int mismatches = 0;
        for (QDate date(1995, 1, 1); date <= QDate(2030, 12, 31); date = date.addDays(1)) {
            const YearWeek owned = WeekOfYearOwned(date, start);
            const QDate back =
                DateFromWeek(owned.year, 0, owned.week, WeekdayIndex(date), 0, 1, start);
            if (back != date && ++mismatches <= 3)
                ADD_FAILURE() << show(date) << " start " << start << " -> " << owned.year
                              << " week " << owned.week << " -> " << show(back);
        }
        EXPECT_EQ(mismatches, 0) << "start of week " << start;
    }
}

} // namespace
