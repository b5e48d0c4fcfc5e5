#pragma once
// The real mail servers of the mailer's tests, each started by the test in a
// temporary folder of its own on a free loopback port and stopped when the
// object goes (also when the test fails, and with the test process should it
// die): Debian's dovecot as the POP3 server, aiosmtpd as the SMTP server.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace testing_support {

class DovecotServer {
public:
    // A mailbox for `user` with `password` holding `messages` in this order.
    DovecotServer(QString user, QString password, const QList<QByteArray>& messages);
    ~DovecotServer();

    // Starts dovecot and waits (bounded) for its greeting; false with the
    // reason in `why`.
    bool start(QString* why);
    quint16 port() const { return m_port; }
    // Messages still in the mailbox's folder (DELE and QUIT remove them).
    int messagesOnDisk() const;
    QString log() const;

private:
    QTemporaryDir m_folder;
    QString m_user;
    QString m_password;
    QList<QByteArray> m_messages;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

class SmtpSink {
public:
    // Listens on `host` (an IPv4 or IPv6 loopback address).
    explicit SmtpSink(QString host = QStringLiteral("127.0.0.1"));
    ~SmtpSink();

    bool start(QString* why);
    quint16 port() const { return m_port; }
    // The messages received so far, in order: data as received and envelope.
    struct Received {
        QByteArray data;
        QString mailFrom;
        QStringList receivers;
    };
    QList<Received> received() const;
    // Every receiver offered at RCPT TO so far, taken or refused, in order.
    QStringList offered() const;

private:
    QTemporaryDir m_folder;
    QString m_host;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

// What Python's email package reads from `message` (see parse_mail.py); an
// empty object, with the reason in `why`, when it could not be run.
QJsonObject ParseWithPython(const QByteArray& message, QString* why);

} // namespace testing_support
