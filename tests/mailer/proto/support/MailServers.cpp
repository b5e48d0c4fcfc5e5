/*
 * Runs dovecot and a Python SMTP server as child processes for tests, and hands messages to a
 * Python parser. Each server object keeps its files in its own temporary folder, and that folder
 * is also the channel back: the query methods read what the server has written there, so they
 * reflect the state at the moment of the call. start() has to succeed before port() is of use.
 * Dovecot gets a port picked here and is polled until it greets, while the SMTP server reports its
 * own port on standard output.
 */
#include "tests/mailer/proto/support/MailServers.h"

#include "platform/net/LineClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Bounds on the servers' start and stop, generous for a loaded machine.
constexpr int kStartBoundMs = 60000;
constexpr int kStopBoundMs = 15000;

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning so that the server can bind the port itself. The result is 0
// when either call fails.
quint16 freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A server process that ends with the test process, however that ends.
std::unique_ptr<QProcess> childProcess() {
    auto process = std::make_unique<QProcess>();
    // This runs in the child between fork and exec, and the setting survives the exec, so the
    // server gets SIGTERM once the thread that started it ends.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return process;
}

// Does nothing for a server that was never started or has already ended, so the destructors call
// it unconditionally. With both waits used up it takes 30 seconds.
void stop(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    // A child that reads its standard input sees the end of it here, before SIGTERM arrives.
    // SIGKILL follows only if the first wait runs out.
    process->closeWriteChannel();
    process->terminate();
    if (!process->waitForFinished(kStopBoundMs)) {
        process->kill();
        process->waitForFinished(kStopBoundMs);
    }
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

DovecotServer::DovecotServer(QString user, QString password, const QList<QByteArray>& messages)
    : m_user(std::move(user)), m_password(std::move(password)), m_messages(messages) {
}

// Dovecot has to end in the destructor's body, because m_folder deletes the temporary folder
// afterwards, when the members go.
DovecotServer::~DovecotServer() {
    stop(m_process.get());
}

bool DovecotServer::start(QString* why) {
    const QString root = m_folder.path();
    // dovecot refuses uid 0 as the mail user: as root the mailbox belongs to
    // "nobody", otherwise to us, with dovecot's own processes run as us too.
    const bool asRoot = ::geteuid() == 0;
    const uid_t uid = asRoot ? 65534 : ::getuid();
    const gid_t gid = asRoot ? 65534 : ::getgid();
    const QString home = root + QStringLiteral("/home");
    const QString maildir = home + QStringLiteral("/Maildir");
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub));
    // The time in the file name rises by one per message to keep the mailbox in list order:
    // message 0 becomes 1700000000.M0P1.kavri and message 2 becomes 1700000002.M2P1.kavri.
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        writeFile(maildir + QStringLiteral("/new/%1.M%2P1.kavri").arg(1700000000 + i).arg(i),
                  m_messages[i]);
    // A QTemporaryDir is open to its owner only. With mode 755 the mail user, who is "nobody" when
    // the test runs as root, can pass through it to reach the mailbox.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther);
    std::error_code error;
    // The iterator below yields only what lies under home, so home itself is changed first.
    // Without root the ids are our own and ownership stays as it is.
    [[maybe_unused]] const int owned = ::chown(home.toLocal8Bit().constData(), uid, gid);
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(home.toStdString(), error))
        [[maybe_unused]] const int changed = ::chown(entry.path().c_str(), uid, gid);

    m_port = freeLoopbackPort();
    const QString passwordFile = root + QStringLiteral("/passwd");
    // One line serves both passdb and userdb, so it holds the password as well as the ids and the
    // home folder. User u with password p and ids 1000 gives u:{PLAIN}p:1000:1000::<root>/home::
    writeFile(passwordFile, QStringLiteral("%1:{PLAIN}%2:%3:%4::%5::\n")
                                .arg(m_user, m_password)
                                .arg(uid)
                                .arg(gid)
                                .arg(home)
                                .toUtf8());
    // Stays empty for root, which leaves dovecot's default users in force.
    QString ownUsers;
    if (!asRoot) {
        const passwd* me = ::getpwuid(::getuid());
        const group* myGroup = ::getgrgid(::getgid());
        const QString name = QString::fromLocal8Bit(me ? me->pw_name : "");
        ownUsers = QStringLiteral("default_login_user = %1\ndefault_internal_user = %1\n"
                                  "default_internal_group = %2\n")
                       .arg(name, QString::fromLocal8Bit(myGroup ? myGroup->gr_name : ""));
    }
    QDir().mkpath(root + QStringLiteral("/run"));
    QDir().mkpath(root + QStringLiteral("/state"));
    const QString config = root + QStringLiteral("/dovecot.conf");
    // The ~ in mail_location is the home folder from the passwd line. QString::arg takes the %08
    // in pop3_uidl_format for a place marker numbered 8. It survives because the lowest numbers
    // are filled first and exactly four values are given, so a fifth arg() would overwrite it.
    writeFile(config, QStringLiteral("base_dir = %1/run\n"
                                     "state_dir = %1/state\n"
                                     "log_path = %1/dovecot.log\n"
                                     "protocols = pop3\n"
                                     "listen = 127.0.0.1\n"
                                     "ssl = no\n"
                                     "disable_plaintext_auth = no\n"
                                     "auth_mechanisms = plain\n"
                                     "mail_location = maildir:~/Maildir\n"
                                     "pop3_uidl_format = %08Xu%08Xv\n"
                                     "%2"
                                     "passdb {\n  driver = passwd-file\n  args = %3\n}\n"
                                     "userdb {\n  driver = passwd-file\n  args = %3\n}\n"
                                     // No chroot: a user that is not root may not.
                                     "service anvil {\n  chroot =\n}\n"
                                     "service pop3-login {\n  chroot =\n"
                                     "  inet_listener pop3 {\n"
                                     "    address = 127.0.0.1\n    port = %4\n  }\n}\n")
                          .arg(root, ownUsers, passwordFile)
                          .arg(m_port)
                          .toUtf8());

    m_process = childProcess();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps dovecot in the foreground, so m_process is the server itself and stop() signals the
    // right process.
    m_process->start(QStringLiteral("/usr/sbin/dovecot"),
                     {QStringLiteral("-F"), QStringLiteral("-c"), config});
    if (!m_process->waitForStarted(kStartBoundMs)) {
        *why = QStringLiteral("dovecot did not start: ") + m_process->errorString();
        return false;
    }
    // Ready once it greets; until then each try waits on the process.
    const QDeadlineTimer deadline(kStartBoundMs);
    while (!deadline.hasExpired()) {
        platform::net::LineClient probe(std::chrono::seconds(10));
        if (probe.connectTo(QStringLiteral("127.0.0.1"), m_port)) {
            const std::optional<QByteArray> greeting = probe.readLine();
            if (greeting && greeting->startsWith("+OK"))
                return true;
        }
        // Also the pause between tries, up to 100 ms. A dovecot that rejects its configuration is
        // reported here at once instead of after the full bound.
        if (m_process->waitForFinished(100)) {
            *why = QStringLiteral("dovecot ended: ") +
                   QString::fromLocal8Bit(m_process->readAll()) + log();
            return false;
        }
    }
    *why = QStringLiteral("dovecot did not greet: ") + log();
    return false;
}

// Dovecot moves a message from new to cur once a session has opened the mailbox, so only the sum
// of both is independent of earlier sessions.
int DovecotServer::messagesOnDisk() const {
    const QString maildir = m_folder.path() + QStringLiteral("/home/Maildir/");
    return int(QDir(maildir + QStringLiteral("cur")).entryList(QDir::Files).size() +
               QDir(maildir + QStringLiteral("new")).entryList(QDir::Files).size());
}

// Empty while there is no log file, as when dovecot ends before opening it.
QString DovecotServer::log() const {
    QFile file(m_folder.path() + QStringLiteral("/dovecot.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

SmtpSink::SmtpSink(QString host) : m_host(std::move(host)) {
}

SmtpSink::~SmtpSink() {
    stop(m_process.get());
}

bool SmtpSink::start(QString* why) {
    m_process = childProcess();
    m_process->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(KAVRI_SMTP_SINK), m_folder.path(), m_host});
    if (!m_process->waitForStarted(kStartBoundMs)) {
        *why = QStringLiteral("python3 did not start: ") + m_process->errorString();
        return false;
    }
    // Output may arrive in pieces, so this waits until a whole line is there. It also stops when
    // the process ends or one wait runs out, and the line is then empty or incomplete and fails
    // the check below.
    while (!m_process->canReadLine() && m_process->waitForReadyRead(kStartBoundMs)) {
    }
    const QByteArray line = m_process->readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        // Gives a failing script a second to end, so that its whole error output is in the reason.
        m_process->waitForFinished(1000);
        *why = QStringLiteral("the SMTP server did not start: ") +
               QString::fromLocal8Bit(line + m_process->readAllStandardError());
        return false;
    }
    // "PORT 40125" gives 40125. Text that is not a number gives 0, which counts as a failed start.
    m_port = quint16(line.mid(5).toUInt());
    return m_port != 0;
}

// Message n is the pair n.eml and n.json, counted from 1, and the first n lacking either file ends
// the list. With pairs 1, 2 and 4 present, two messages are returned.
QList<SmtpSink::Received> SmtpSink::received() const {
    QList<Received> messages;
    for (int n = 1;; ++n) {
        QFile data(m_folder.path() + QStringLiteral("/%1.eml").arg(n));
        QFile envelope(m_folder.path() + QStringLiteral("/%1.json").arg(n));
        if (!data.open(QIODevice::ReadOnly) || !envelope.open(QIODevice::ReadOnly))
            return messages;
        const QJsonObject json = QJsonDocument::fromJson(envelope.readAll()).object();
        Received message{data.readAll(), json.value(QStringLiteral("mail_from")).toString(), {}};
        for (const QJsonValue& receiver : json.value(QStringLiteral("rcpt_tos")).toArray())
            message.receivers.append(receiver.toString());
        messages.append(message);
    }
}

// The file holds one receiver per line. No file yet means that none was offered.
QStringList SmtpSink::offered() const {
    QFile file(m_folder.path() + QStringLiteral("/offered.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QJsonObject ParseWithPython(const QByteArray& message, QString* why) {
    QTemporaryFile file;
    // Python opens the file by its name, so the bytes must have left Qt's buffer before it starts.
    // The file is removed on return, after Python has ended.
    if (!file.open() || file.write(message) != message.size() || !file.flush()) {
        *why = QStringLiteral("cannot write the message to a file");
        return {};
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KAVRI_PARSE_MAIL), file.fileName()});
    // QProcess collects both output channels while it waits, so a long result cannot block the
    // script. Output that is not a JSON object ends up as an empty object.
    if (!python.waitForFinished(kStartBoundMs) || python.exitCode() != 0) {
        *why = QString::fromLocal8Bit(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace testing_support
