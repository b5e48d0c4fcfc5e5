#include "mailer/proto/SmtpSession.h"

namespace {

// A reply holds at most this many lines; a server that sends more is not
// one we can talk to.
constexpr int kMaxReplyLines = 1000;

} // namespace

SmtpSession::SmtpSession(std::chrono::milliseconds idleTimeout) : m_socket(idleTimeout) {
}

SmtpSession::~SmtpSession() {
    Disconnect();
}

bool SmtpSession::Connect(const QString& host, quint16 port) {
    Disconnect();
    m_lastError = MailError::None;
    m_lastReply.clear();
    if (!m_socket.connectTo(host, port))
        return fail(MailErrorFromNet(m_socket.error()), m_socket.errorString());
    m_connected = true;
    if (ReadReply(220) && command("HELO " + LocalDomainName() + "\r\n", 250))
        return true;
    const MailError error = m_lastError;
    const QString reply = m_lastReply;
    Disconnect();
    m_lastError = error;
    m_lastReply = reply;
    return false;
}

bool SmtpSession::SendMail(const MailEnvelope& envelope, const QDateTime& date) {
    QList<MailAddress> receivers = envelope.to();
    receivers += envelope.cc();
    receivers += envelope.bcc();
    QList<MailAddress> everyone = receivers;
    everyone.append(envelope.sender);
    for (const MailAddress& address : everyone) {
        QString why = address.unsendableReason();
        if (!why.isEmpty()) {
            why[0] = why[0].toUpper();
            return fail(MailError::InvalidInput, why + QLatin1Char('.'));
        }
    }

    if (!command("MAIL FROM:<" + envelope.sender.address.toUtf8() + ">\r\n", 250))
        return false;
    for (const MailAddress& receiver : receivers)
        if (!command("RCPT TO:<" + receiver.address.toUtf8() + ">\r\n", 250))
            return false;
    if (!command("DATA\r\n", 354))
        return false;
    const QByteArray message =
        envelope.ComposeMessage(date.isValid() ? date : QDateTime::currentDateTime());
    if (!m_socket.send(DataStream(message)))
        return fail(MailErrorFromNet(m_socket.error()), m_socket.errorString());
    // A relay may take its time over the data before it answers (RFC 5321
    // 4.5.3.2 gives it 10 minutes); a client that gave up sooner would send
    // the message again at the next run, and its receivers would get it
    // twice.
    const std::chrono::milliseconds idle = m_socket.idleTimeout();
    m_socket.setIdleTimeout(m_finalReplyTimeout);
    const bool accepted = ReadReply(250);
    m_socket.setIdleTimeout(idle);
    if (!accepted) {
        if (m_lastError == MailError::Refused)
            m_lastError = MailError::BadCommand;
        return false;
    }
    return true;
}

void SmtpSession::Disconnect() {
    // After a time-out or a close ReadReply has closed the socket: no QUIT.
    if (m_connected && m_socket.isOpen())
        command("QUIT\r\n", 221);
    m_connected = false;
    m_socket.close();
}

QByteArray SmtpSession::DataStream(const QByteArray& message) {
    QByteArray data;
    data.reserve(message.size() + message.size() / 50 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            data.append("\r\n");
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            data.append('.');
        data.append(c);
        lineStart = false;
    }
    if (!lineStart)
        data.append("\r\n");
    data.append(".\r\n");
    return data;
}

bool SmtpSession::command(const QByteArray& line, int expected) {
    if (!m_connected || !m_socket.send(line))
        return fail(MailErrorFromNet(m_socket.error()), m_socket.errorString());
    if (ReadReply(expected))
        return true;
    if (m_lastError == MailError::Refused)
        m_lastError = MailError::BadCommand;
    return false;
}

bool SmtpSession::ReadReply(int expected) {
    QStringList lines;
    for (;;) {
        const std::optional<QByteArray> line = m_socket.readLine();
        if (!line) {
            const MailError error = MailErrorFromNet(m_socket.error());
            // A late reply would be read as the next command's.
            m_socket.close();
            return fail(error, m_socket.errorString());
        }
        lines.append(QString::fromUtf8(*line));
        const bool more = line->size() > 3 && line->at(3) == '-';
        if (!more)
            break;
        if (lines.size() >= kMaxReplyLines) {
            m_socket.close();
            return fail(MailError::ReplyTooLarge, MailErrorText(MailError::ReplyTooLarge));
        }
    }
    // The code is the last line's: every line of a reply carries the same.
    bool numeric = false;
    m_lastReplyCode = lines.last().left(3).toInt(&numeric);
    if (!numeric)
        m_lastReplyCode = 0;
    const bool matches =
        expected / 100 == 2 ? m_lastReplyCode / 100 == 2 : m_lastReplyCode == expected;
    if (!matches)
        return fail(MailError::Refused, lines.join(QLatin1Char('\n')));
    return true;
}

bool SmtpSession::fail(MailError error, const QString& reply) {
    m_lastError = error;
    m_lastReply = reply;
    return false;
}
