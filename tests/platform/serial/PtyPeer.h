#pragma once
// The far end of a pseudo-terminal for tests of the serial line: plain POSIX
// reads and writes on the master side, nothing of the code under test.

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

class PtyPeer {
public:
    PtyPeer() {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            m_master = m_slave = -1;
            return;
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
    }
    ~PtyPeer() {
        closeMaster();
        if (m_slave >= 0) {
            ::close(m_slave);
        }
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return m_master >= 0; }
    // The device the code under test opens. The peer keeps a descriptor of
    // its own on it (never read), as a program that created the terminal does.
    const QString& path() const { return m_path; }

    // Writes everything, waiting for room as long as `timeout` allows.
    bool write(const QByteArray& bytes,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done,
                                      static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            if (!waitFor(POLLOUT, deadline)) {
                return false;
            }
        }
        return true;
    }

    // Reads until `count` bytes came or `timeout` passed; returns what came.
    QByteArray read(qsizetype count,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        QByteArray out;
        char chunk[4096];
        while (out.size() < count) {
            const ssize_t n =
                ::read(m_master, chunk,
                       static_cast<size_t>(std::min<qsizetype>(sizeof chunk, count - out.size())));
            if (n > 0) {
                out.append(chunk, n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
            if (!waitFor(POLLIN, deadline)) {
                break;
            }
        }
        return out;
    }

    // Whatever arrives within `quiet`.
    QByteArray drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
        return read(1 << 20, quiet);
    }

    // Hangs the line up, as an unplugged adapter does.
    void closeMaster() {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

private:
    bool waitFor(short events, std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd pfd{m_master, events, 0};
        return ::poll(&pfd, 1, static_cast<int>(left.count())) > 0;
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};
