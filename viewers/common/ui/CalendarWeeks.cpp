/*
 * Sets a calendar's first weekday each time it is shown, by means of an event filter. The filter
 * is a child of the calendar it watches and is deleted with it.
 */
#include "viewers/common/ui/CalendarWeeks.h"

#include <QCalendarWidget>
#include <QEvent>

namespace viewer {

namespace {

class CalendarOpening : public QObject {
public:
    CalendarOpening(QCalendarWidget* calendar, int startOfWeek, std::function<void()> opened)
        : QObject(calendar), m_calendar(calendar), m_startOfWeek(startOfWeek),
          m_opened(std::move(opened)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // The callback runs first, before the week start is set.
            if (m_opened)
                m_opened();
            m_calendar->setFirstDayOfWeek(firstDayOfWeek(m_startOfWeek));
        }
        // The base class returns false, so the calendar still handles its own show event.
        return QObject::eventFilter(watched, event);
    }

private:
    QCalendarWidget* m_calendar;
    int m_startOfWeek;
    std::function<void()> m_opened;
};

} // namespace

Qt::DayOfWeek firstDayOfWeek(int startOfWeek) {
    // Qt counts Monday as 1 and Sunday as 7, so 1 to 6 can be cast directly, while 0 has no Qt day
    // and must be mapped to Sunday.
    return startOfWeek <= 0 || startOfWeek > 6 ? Qt::Sunday
                                               : static_cast<Qt::DayOfWeek>(startOfWeek);
}

void startWeeksWhenOpened(QCalendarWidget* calendar, int startOfWeek,
                          std::function<void()> opened) {
    calendar->installEventFilter(new CalendarOpening(calendar, startOfWeek, std::move(opened)));
}

} // namespace viewer
