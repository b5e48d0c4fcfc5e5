#pragma once
// Starting, stopping and restarting Pivane from the bar. A restart asks the
// running Pivane to quit, waits (bounded, on the event loop) until it has
// given up both its window and its instance lock, starts it once and waits
// (bounded) until the new one's window is there; the outcome is reported.
// Never a loop of starts: a second Pivane would only end at once.

#include "dock/dockstrip/BarLink.h"
#include "platform/process/Process.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace dockstrip {

struct PivaneTimes {
    std::chrono::milliseconds goneBound{15000};
    std::chrono::milliseconds upBound{30000};
    std::chrono::milliseconds poll{100};
};

class PivaneControl : public QObject {
    Q_OBJECT
public:
    using Starter = std::function<platform::process::StartResult()>;

    // `lockName` is Pivane's instance lock.
    PivaneControl(BarLink& link, Starter starter, QString title, QString lockName,
                  PivaneTimes times = {}, QObject* parent = nullptr);

    bool running() { return m_link.exists(m_title); }
    // Neither the window nor the instance lock of a Pivane is there.
    bool gone();
    // 2027: Pivane quits; false when it does not run.
    bool quit();
    // Starts Pivane once, as it is.
    platform::process::StartResult start() { return m_starter(); }

    // Quits the running Pivane, if any, and starts it again; `restarted`
    // tells the outcome. A restart already under way is not begun again.
    void restart();
    bool restarting() const { return m_phase != Phase::Idle; }

signals:
    // ok false: `problem` says why Pivane does not run now.
    void restarted(bool ok, const QString& problem);

private:
    enum class Phase { Idle, WaitingGone, WaitingUp };
    void tick();
    void done(bool ok, const QString& problem);

    BarLink& m_link;
    Starter m_starter;
    QString m_title;
    QString m_lockName;
    PivaneTimes m_times;
    Phase m_phase = Phase::Idle;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace dockstrip
