#pragma once
// Calendars whose weeks start on the handheld's STARTOFWEEK setting.

#include <Qt>
#include <functional>

class QCalendarWidget;

namespace viewer {

// The first day of a calendar's week for STARTOFWEEK (0 = Sunday); Sunday
// for any value out of range.
Qt::DayOfWeek firstDayOfWeek(int startOfWeek);

// Each time `calendar` (a date picker's drop-down) opens, its weeks start on
// `startOfWeek`, and `opened` runs.
void startWeeksWhenOpened(QCalendarWidget* calendar, int startOfWeek,
                          std::function<void()> opened = {});

} // namespace viewer
