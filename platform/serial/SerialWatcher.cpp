#include "platform/serial/SerialWatcher.h"

#include <QSocketNotifier>
#include <atomic>

namespace platform::serial {
namespace {

std::atomic<int> g_liveNotifiers{0};

class CountedNotifier : public QSocketNotifier {
public:
    explicit CountedNotifier(int fd) : QSocketNotifier(fd, QSocketNotifier::Read) {
        ++g_liveNotifiers;
    }
    ~CountedNotifier() override { --g_liveNotifiers; }
};

} // namespace

// Shared with the connection so that it outlives a watcher destroyed by the
// owner's own callback.
struct SerialWatcher::CallState {
    int depth = 0;
};

SerialWatcher::SerialWatcher(int fd, std::function<void()> onReadable)
    : m_notifier(std::make_unique<CountedNotifier>(fd)), m_calls(std::make_shared<CallState>()) {
    // The callback is copied into the connection: the owner may destroy this
    // watcher (closing the line) from inside it.
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [calls = m_calls, callback = std::move(onReadable)] {
                         ++calls->depth;
                         callback();
                         --calls->depth;
                     });
}

SerialWatcher::~SerialWatcher() {
    // Disabling takes the descriptor out of the event loop's poll set at once.
    m_notifier->setEnabled(false);
    if (m_calls->depth > 0) {
        // Deleting the notifier while it is still emitting would pull the
        // object out from under Qt; it is inert now and goes on the next turn.
        m_notifier.release()->deleteLater();
    }
}

void SerialWatcher::setEnabled(bool enabled) {
    m_notifier->setEnabled(enabled);
}

bool SerialWatcher::isEnabled() const {
    return m_notifier->isEnabled();
}

int SerialWatcher::liveNotifiers() {
    return g_liveNotifiers.load();
}

} // namespace platform::serial
