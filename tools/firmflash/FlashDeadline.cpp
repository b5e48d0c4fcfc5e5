#include "tools/firmflash/FlashDeadline.h"

#include <algorithm>

namespace firmflash {

namespace {

class SteadyFlashClock : public FlashClock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace

FlashClock& steadyFlashClock() {
    static SteadyFlashClock clock;
    return clock;
}

FlashDeadline::FlashDeadline(FlashClock& clock, std::function<void()> onExpiry)
    : m_clock(clock), m_onExpiry(std::move(onExpiry)) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to a twentieth of its interval early; the
    // check below would only set it again, but a precise one seldom needs it.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Check(); });
}

FlashDeadline::~FlashDeadline() {
    Stop();
}

void FlashDeadline::Start(std::chrono::milliseconds length) {
    m_due = m_clock.Now() + length;
    m_running = true;
    Arm();
}

void FlashDeadline::Continue(std::chrono::milliseconds length) {
    m_due += length;
    m_running = true;
    Arm();
}

void FlashDeadline::Stop() {
    if (!m_running) {
        return;
    }
    m_running = false;
    m_timer.stop();
    m_clock.Disarmed(*this);
}

void FlashDeadline::Check() {
    if (!m_running) {
        return;
    }
    if (m_clock.Now() < m_due) {
        Arm();
        return;
    }
    Stop();
    m_onExpiry();
}

void FlashDeadline::Arm() {
    if (!m_clock.WokenByTimers()) {
        m_clock.Armed(*this);
        return;
    }
    // Rounded up: a timer set short of the due point would only wake to be
    // set again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_due - m_clock.Now());
    m_timer.start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)));
}

} // namespace firmflash
