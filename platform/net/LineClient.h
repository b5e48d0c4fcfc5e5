#pragma once
// A blocking TCP client for line-based protocols (POP3, SMTP) on the caller's
// thread. Every wait sleeps in poll(2) until bytes arrive, the peer closes or
// the idle time-out passes, so it never spins a core, and a peer that closes
// ends the wait at once instead of after the time-out. The idle time-out
// counts from the last bytes received, so a long reply that keeps arriving in
// pieces is read whole.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <optional>

namespace platform::net {

enum class NetError {
    None,
    HostNotFound,  // the name does not resolve
    ConnectFailed, // refused, unreachable, or no answer within the idle time-out
    TimedOut,      // nothing arrived (or could be sent) within the idle time-out
    Closed,        // the peer closed the connection (a line cut short is dropped)
    LineTooLong,   // a line grew past the limit without its line end
    Io,            // any other socket error
    NotConnected,
};

class LineClient {
public:
    explicit LineClient(std::chrono::milliseconds idleTimeout = std::chrono::seconds(5));
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }
    // The longest line readLine accepts, line end excluded.
    void setMaxLineLength(qsizetype length) { m_maxLineLength = length; }

    // Closes any earlier connection first. The host may be a dotted address
    // or a name; each address it resolves to is tried in turn.
    bool connectTo(const QString& host, quint16 port);
    bool isOpen() const { return m_fd >= 0; }
    void close();

    // Sends every byte or fails.
    bool send(QByteArrayView bytes);

    // The next line without its line end: a line ends at LF, and a CR right
    // before the LF is dropped with it. nullopt on time-out, close or error
    // (see error()); after Closed, Io or LineTooLong the connection is closed.
    std::optional<QByteArray> readLine();

    NetError error() const { return m_error; }
    QString errorString() const;

private:
    bool fail(NetError error);

    std::chrono::milliseconds m_idleTimeout;
    qsizetype m_maxLineLength = 1 << 20;
    int m_fd = -1;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer known to hold no LF
    NetError m_error = NetError::None;
};

} // namespace platform::net
