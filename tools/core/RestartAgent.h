#pragma once
// The agent behind the hidden window "Pi-Vane Agent": on 2034 it asks a running
// Pivane to quit (2027) and starts Pivane again 2 s later, once the old one has
// gone; every 5 s it ends itself when neither the launch bar nor Pivane runs,
// so it never outlives the suite. No window of its own: other programs reach
// it through its title on the bus. A restart that fails is said in a box
// (on standard error where no display is), since nobody watches the agent's
// output.

#include "platform/process/Process.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace platform::bus {
class BusWindow;
}

namespace core {

struct AgentTitles {
    QString agent;
    QString bar;
    QString pivane;
};
AgentTitles defaultAgentTitles();

struct AgentTimes {
    std::chrono::milliseconds check{5000};
    std::chrono::milliseconds restartDelay{2000};
    // How long a restart waits for the old Pivane to be gone.
    std::chrono::milliseconds goneBound{15000};
    std::chrono::milliseconds goneRetry{100};
};

class RestartAgent : public QObject {
    Q_OBJECT
public:
    // Starts Pivane; the error says why it did not start.
    using Starter = std::function<platform::process::StartResult()>;
    static inline const QString kCaption = QStringLiteral("Pi-Vane Agent");

    RestartAgent(Starter startPivane, AgentTitles titles = defaultAgentTitles(),
                 AgentTimes times = {}, QObject* parent = nullptr);
    ~RestartAgent() override;

    // Takes the window title; false when the bus is not there or another
    // agent holds it.
    bool start();

    // The handling of 2034.
    void OnSyncRefused();
    bool restartPending() const { return m_pending; }

signals:
    // The agent has ended: neither the bar nor Pivane runs, or it was closed.
    void finished();

private:
    void OnCheckTimer();
    void OnRestartTimer();
    void finish();
    void tellFailure(const QString& text);

    Starter m_startPivane;
    AgentTitles m_titles;
    AgentTimes m_times;
    QTimer m_check;
    QTimer m_restart;
    bool m_pending = false;
    std::chrono::milliseconds m_waitedForGone{0};
    std::unique_ptr<platform::bus::BusWindow> m_window;
};

} // namespace core
