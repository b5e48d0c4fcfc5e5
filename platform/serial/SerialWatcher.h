#pragma once
// Tells the owner, on the owner's own thread and from its event loop, that
// bytes are waiting on a serial line. One call may stand for many bytes; the
// owner reads until nothing is left, or the watcher calls again at once.

#include <QtGlobal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform::serial {

class SerialWatcher {
public:
    // Starts watching `fd` at once. The thread that constructs the watcher
    // must run a Qt event loop (or pump one) for the calls to come.
    SerialWatcher(int fd, std::function<void()> onReadable);
    // Stops the watching before returning, so the descriptor can be closed
    // right after. Safe inside the watcher's own call as well.
    ~SerialWatcher();
    SerialWatcher(const SerialWatcher&) = delete;
    SerialWatcher& operator=(const SerialWatcher&) = delete;

    void setEnabled(bool enabled);
    bool isEnabled() const;

    // How many watchers' notifiers exist in the process; lets tests prove that
    // closing a line leaves nothing behind.
    static int liveNotifiers();

private:
    struct CallState;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::shared_ptr<CallState> m_calls;
};

} // namespace platform::serial
