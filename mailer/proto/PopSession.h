#pragma once
// The client half of POP3 as the mail receive step speaks it: login with USER
// and PASS, NOOP, STAT, the message sizes (LIST) and unique ids (UIDL) read
// once per login when first asked for, RETR, DELE and QUIT. Everything blocks
// on the caller's thread; every wait ends after the idle time-out of silence
// or at once when the server closes.

#include "mailer/proto/MailError.h"
#include "platform/net/LineClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class PopSession {
public:
    static constexpr std::chrono::milliseconds kDefaultIdleTimeout{5000};
    // A user name or password longer than this does not fit a command line
    // (255 bytes with "PASS ", CR and LF).
    static constexpr qsizetype kMaxLoginLength = 248;
    // No reply (a message, a listing) is read past this size: a sanity cap
    // against a server that never ends its reply, far above any real mail.
    static constexpr qsizetype kDefaultReplyCap = qsizetype(256) << 20;

    explicit PopSession(std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout);
    // Sends QUIT when still connected.
    ~PopSession();
    PopSession(const PopSession&) = delete;
    PopSession& operator=(const PopSession&) = delete;

    void setReplyCap(qsizetype bytes);

    // Connects and logs in; true when the server accepted the password. On a
    // failure after the connection was made the session sends QUIT when the
    // server is still talking, and closes.
    bool Connect(const QString& host, const QString& userName, const QString& password,
                 quint16 port = 110);
    // QUIT; true when the server answered "+OK". Always closes.
    bool Disconnect();
    bool isConnected() const { return m_connected; }

    bool Noop();
    // STAT: the mailbox's message count and size in bytes.
    bool Statistics(int& count, qint64& size);
    // From the LIST and UIDL listings, read once per login; false for a
    // number the listing does not hold.
    bool GetMessageSize(int number, quint32& size);
    bool GetMessageUid(int number, QString& uid);
    // The whole UIDL listing (entry n-1 for message n): what the mailbox
    // really holds, whatever STAT said; nullopt when the server refused or
    // cut it.
    std::optional<QStringList> ListUids();
    // RETR: the message text as the sender wrote it (lines joined by CR LF,
    // the byte-stuffing of lines that begin with "." undone, no line end
    // after the last line).
    std::optional<QByteArray> Retrieve(int number);
    // Sends the RETR of `number` now; the Retrieve(number) that follows reads
    // its reply, so the server looks the message up and sends it while the
    // caller deals with the one before. A command sent in between first reads
    // that reply and keeps it (or its failure) for that Retrieve. Still one
    // request on the line at a time: any server takes it.
    void RequestAhead(int number);
    bool Delete(int number);

    // The server's reply to the last failed command, or our own sentence
    // when the failure was ours; never a command line we sent.
    QString GetLastReply() const { return m_lastReply; }
    MailError lastError() const { return m_lastError; }

private:
    enum class OkCase { Any, Upper };
    bool sendCommand(const QByteArray& line);
    // RETR's reply: the status line, then the text (GetMessageSize known).
    std::optional<QByteArray> readMessage(int number);
    // Reads the reply of a request ahead that is still on the line.
    void settleAhead();
    // Reads the status line; true for "+OK".
    bool readStatus(OkCase okCase = OkCase::Any);
    // After a "+OK" status: the lines up to the "." that ends the reply.
    std::optional<QList<QByteArray>> readMultiLine();
    // The lines of a multi-line reply, each given to `take` as it comes;
    // false when the connection failed or the reply passed the cap.
    bool readLines(const std::function<void(QByteArray& line)>& take);
    // The second word of each line of a LIST or UIDL listing, STAT first
    // when the count is not known yet.
    std::optional<QList<QByteArray>> readListing(const QByteArray& command);
    bool loadSizes();
    bool loadUids();
    bool failTransport();
    bool fail(MailError error, const QString& reply);
    void forgetListings();

    platform::net::LineClient m_socket;
    qsizetype m_replyCap = kDefaultReplyCap;
    bool m_connected = false;
    int m_messageCount = 0;
    bool m_countKnown = false;
    bool m_sizesLoaded = false;
    bool m_uidsLoaded = false;
    std::vector<quint32> m_sizes;
    QStringList m_uids;
    // A RETR sent ahead: its number, and once read early its text or why
    // it failed.
    struct Ahead {
        int number = 0;
        bool read = false;
        std::optional<QByteArray> text;
        MailError error = MailError::None;
        QString reply;
    };
    std::optional<Ahead> m_ahead;
    QByteArray m_lastStatus; // the last status line read
    QString m_lastReply;
    MailError m_lastError = MailError::None;
};
