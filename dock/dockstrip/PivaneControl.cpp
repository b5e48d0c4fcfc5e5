/*
 * Restarts Pivane in two timed waits that share one timer and one clock. restart() sends the quit
 * message and calls tick(), which polls until gone() holds, calls the starter once and then polls
 * for the new window. Each way out goes through done(), which returns to Idle and emits the
 * outcome.
 */
#include "dock/dockstrip/PivaneControl.h"

#include "platform/instance/InstanceLock.h"

namespace dockstrip {

namespace bus = platform::bus;

PivaneControl::PivaneControl(BarLink& link, Starter starter, QString title, QString lockName,
                             PivaneTimes times, QObject* parent)
    : QObject(parent), m_link(link), m_starter(std::move(starter)), m_title(std::move(title)),
      m_lockName(std::move(lockName)), m_times(times) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PivaneControl::tick);
}

bool PivaneControl::gone() {
    if (m_link.exists(m_title))
        return false;
    // The window can vanish before the process has ended, so the lock is tried as well, without
    // waiting. It is given back at once, since the Pivane started next needs it.
    platform::instance::InstanceLock lock(m_lockName);
    if (!lock.tryAcquire(0))
        return false;
    lock.release();
    return true;
}

bool PivaneControl::quit() {
    if (!m_link.exists(m_title))
        return false;
    m_link.send(m_title, bus::WM_LAUNCH_CONTINUE);
    return true;
}

void PivaneControl::restart() {
    if (m_phase != Phase::Idle)
        return;
    // The result does not matter: when no Pivane runs, the wait below simply ends at its first
    // look. The starter may then run, and even fail and be reported, before restart() returns.
    quit();
    m_phase = Phase::WaitingGone;
    m_clock.start();
    tick();
}

void PivaneControl::tick() {
    if (m_phase == Phase::WaitingGone) {
        if (!gone()) {
            if (m_clock.elapsed() >= m_times.goneBound.count()) {
                done(false, QStringLiteral("the running Pivane did not quit within %1 seconds")
                                .arg(m_times.goneBound.count() / 1000));
                return;
            }
            m_timer.start(m_times.poll);
            return;
        }
        const auto started = m_starter();
        if (!started) {
            done(false, started.error);
            return;
        }
        m_phase = Phase::WaitingUp;
        // The wait for the window gets its full bound, however long the quitting took.
        m_clock.restart();
        m_timer.start(m_times.poll);
        return;
    }
    if (m_phase == Phase::WaitingUp) {
        if (m_link.exists(m_title)) {
            done(true, QString());
            return;
        }
        if (m_clock.elapsed() >= m_times.upBound.count()) {
            done(false, QStringLiteral("Pivane was started but did not come up within %1 seconds")
                            .arg(m_times.upBound.count() / 1000));
            return;
        }
        m_timer.start(m_times.poll);
    }
}

void PivaneControl::done(bool ok, const QString& problem) {
    // Idle comes before the signal, so a slot connected to it may call restart() again.
    m_phase = Phase::Idle;
    m_timer.stop();
    emit restarted(ok, problem);
}

} // namespace dockstrip
