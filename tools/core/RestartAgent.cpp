#include "RestartAgent.h"

#include "platform/bus/Bus.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/Messages.h"
#include "platform/ui/Prompter.h"

namespace core {

namespace bus = platform::bus;

AgentTitles defaultAgentTitles() {
    return {bus::kTitleAgent, bus::kTitleDockstrip, bus::kTitlePivaneControl};
}

RestartAgent::RestartAgent(Starter startPivane, AgentTitles titles, AgentTimes times,
                           QObject* parent)
    : QObject(parent), m_startPivane(std::move(startPivane)), m_titles(std::move(titles)),
      m_times(times) {
    m_check.setInterval(m_times.check);
    connect(&m_check, &QTimer::timeout, this, &RestartAgent::OnCheckTimer);
    m_restart.setSingleShot(true);
    connect(&m_restart, &QTimer::timeout, this, &RestartAgent::OnRestartTimer);
}

RestartAgent::~RestartAgent() = default;

bool RestartAgent::start() {
    m_window = std::make_unique<bus::BusWindow>(
        m_titles.agent, [this](quint32 message, qlonglong, qlonglong) -> qlonglong {
            if (message == bus::WM_SYNC_REFUSED)
                OnSyncRefused();
            else if (message == bus::WM_CLOSE)
                QMetaObject::invokeMethod(this, &RestartAgent::finish, Qt::QueuedConnection);
            return 0;
        });
    if (!m_window->isReachable())
        return false;
    m_check.start();
    return true;
}

void RestartAgent::OnSyncRefused() {
    if (!bus::exists(m_titles.pivane))
        return;
    bus::post(m_titles.pivane, bus::WM_LAUNCH_CONTINUE);
    // A second request while the old Pivane still runs starts the wait afresh.
    m_pending = true;
    m_waitedForGone = std::chrono::milliseconds(0);
    m_restart.start(m_times.restartDelay);
}

void RestartAgent::OnRestartTimer() {
    // Two Pivanes would fight over the port: the new one starts once the old
    // one has given up its window, or not at all.
    if (bus::exists(m_titles.pivane)) {
        if (m_waitedForGone < m_times.goneBound) {
            m_waitedForGone += m_times.goneRetry;
            m_restart.start(m_times.goneRetry);
            return;
        }
        m_pending = false;
        tellFailure(QStringLiteral("Pivane did not quit within %1 seconds of being asked to, so "
                                   "it was not started again.")
                        .arg(m_times.goneBound.count() / 1000.0));
        return;
    }
    m_pending = false;
    if (const platform::process::StartResult started = m_startPivane(); !started)
        tellFailure(QStringLiteral("Pivane could not be started again: %1.").arg(started.error));
}

// Without a display the box's text and its answer go to standard error.
void RestartAgent::tellFailure(const QString& text) {
    namespace ui = platform::ui;
    ui::messageBox(ui::prompter(), kCaption, text, ui::ButtonSet::Ok, ui::Icon::Warning);
}

void RestartAgent::OnCheckTimer() {
    // A restart in progress leaves a moment with neither window; it is not the end.
    if (m_pending)
        return;
    if (!bus::exists(m_titles.bar) && !bus::exists(m_titles.pivane))
        finish();
}

void RestartAgent::finish() {
    m_check.stop();
    m_restart.stop();
    m_pending = false;
    if (m_window)
        m_window->clearTitle();
    emit finished();
}

} // namespace core
