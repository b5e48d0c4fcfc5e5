#pragma once
// The calendar arithmetic of anniversaries that repeat by week: the week of
// the year of a date under a start-of-week setting, the date of a weekday in
// such a week, the n-th weekday of a month, and the leap-year rule.
//
// Weekday indexes run 0 = Sunday to 6 = Saturday. A null QDate is "no date".
// Week numbering: the days before the first start-of-week day of a year form
// its first week when there are four or more of them; fewer belong to the last
// week of the year before (week 0 below). The numbering and the dates it
// gives back are the same convention, so date -> week -> date is exact for
// every start of week.

#include <QDate>

namespace anniversaries {

// The week of the year of `date`, 0 to 54: 0 is the last week of the year
// before, 54 is week 1 of the next year. `startOfWeek` is a weekday index.
int WeekOfYear(QDate date, int startOfWeek);

// The week as a year and a week number 1 to 53: 0 and 54 turned into the
// week they stand for.
struct YearWeek {
    int year = 0;
    int week = 0;
    bool operator==(const YearWeek&) const = default;
};
YearWeek WeekOfYearOwned(QDate date, int startOfWeek);

// The ordinal of the date's weekday within its month, 1 to 5.
int WeekOfMonth(QDate date);

// Mode 1: the date of `weekday` in week `week` of `year` (month and sequence
// ignored); no date for a week the year does not have, or a weekday of the
// last week that lies in the next year's first week.
// Mode 2: the `sequence`-th `weekday` of `month` of `year` (1 to 6; 0 and any
// other value is the last one); no date when the month has no such day.
// Any other mode: no date.
QDate DateFromWeek(int year, int month, int week, int weekday, int sequence, int mode,
                   int startOfWeek);

// 1 when the year is a leap year, else 0.
int IsLeapYear(int year);

// Weekday index of a date, 0 = Sunday.
inline int WeekdayIndex(QDate date) {
    return date.dayOfWeek() % 7;
}

} // namespace anniversaries
