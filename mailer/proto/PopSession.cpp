/*
 * Speaks POP3 over a line socket: logs in, lists, fetches and deletes messages. Commands go out
 * through sendCommand, the first line of a reply comes in through readStatus, and longer replies
 * through readLines. Replies arrive in the order of the commands, so one that RequestAhead left
 * unread must be taken in before another command goes out. Sizes and UIDs are loaded once, kept
 * until Disconnect and found at the message number minus one. A failure leaves its kind and text
 * in m_lastError and m_lastReply.
 */
#include "mailer/proto/PopSession.h"

#include <algorithm>

namespace {

bool beginsWithOk(const QByteArray& line, bool anyCase) {
    const QByteArray head = line.left(3);
    return anyCase ? head.toUpper() == "+OK" : head == "+OK";
}

// The words of a line, split at blanks and tabs.
QList<QByteArray> wordsOf(const QByteArray& line) {
    QList<QByteArray> words;
    for (const QByteArray& word : line.simplified().split(' '))
        if (!word.isEmpty())
            words.append(word);
    return words;
}

} // namespace

PopSession::PopSession(std::chrono::milliseconds idleTimeout) : m_socket(idleTimeout) {
    m_socket.setMaxLineLength(m_replyCap);
}

PopSession::~PopSession() {
    Disconnect();
}

void PopSession::setReplyCap(qsizetype bytes) {
    m_replyCap = bytes;
    m_socket.setMaxLineLength(bytes);
}

bool PopSession::Connect(const QString& host, const QString& userName, const QString& password,
                         quint16 port) {
    // An old session ends first. Its QUIT may fail and leave an error, so the outcome is reset
    // only afterwards.
    Disconnect();
    m_lastError = MailError::None;
    m_lastReply.clear();
    const QByteArray user = userName.toUtf8();
    const QByteArray secret = password.toUtf8();
    // Checked before connecting: a line break in either value would end the USER or PASS line
    // early, and the rest would reach the server as a command of its own.
    for (const QByteArray& value : {user, secret})
        if (value.size() > kMaxLoginLength || value.contains('\r') || value.contains('\n') ||
            value.contains('\0'))
            return fail(MailError::InvalidInput,
                        QStringLiteral("The user name or the password is longer than %1 "
                                       "characters or holds a line break.")
                            .arg(kMaxLoginLength));
    if (!m_socket.connectTo(host, port))
        return failTransport();
    // Set before the login is done, because sendCommand refuses to send without it and Disconnect
    // needs it to say QUIT.
    m_connected = true;
    // The first status is the server's greeting, which comes unasked; each later step runs only if
    // the one before succeeded.
    if (readStatus() && sendCommand("USER " + user + "\r\n") && readStatus() &&
        sendCommand("PASS " + secret + "\r\n") && readStatus())
        return true;
    // Disconnect sends QUIT, which can fail and overwrite the reason the login failed, so that is
    // kept and put back.
    const MailError error = m_lastError;
    const QString reply = m_lastReply;
    Disconnect();
    m_lastError = error;
    m_lastReply = reply;
    return false;
}

// POP3 servers remove deleted messages only after QUIT, so a dropped connection leaves them in
// place. The result is true only when QUIT was answered with +OK.
bool PopSession::Disconnect() {
    bool answered = false;
    // After a time-out or a close the connection is gone (failTransport): no QUIT.
    if (m_connected && m_socket.isOpen())
        answered = sendCommand("QUIT\r\n") && readStatus();
    m_connected = false;
    m_ahead.reset();
    forgetListings();
    m_socket.close();
    return answered;
}

void PopSession::forgetListings() {
    m_countKnown = m_sizesLoaded = m_uidsLoaded = false;
    m_messageCount = 0;
    m_sizes.clear();
    m_uids.clear();
}

bool PopSession::Noop() {
    return sendCommand("NOOP\r\n") && readStatus();
}

bool PopSession::Statistics(int& count, qint64& size) {
    if (!sendCommand("STAT\r\n") || !readStatus(OkCase::Upper))
        return false;
    const QList<QByteArray> words = wordsOf(m_lastStatus);
    bool countOk = false;
    bool sizeOk = false;
    // "+OK 3 1200" gives count 3 and size 1200. The caller's variables and m_messageCount change
    // only when both numbers have been read.
    const int readCount = words.size() >= 3 ? words[1].toInt(&countOk) : 0;
    const qint64 readSize = words.size() >= 3 ? words[2].toLongLong(&sizeOk) : 0;
    if (!countOk || !sizeOk || readCount < 0)
        return fail(MailError::Refused, QString::fromUtf8(m_lastStatus));
    count = m_messageCount = readCount;
    size = readSize;
    m_countKnown = true;
    return true;
}

std::optional<QList<QByteArray>> PopSession::readListing(const QByteArray& command) {
    int count = 0;
    qint64 size = 0;
    if (!m_countKnown && !Statistics(count, size))
        return std::nullopt;
    if (!sendCommand(command) || !readStatus())
        return std::nullopt;
    const std::optional<QList<QByteArray>> lines = readMultiLine();
    if (!lines)
        return std::nullopt;
    // Each line is "<number> <value>"; the values come in message order.
    QList<QByteArray> values;
    for (const QByteArray& line : *lines) {
        const QList<QByteArray> words = wordsOf(line);
        if (words.size() >= 2)
            values.append(words[1]);
    }
    return values;
}

bool PopSession::loadSizes() {
    if (m_sizesLoaded)
        return true;
    const std::optional<QList<QByteArray>> values = readListing("LIST\r\n");
    if (!values)
        return false;
    m_sizes.clear();
    for (const QByteArray& value : *values)
        m_sizes.push_back(value.toUInt());
    m_sizesLoaded = true;
    return true;
}

bool PopSession::loadUids() {
    if (m_uidsLoaded)
        return true;
    const std::optional<QList<QByteArray>> values = readListing("UIDL\r\n");
    if (!values)
        return false;
    m_uids.clear();
    for (const QByteArray& value : *values)
        m_uids.append(QString::fromLatin1(value));
    m_uidsLoaded = true;
    return true;
}

bool PopSession::GetMessageSize(int number, quint32& size) {
    if (!loadSizes())
        return false;
    if (number < 1 || size_t(number) > m_sizes.size())
        return fail(MailError::Refused, QStringLiteral("No message %1 on the server.").arg(number));
    size = m_sizes[size_t(number - 1)];
    return true;
}

bool PopSession::GetMessageUid(int number, QString& uid) {
    if (!loadUids())
        return false;
    if (number < 1 || number > m_uids.size())
        return fail(MailError::Refused, QStringLiteral("No message %1 on the server.").arg(number));
    uid = m_uids[number - 1];
    return true;
}

std::optional<QStringList> PopSession::ListUids() {
    if (!loadUids())
        return std::nullopt;
    return m_uids;
}

std::optional<QByteArray> PopSession::Retrieve(int number) {
    // The RETR for this message is already out. The entry is taken out first, so its reply is
    // handed over once and a second Retrieve asks the server again.
    if (m_ahead && m_ahead->number == number) {
        Ahead ahead = std::move(*m_ahead);
        m_ahead.reset();
        if (!ahead.read)
            return readMessage(number);
        // This failure happened while another command was about to go, so its error becomes the
        // last one only now.
        if (!ahead.text)
            fail(ahead.error, ahead.reply);
        return std::move(ahead.text);
    }
    quint32 size = 0;
    if (!GetMessageSize(number, size))
        return std::nullopt;
    if (!sendCommand("RETR " + QByteArray::number(number) + "\r\n"))
        return std::nullopt;
    return readMessage(number);
}

// Sends RETR without reading the reply, so the server can deliver while the caller works on. It
// returns no result: if no request goes out, Retrieve takes its ordinary way.
void PopSession::RequestAhead(int number) {
    quint32 size = 0;
    // A reply still on the line waits for its own Retrieve; one read early
    // and never asked for is let go.
    if ((m_ahead && !m_ahead->read) || !GetMessageSize(number, size) ||
        !sendCommand("RETR " + QByteArray::number(number) + "\r\n"))
        return;
    m_ahead.emplace();
    m_ahead->number = number;
}

std::optional<QByteArray> PopSession::readMessage(int number) {
    if (!readStatus())
        return std::nullopt;
    const qsizetype size = number >= 1 && size_t(number) <= m_sizes.size()
                               ? qsizetype(m_sizes[size_t(number - 1)])
                               : 0;
    // The text is built as the lines come: a message is large. The size the
    // server listed is only believed up to the cap on a reply.
    QByteArray text;
    text.reserve(std::min(size, m_replyCap) + 2);
    bool first = true;
    const bool read = readLines([&text, &first](QByteArray& line) {
        // CR LF goes between lines, not after the last: lines "a" and "b" give "a\r\nb".
        if (!first)
            text += "\r\n";
        first = false;
        text += line;
    });
    if (!read)
        return std::nullopt;
    return text;
}

// Clears the line for the next command, which would otherwise take the unread reply to RETR for
// its own answer. The message then waits in m_ahead until Retrieve hands it over, or RequestAhead
// or Disconnect drops it.
void PopSession::settleAhead() {
    if (!m_ahead || m_ahead->read)
        return;
    // The command about to go keeps the outcome of its own; the message's
    // goes to its Retrieve.
    const MailError error = m_lastError;
    const QString reply = m_lastReply;
    // Stays set even if the read below fails: Retrieve must then hand on that failure instead of
    // reading the reply again.
    m_ahead->read = true;
    m_ahead->text = readMessage(m_ahead->number);
    m_ahead->error = m_lastError;
    m_ahead->reply = m_lastReply;
    m_lastError = error;
    m_lastReply = reply;
}

bool PopSession::Delete(int number) {
    // LIST leaves out messages marked as deleted. Loaded before DELE, the sizes still have message
    // n at index n - 1.
    loadSizes();
    return sendCommand("DELE " + QByteArray::number(number) + "\r\n") && readStatus();
}

bool PopSession::sendCommand(const QByteArray& line) {
    settleAhead();
    if (!m_connected)
        return fail(MailError::NotConnected, MailErrorText(MailError::NotConnected));
    return m_socket.send(line) || failTransport();
}

bool PopSession::readStatus(OkCase okCase) {
    const std::optional<QByteArray> line = m_socket.readLine();
    if (!line)
        return failTransport();
    m_lastStatus = *line;
    if (!beginsWithOk(*line, okCase == OkCase::Any))
        return fail(MailError::Refused, QString::fromUtf8(*line));
    return true;
}

std::optional<QList<QByteArray>> PopSession::readMultiLine() {
    QList<QByteArray> lines;
    if (!readLines([&lines](QByteArray& line) { lines.append(std::move(line)); }))
        return std::nullopt;
    return lines;
}

bool PopSession::readLines(const std::function<void(QByteArray& line)>& take) {
    qsizetype total = 0;
    for (;;) {
        std::optional<QByteArray> line = m_socket.readLine();
        if (!line) {
            failTransport();
            return false;
        }
        if (*line == ".")
            return true;
        // A line the server stuffed with a leading "." gets it back as sent.
        if (line->startsWith('.'))
            line->remove(0, 1);
        // The 2 stands for the line's CR LF, so that empty lines count towards the cap too.
        total += line->size() + 2;
        if (total > m_replyCap) {
            fail(MailError::ReplyTooLarge, MailErrorText(MailError::ReplyTooLarge));
            // The rest of the reply is still to come and would be read as the answer to the next
            // command.
            m_socket.close();
            return false;
        }
        take(*line);
    }
}

bool PopSession::failTransport() {
    // A reply that came too late would be read as the next command's: the
    // connection cannot be trusted any more.
    m_socket.close();
    return fail(MailErrorFromNet(m_socket.error()), m_socket.errorString());
}

// Returns false, so callers can record a failure and return in one statement. A later success does
// not clear the two fields; Connect does.
bool PopSession::fail(MailError error, const QString& reply) {
    m_lastError = error;
    m_lastReply = reply;
    return false;
}
