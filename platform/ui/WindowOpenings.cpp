#include "WindowOpenings.h"

#include <QEvent>

namespace platform::ui {

namespace {

// Rides on the window (a child of it, so it goes with it) and forgets the
// number as the window is hidden; the next look gives a new one.
class OpeningTag : public QObject {
    Q_OBJECT
public:
    explicit OpeningTag(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

    quint64 number() {
        static quint64 last = 0;
        if (m_number == 0)
            m_number = ++last;
        return m_number;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Hide)
            m_number = 0;
        return false;
    }

private:
    quint64 m_number = 0;
};

} // namespace

quint64 openingOf(QWidget& window) {
    auto* tag = window.findChild<OpeningTag*>(QString(), Qt::FindDirectChildrenOnly);
    if (!tag)
        tag = new OpeningTag(window);
    return tag->number();
}

QList<quint64> openingsOf(const QWidgetList& windows) {
    QList<quint64> numbers;
    numbers.reserve(windows.size());
    for (QWidget* window : windows)
        numbers << openingOf(*window);
    return numbers;
}

} // namespace platform::ui

#include "WindowOpenings.moc"
