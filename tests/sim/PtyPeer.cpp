/*
 * Drives one terminal device through non-blocking calls and poll, so a test can send bytes,
 * collect a reply under a time limit or wait for the far end to go away. The methods share the
 * descriptor m_fd, where -1 means closed. The loops test it first, so after a failed open or a
 * close, send does nothing, read returns no bytes and waitForHangup returns false.
 */
#include "PtyPeer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace simtest {

PtyPeer::PtyPeer(const std::string& devicePath) {
    // Deliberately no termios set-up: the simulator must hand out a raw line.
    m_fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

PtyPeer::~PtyPeer() {
    close();
}

void PtyPeer::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void PtyPeer::send(const Bytes& bytes) {
    std::size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

Bytes PtyPeer::read(std::size_t count, std::chrono::milliseconds timeout) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_fd >= 0 && out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            // A timeout or an interrupted poll goes back to the loop head, where the deadline
            // decides.
            continue;
        }
        std::uint8_t buf[256];
        // Asking for no more than is still missing leaves later bytes in the line for the next
        // call.
        const std::size_t want = std::min(sizeof buf, count - out.size());
        const ssize_t n = ::read(m_fd, buf, want);
        if (n > 0) {
            out.insert(out.end(), buf, buf + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return out;
}

bool PtyPeer::waitForHangup(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_fd >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_fd, POLLIN, 0};
        ::poll(&p, 1, 50);
        // poll reports these two even though only POLLIN was asked for.
        if (p.revents & (POLLHUP | POLLERR)) {
            return true;
        }
        // Waiting uses up input: each pass takes one pending byte and drops it.
        if (p.revents & POLLIN) {
            std::uint8_t b;
            const ssize_t n = ::read(m_fd, &b, 1);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace simtest
