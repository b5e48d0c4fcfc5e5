#pragma once
// Edit-dialog forms for the tests, one for each way of giving the date.

#include "viewers/anniversaries/AnniversaryEdit.h"

namespace formtest {

using anniversaries::AnniversaryForm;
using anniversaries::DateKind;

// The `sequence`-th (0 the last) `weekday` of `month` of `year`.
inline AnniversaryForm byMonth(int sequence, int weekday, int month, const char* year) {
    AnniversaryForm form;
    form.kind = DateKind::WeekOfMonth;
    form.sequence = sequence;
    form.monthWeekday = weekday;
    form.month = month;
    form.monthWeekYear = QString::fromLatin1(year);
    return form;
}

// `weekday` of week `week` of `year`.
inline AnniversaryForm byWeek(int week, int weekday, const char* year) {
    AnniversaryForm form;
    form.kind = DateKind::WeekOfYear;
    form.yearWeek = week;
    form.yearWeekday = weekday;
    form.yearWeekYear = QString::fromLatin1(year);
    return form;
}

inline AnniversaryForm byDate(QDate date) {
    AnniversaryForm form;
    form.kind = DateKind::ExactDate;
    form.date = date;
    return form;
}

} // namespace formtest
