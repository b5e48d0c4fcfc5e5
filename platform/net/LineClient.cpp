/*
 * Connects a TCP socket and exchanges bytes and lines over it, with the socket non-blocking so
 * that waiting happens in poll(2) under a deadline. connectTo() must succeed before send() or
 * readLine() can work. Received bytes collect in a buffer from which readLine() cuts one line per
 * call, so several lines that arrive together are handed out one by one. Failures store a code
 * that errorString() turns into words; only connectTo() resets it, so a later success does not
 * clear an old error.
 */
#include "platform/net/LineClient.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll(2); 0 once it has passed.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cast drops fractions, so 0.9 ms left counts as 0 and poll(2) returns at once. A negative
    // value must not get through, as poll(2) would then wait without end.
    if (left <= 0)
        return 0;
    return left > 0x7fffffff ? 0x7fffffff : int(left);
}

// Waits for `events` on `fd` until `deadline`; the revents, 0 on time-out,
// -1 on error. Signals that interrupt the wait do not end it.
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // The time left is worked out anew on each pass, so repeated signals cannot stretch the
        // wait beyond the deadline.
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready > 0)
            return entry.revents;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// A non-blocking socket connected to `address`, or -1.
int connectOne(const addrinfo& address, Clock::time_point deadline) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0)
        return -1;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return fd;
    // POLLOUT is also reported when the connection attempt fails, so SO_ERROR decides whether the
    // socket is usable.
    if (errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline) > 0) {
        int result = 0;
        socklen_t length = sizeof result;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) == 0 && result == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

LineClient::LineClient(std::chrono::milliseconds idleTimeout) : m_idleTimeout(idleTimeout) {
}

LineClient::~LineClient() {
    close();
}

bool LineClient::connectTo(const QString& host, quint16 port) {
    close();
    m_error = NetError::None;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found) != 0 ||
        !found)
        return fail(NetError::HostNotFound);
    // All addresses share this one deadline, which starts after the name lookup: with 5 s, a first
    // address that takes 4 s to fail leaves 1 s for the rest.
    const Clock::time_point deadline = Clock::now() + m_idleTimeout;
    for (const addrinfo* address = found; address && m_fd < 0; address = address->ai_next)
        m_fd = connectOne(*address, deadline);
    ::freeaddrinfo(found);
    return m_fd >= 0 || fail(NetError::ConnectFailed);
}

void LineClient::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Leftover bytes must go, or the next connection's first line would begin with the old one's
    // data.
    m_buffer.clear();
    m_scanned = 0;
}

bool LineClient::send(QByteArrayView bytes) {
    if (m_fd < 0)
        return fail(NetError::NotConnected);
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would end the program by default.
        const ssize_t count =
            ::send(m_fd, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait for room in the socket's send buffer gets a full idle time-out, so it
            // limits a stall and not the whole transfer.
            const int ready = waitFor(m_fd, POLLOUT, Clock::now() + m_idleTimeout);
            if (ready == 0)
                return fail(NetError::TimedOut);
            if (ready < 0)
                return fail(NetError::Io);
            continue;
        }
        close();
        return fail(errno == EPIPE || errno == ECONNRESET ? NetError::Closed : NetError::Io);
    }
    return true;
}

std::optional<QByteArray> LineClient::readLine() {
    if (m_fd < 0) {
        fail(NetError::NotConnected);
        return std::nullopt;
    }
    Clock::time_point deadline = Clock::now() + m_idleTimeout;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', m_scanned);
        if (end >= 0) {
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            m_scanned = 0;
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        // The next search starts here: with 100 bytes held and 50 more received, only the new 50
        // are searched.
        m_scanned = m_buffer.size();
        // The extra byte leaves room for a CR whose LF has not arrived yet.
        if (m_buffer.size() > m_maxLineLength + 1) {
            close();
            fail(NetError::LineTooLong);
            return std::nullopt;
        }
        const int ready = waitFor(m_fd, POLLIN, deadline);
        // The connection and any partial line are kept on a time-out, so a later call can finish
        // that line.
        if (ready == 0) {
            fail(NetError::TimedOut);
            return std::nullopt;
        }
        if (ready < 0) {
            close();
            fail(NetError::Io);
            return std::nullopt;
        }
        char chunk[65536];
        const ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (count > 0) {
            m_buffer.append(chunk, count);
            deadline = Clock::now() + m_idleTimeout;
        } else if (count == 0) {
            close();
            fail(NetError::Closed);
            return std::nullopt;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Taken before close(), which may change errno.
            const bool reset = errno == ECONNRESET;
            close();
            fail(reset ? NetError::Closed : NetError::Io);
            return std::nullopt;
        }
    }
}

// Returns false so that callers can record the error and return in one statement.
bool LineClient::fail(NetError error) {
    m_error = error;
    return false;
}

QString LineClient::errorString() const {
    switch (m_error) {
    case NetError::None:
        return QString();
    case NetError::HostNotFound:
        return QStringLiteral("The server's name was not found.");
    case NetError::ConnectFailed:
        return QStringLiteral("The server could not be reached.");
    case NetError::TimedOut:
        return QStringLiteral("The server did not answer in time.");
    case NetError::Closed:
        return QStringLiteral("The server closed the connection.");
    case NetError::LineTooLong:
        return QStringLiteral("The server sent a line that is too long.");
    case NetError::Io:
        return QStringLiteral("The connection to the server failed.");
    case NetError::NotConnected:
        return QStringLiteral("Not connected to the server.");
    }
    return QString();
}

} // namespace platform::net
