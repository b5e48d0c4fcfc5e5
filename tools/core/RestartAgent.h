#pragma once
// Core's agent: a hidden window titled "Pi-Vane Agent". A 2034 sent to it
// while Pivane runs asks Pivane to quit (2027) and starts it again two
// seconds later, once the old one has gone (waiting a bounded time for it).
// Every five seconds it ends when neither the launch bar nor Pivane runs,
// but never while a restart is pending.

#include "platform/bus/BusWindow.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace core {

struct AgentTimings {
    std::chrono::milliseconds check{5000};        // timer 1
    std::chrono::milliseconds restartDelay{2000}; // timer 0
    std::chrono::milliseconds goneStep{100};      // looks for the old Pivane's window
    std::chrono::milliseconds goneBound{10000};   // then starts the new one all the same
};

class RestartAgent : public QObject {
    Q_OBJECT
public:
    // `startPivane` starts the sync program (the program's own does so from
    // the current folder or the search path); `end` ends the agent.
    RestartAgent(std::function<void()> startPivane, std::function<void()> end,
                 AgentTimings timings = {}, QObject* parent = nullptr);

    // Takes the title and starts the checks; false when the title is held
    // elsewhere or the bus is not there.
    bool Start();

    // Message 2034.
    void OnSyncRefused();
    bool restartPending() const { return m_restartPending; }

private:
    void OnRestartTimer();
    void OnCheckTimer();
    void Finish();

    std::function<void()> m_startPivane;
    std::function<void()> m_end;
    const AgentTimings m_timings;
    platform::bus::BusWindow m_window;
    QTimer m_checkTimer;
    QTimer m_restartTimer;
    std::chrono::milliseconds m_waitedForGone{0};
    bool m_restartPending = false;
    bool m_ended = false;
};

} // namespace core
