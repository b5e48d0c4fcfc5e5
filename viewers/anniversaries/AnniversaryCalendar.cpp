#include "viewers/anniversaries/AnniversaryCalendar.h"

namespace anniversaries {

namespace {

// The days of `year` before its first day on weekday `startOfWeek`, or 7 when
// 1 January is that weekday: the length of the year's first, partial week.
int firstWeekDays(int year, int startOfWeek) {
    const int newYearsDay = WeekdayIndex(QDate(year, 1, 1)) + 1; // 1 = Sunday
    const int days = startOfWeek - newYearsDay + 8;
    return days > 7 ? days - 7 : days;
}

bool isWeekday(int value) {
    return value >= 0 && value <= 6;
}

} // namespace

int IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0;
}

int WeekOfYear(QDate date, int startOfWeek) {
    const int dayOfYear = date.dayOfYear();
    const int first = firstWeekDays(date.year(), startOfWeek);
    if (first < 4) {
        // A short first week belongs to the year before.
        if (dayOfYear <= first)
            return 0;
        const int week = (dayOfYear - first - 1) / 7 + 1;
        return week == 53 ? 54 : week;
    }
    if (dayOfYear <= first)
        return 1;
    return (dayOfYear - first - 1) / 7 + 2;
}

YearWeek WeekOfYearOwned(QDate date, int startOfWeek) {
    const int week = WeekOfYear(date, startOfWeek);
    if (week == 0) {
        const int previous = WeekOfYear(QDate(date.year() - 1, 12, 31), startOfWeek);
        // A last week of the year before that is itself the next year's first.
        return previous == 54 ? YearWeek{date.year(), 1} : YearWeek{date.year() - 1, previous};
    }
    if (week == 54)
        return {date.year() + 1, 1};
    return {date.year(), week};
}

int WeekOfMonth(QDate date) {
    return (date.day() - 1) / 7 + 1;
}

QDate DateFromWeek(int year, int month, int week, int weekday, int sequence, int mode,
                   int startOfWeek) {
    if (!isWeekday(weekday))
        return {};
    if (mode == 1) {
        if (year < 1001 || year > 9998 || week < 1 || week > 53 || !isWeekday(startOfWeek))
            return {};
        const int first = firstWeekDays(year, startOfWeek);
        // A year whose short first week went to the year before has no week 53.
        if (week == 53 && first < 4)
            return {};
        const int weeks = first <= 3 ? week + 1 : week;
        const int intoWeek = (weekday - startOfWeek + 7) % 7;
        // A day of the year; 0 or less counts back into December.
        const int day = 7 * weeks + first + intoWeek - 13;
        const int daysInYear = 365 + IsLeapYear(year);
        if (day <= daysInYear)
            return QDate(year, 1, 1).addDays(day - 1);
        // Past the year's end: only days the next year gives to this last week.
        const int spill = day - daysInYear;
        const int nextFirst = firstWeekDays(year + 1, startOfWeek);
        if (spill <= 3 && nextFirst < 4 && spill <= nextFirst)
            return QDate(year + 1, 1, spill);
        return {};
    }
    if (mode == 2) {
        if (year < 1 || year > 9998 || month < 1 || month > 12)
            return {};
        const QDate firstOfMonth(year, month, 1);
        const int days = firstOfMonth.daysInMonth();
        if (sequence >= 1 && sequence <= 6) {
            const int day = 1 + (weekday - WeekdayIndex(firstOfMonth) + 7) % 7 + 7 * (sequence - 1);
            return day <= days ? QDate(year, month, day) : QDate();
        }
        const QDate lastOfMonth(year, month, days);
        return lastOfMonth.addDays(-((WeekdayIndex(lastOfMonth) - weekday + 7) % 7));
    }
    return {};
}

} // namespace anniversaries
