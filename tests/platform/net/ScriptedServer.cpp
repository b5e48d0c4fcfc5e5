/*
 * Plays a fixed script of sends, expected lines, pauses and closes to a single client on a thread
 * of its own. The constructor opens the listening socket before it starts the thread, so a client
 * may connect as soon as the object exists. Received lines and the first mismatch pass to the test
 * under a mutex, while a pipe carries the destructor's stop signal into the thread's waits.
 */
#include "tests/platform/net/ScriptedServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {
// Bounds every wait of the server, so a client that hangs cannot keep a
// test running for ever; generous enough for a loaded machine.
constexpr int kWaitBoundMs = 60000;
} // namespace

ScriptedServer::ScriptedServer(std::vector<Step> script) : m_script(std::move(script)) {
    // poll ignores negative descriptors, so without a pipe the waits still work but end only by
    // activity or by their time bound.
    if (::pipe(m_stop) != 0)
        m_stop[0] = m_stop[1] = -1;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below; m_port is set
    // only if every call succeeds.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_listener, 1) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

// The stop byte is never read, so the pipe stays readable and ends each later wait too. The thread
// must be joined before the descriptors are closed, since it still uses them.
ScriptedServer::~ScriptedServer() {
    if (m_stop[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listener, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
}

QList<QByteArray> ScriptedServer::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

QString ScriptedServer::mismatch() const {
    std::lock_guard lock(m_mutex);
    return m_mismatch;
}

// This sends no stop signal: unless the script closes the connection, the client should do so
// first, or the thread waits on for more lines.
void ScriptedServer::waitUntilDone() {
    if (m_thread.joinable())
        m_thread.join();
}

// Waits for `fd` to be readable or for the stop signal; false on stop,
// error or the bound.
static bool waitReadable(int fd, int stop) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(entries, 2, kWaitBoundMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // Stop wins when both are ready. A hang-up or error on fd also counts as ready, so the
        // recv that follows reports it.
        return ready > 0 && entries[1].revents == 0 && entries[0].revents != 0;
    }
}

bool ScriptedServer::readLine(int fd, QByteArray& pending, QByteArray& line) {
    for (;;) {
        // Bytes after the line stay in pending for the next call: "USER a\r\nPA" yields "USER a"
        // and leaves "PA". On failure, line is left unchanged.
        const qsizetype end = pending.indexOf('\n');
        if (end >= 0) {
            line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            std::lock_guard lock(m_mutex);
            m_received.append(line);
            return true;
        }
        if (!waitReadable(fd, m_stop[0]))
            return false;
        char chunk[4096];
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        pending.append(chunk, count);
    }
}

void ScriptedServer::run() {
    if (!waitReadable(m_listener, m_stop[0]))
        return;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    QByteArray pending;
    QByteArray line;
    bool closed = false;
    for (const Step& step : m_script) {
        if (step.kind == Step::Kind::Send) {
            // MSG_NOSIGNAL keeps a client that has already gone from ending the whole test program
            // with SIGPIPE.
            [[maybe_unused]] const ssize_t sent =
                ::send(fd, step.bytes.constData(), size_t(step.bytes.size()), MSG_NOSIGNAL);
        } else if (step.kind == Step::Kind::Expect) {
            // Only the start has to match, so "USER" accepts "USER ann"; ReadUntil below compares
            // the whole line.
            if (!readLine(fd, pending, line) || !line.startsWith(step.bytes)) {
                std::lock_guard lock(m_mutex);
                m_mismatch = QStringLiteral("expected \"%1\", got \"%2\"")
                                 .arg(QString::fromLatin1(step.bytes), QString::fromLatin1(line));
                break;
            }
        } else if (step.kind == Step::Kind::ReadUntil) {
            bool found = false;
            while (!found && readLine(fd, pending, line))
                found = line == step.bytes;
            if (!found) {
                std::lock_guard lock(m_mutex);
                m_mismatch = QStringLiteral("no line \"%1\"").arg(QString::fromLatin1(step.bytes));
                break;
            }
        } else if (step.kind == Step::Kind::Pause) {
            // Polling the stop pipe serves as a sleep that the destructor can cut short.
            pollfd stop{m_stop[0], POLLIN, 0};
            ::poll(&stop, 1, step.milliseconds);
        } else {
            // A close step skips the reading below, so the socket closes at once and any later
            // steps are not run.
            closed = true;
            break;
        }
    }
    // Keeps the connection open and records further lines after the script ends or fails, until
    // the client closes, stop is signalled or a wait reaches its bound. Tests of a silent peer
    // depend on this.
    if (!closed)
        while (readLine(fd, pending, line)) {
        }
    ::close(fd);
}

} // namespace testing_support
