#include "tools/core/RestartAgent.h"

#include "platform/bus/Bus.h"
#include "platform/bus/Messages.h"

namespace bus = platform::bus;

namespace core {

RestartAgent::RestartAgent(std::function<void()> startPivane, std::function<void()> end,
                           AgentTimings timings, QObject* parent)
    : QObject(parent), m_startPivane(std::move(startPivane)), m_end(std::move(end)),
      m_timings(timings) {
    m_checkTimer.setInterval(m_timings.check);
    connect(&m_checkTimer, &QTimer::timeout, this, &RestartAgent::OnCheckTimer);
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &RestartAgent::OnRestartTimer);
    m_window.setHandler([this](quint32 message, qlonglong, qlonglong) -> qlonglong {
        if (message == bus::WM_SYNC_REFUSED) {
            OnSyncRefused();
        } else if (message == bus::WM_CLOSE) {
            Finish();
        }
        return 0;
    });
}

bool RestartAgent::Start() {
    if (!m_window.setTitle(bus::kTitleAgent)) {
        return false;
    }
    m_checkTimer.start();
    return true;
}

void RestartAgent::OnSyncRefused() {
    if (m_ended || !bus::exists(bus::kTitlePivaneControl)) {
        return;
    }
    bus::post(bus::kTitlePivaneControl, bus::WM_LAUNCH_CONTINUE);
    m_restartPending = true;
    m_waitedForGone = std::chrono::milliseconds{0};
    m_restartTimer.start(m_timings.restartDelay);
}

void RestartAgent::OnRestartTimer() {
    // Two Pivanes at once would fight over the port: the new one starts when
    // the old one's window has gone, or after the bound whatever it does.
    if (bus::exists(bus::kTitlePivaneControl) && m_waitedForGone < m_timings.goneBound) {
        m_waitedForGone += m_timings.goneStep;
        m_restartTimer.start(m_timings.goneStep);
        return;
    }
    m_restartPending = false;
    m_startPivane();
}

void RestartAgent::OnCheckTimer() {
    // A restart in flight has Pivane gone for a moment; ending then would
    // lose the restart.
    if (m_restartPending) {
        return;
    }
    if (!bus::exists(bus::kTitleDockstrip) && !bus::exists(bus::kTitlePivaneControl)) {
        Finish();
    }
}

void RestartAgent::Finish() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    m_checkTimer.stop();
    m_restartTimer.stop();
    m_window.clearTitle();
    m_end();
}

} // namespace core
