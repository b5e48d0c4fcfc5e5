#pragma once
// The update's time-outs and the clock they run on. A deadline is a point on
// a monotonic clock and expires once the clock has reached it, never before,
// however early a timer wakes: a handheld that answers inside its time, if
// only just, is in time. The program's clock is the steady clock, and its
// deadlines wake themselves with precise timers; a clock that moves only when
// told (a test's) wakes the deadlines it was given itself, so a time-out's
// edge can be tried without waiting for it.
//
// User-interface thread only.

#include <QTimer>
#include <chrono>
#include <functional>

namespace firmflash {

class FlashDeadline;

class FlashClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~FlashClock() = default;
    virtual TimePoint Now() const = 0;
    // False for a clock that calls FlashDeadline::Check on the deadlines it
    // was given whenever it moves; their timers then stay idle.
    virtual bool WokenByTimers() const { return true; }
    // A deadline started or stopped running on this clock.
    virtual void Armed(FlashDeadline&) {}
    virtual void Disarmed(FlashDeadline&) {}
};

// std::chrono::steady_clock.
FlashClock& steadyFlashClock();

class FlashDeadline {
public:
    FlashDeadline(FlashClock& clock, std::function<void()> onExpiry);
    ~FlashDeadline();
    FlashDeadline(const FlashDeadline&) = delete;
    FlashDeadline& operator=(const FlashDeadline&) = delete;

    // Runs for `length` from now.
    void Start(std::chrono::milliseconds length);
    // Runs for `length` from the point it last expired at: a tick that repeats
    // without drift, however late each expiry was served.
    void Continue(std::chrono::milliseconds length);
    void Stop();
    bool IsRunning() const { return m_running; }
    FlashClock::TimePoint Due() const { return m_due; }

    // Calls the expiry once the clock has reached the due point; otherwise
    // waits on.
    void Check();

private:
    void Arm();

    FlashClock& m_clock;
    std::function<void()> m_onExpiry;
    QTimer m_timer;
    FlashClock::TimePoint m_due{};
    bool m_running = false;
};

} // namespace firmflash
