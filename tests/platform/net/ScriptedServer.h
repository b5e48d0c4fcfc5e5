#pragma once
// A one-connection TCP server on a loopback port that plays a script: lines
// to send, lines to expect, pauses between pieces, a close at a chosen point.
// It stands in for a real mail server where a test needs a fault no real
// server shows (a reply cut mid-line, a greeting in pieces, silence).

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

class ScriptedServer {
public:
    struct Step {
        enum class Kind { Send, Expect, ReadUntil, Pause, Close };
        Kind kind;
        QByteArray bytes;
        int milliseconds = 0;
    };
    // Sends the bytes as they stand (no line end added).
    static Step send(QByteArray bytes) { return {Step::Kind::Send, std::move(bytes)}; }
    // Reads one line from the client; it must begin with `prefix`.
    static Step expect(QByteArray prefix) { return {Step::Kind::Expect, std::move(prefix)}; }
    // Reads lines up to and including one that is exactly `line` (the end
    // of an SMTP message's data, for one).
    static Step readUntil(QByteArray line) { return {Step::Kind::ReadUntil, std::move(line)}; }
    // Lets the bytes sent so far travel alone before the next piece.
    static Step pause(int milliseconds) { return {Step::Kind::Pause, {}, milliseconds}; }
    static Step close() { return {Step::Kind::Close, {}}; }

    // Listens on 127.0.0.1 at a free port and serves one connection with the
    // script; after the script it keeps reading (and recording) lines until
    // the client closes, so a script that ends without Close is silence.
    explicit ScriptedServer(std::vector<Step> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    quint16 port() const { return m_port; }
    // Every line the client sent, without line ends; complete once the
    // client has closed (or after the destructor's stop).
    QList<QByteArray> received() const;
    // Waits (on the server thread, bounded) until the client has closed.
    void waitUntilDone();
    // Empty when the client followed the script; else what went wrong.
    QString mismatch() const;

private:
    void run();
    bool readLine(int fd, QByteArray& pending, QByteArray& line);

    std::vector<Step> m_script;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_received;
    QString m_mismatch;
};

// One script after another.
inline std::vector<ScriptedServer::Step> operator+(std::vector<ScriptedServer::Step> first,
                                                   const std::vector<ScriptedServer::Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

} // namespace testing_support
