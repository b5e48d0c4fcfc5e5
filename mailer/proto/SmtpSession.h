#pragma once
// One SMTP connection as the send step uses it: the greeting and HELO, one
// mail transaction (MAIL FROM, RCPT TO for every To, Cc and Bcc receiver,
// DATA) and QUIT. A reply is read to its last line (multi-line replies have
// "-" after the code on every line but the last); any 2xx answers a command.

#include "mailer/proto/MailEnvelope.h"
#include "mailer/proto/MailError.h"
#include "platform/net/LineClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

class SmtpSession {
public:
    static constexpr std::chrono::milliseconds kDefaultIdleTimeout{5000};
    // The wait for the reply to the end of the data (RFC 5321 4.5.3.2).
    static constexpr std::chrono::milliseconds kFinalReplyTimeout{std::chrono::minutes(10)};

    explicit SmtpSession(std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout);
    // Sends QUIT when still connected.
    ~SmtpSession();
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    // True after a 220 greeting and a 2xx answer to HELO; on a failure after
    // the connection was made it disconnects.
    bool Connect(const QString& host, quint16 port = 25);
    // True when the server accepted the message at the end of the data. An
    // address with a line break or an angle bracket is refused before any
    // command is sent. The message is dated `date` (now when not given).
    bool SendMail(const MailEnvelope& envelope, const QDateTime& date = QDateTime());
    // QUIT when connected (a refusal sets BadCommand); always closes.
    void Disconnect();
    bool isConnected() const { return m_connected; }
    void setFinalReplyTimeout(std::chrono::milliseconds timeout) { m_finalReplyTimeout = timeout; }

    int lastReplyCode() const { return m_lastReplyCode; }
    // The last failure is for good: the server refused with a 5xx code, or
    // the message cannot be sent as it stands. Anything else (a 4xx code, a
    // connection that failed or timed out) may go at a later try.
    bool lastFailureIsPermanent() const {
        return m_lastError == MailError::InvalidInput ||
               ((m_lastError == MailError::Refused || m_lastError == MailError::BadCommand) &&
                m_lastReplyCode / 100 == 5);
    }
    // The last reply that was not the one expected (all its lines), or our
    // own sentence when the failure was ours.
    QString lastReply() const { return m_lastReply; }
    MailError lastError() const { return m_lastError; }

    // The message as DATA carries it: lone CR and LF made CR LF, every line
    // that begins with "." given a second one, the final CR LF "." CR LF.
    static QByteArray DataStream(const QByteArray& message);

private:
    // Reads one reply; true when its code is `expected` or, for
    // `expected` 2xx, any 2xx.
    bool ReadReply(int expected);
    bool command(const QByteArray& line, int expected);
    bool fail(MailError error, const QString& reply);

    platform::net::LineClient m_socket;
    std::chrono::milliseconds m_finalReplyTimeout = kFinalReplyTimeout;
    bool m_connected = false;
    int m_lastReplyCode = 0;
    QString m_lastReply;
    MailError m_lastError = MailError::None;
};
