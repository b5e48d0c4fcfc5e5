#pragma once
// What the mail exchange's tests share: a temporary program folder with
// Profile.mdb and one user "Kim Lee" in folder 1 named by LastUser, whose mail
// settings name the servers a test starts (dovecot, aiosmtpd or a script),
// a trash of the test's own, and a progress that keeps what the run showed.

#include "mailer/rune/MailExchange.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "sync/records/EmailPassword.h"
#include "tests/mailer/proto/support/MailServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace mailtest {

namespace db = platform::db;
namespace settings = platform::settings;

inline const QString kUser = QStringLiteral("kavri");
inline const QString kPassword = QStringLiteral("pa55 word!");

inline QList<QByteArray> Mailbox() {
    return {
        "From: Ann Lee <ann@example.org>\r\nTo: bob@example.org\r\nSubject: plain\r\n\r\n"
        "first\r\n",
        "From: ann@example.org\r\nSubject: picture\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"xyz\"\r\n\r\n"
        "--xyz\r\nContent-Type: text/plain\r\n\r\nSee the picture.\r\n"
        "--xyz\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"photo.jpg\"\r\n\r\n" +
            QByteArray("JPEGDATA").toBase64() + "\r\n--xyz--\r\n",
        "From: carl@example.org\r\nSubject: third\r\n\r\nshort\r\n",
    };
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QString IdName(qint32 id, const char* extension) {
    return QStringLiteral("%1.%2").arg(quint32(id), 8, 16, QLatin1Char('0')).arg(extension);
}

// Keeps what the run showed: the progress lines and the messages. Asked
// before each message, it cancels once `cancelAfter` messages were handled.
class RecordedProgress : public MailProgress {
public:
    void Begin(MailStep step, int count) override { lines << MailStatusText(step, 0, count); }
    void Advance(MailStep step, int done, int count) override {
        lines << MailStatusText(step, done, count);
        ++advanced;
    }
    void End(MailStep) override {}
    void Waiting(const QString& why) override {
        if (!why.isEmpty())
            waits << why;
    }
    bool Cancelled() override { return cancelAfter >= 0 && advanced >= cancelAfter; }
    void Tell(const QString& text) override { messages << text; }
    QStringList lines;
    QStringList messages;
    QStringList waits;
    int cancelAfter = -1;
    int advanced = 0;
};

class MailExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A trash of the test's own, also for the programs it starts: the
        // tests beside it trash files of the same names, and a test counts
        // what it finds there.
        m_savedDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME")
                              ? std::optional<QByteArray>(qgetenv("XDG_DATA_HOME"))
                              : std::nullopt;
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        ASSERT_TRUE(m_dir.isValid());
        settings::setRootFolder(m_dir.filePath(QStringLiteral("config/kavri")));
        ASSERT_TRUE(QDir(program()).mkpath(QStringLiteral("1/EMail")));
        db::copyDatabaseFile(Template(QStringLiteral("profile.def")),
                             file(QStringLiteral("Profile.mdb")));
        db::copyDatabaseFile(Template(QStringLiteral("db.def")),
                             file(QStringLiteral("1/Current.mdb")));
        db::copyDatabaseFile(Template(QStringLiteral("AppDB.def")),
                             file(QStringLiteral("1/AppDB.mdb")));
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                         QStringLiteral("LastUser"), QStringLiteral("Kim Lee")));
        current().execute(QStringLiteral("delete from EmailMessage"));
        current().execute(QStringLiteral("insert into EmailMessage (RecordID, Category, Secret) "
                                         "values (?, 3, 0)"),
                          {qint32(0x80000003u)});
    }
    void TearDown() override {
        settings::setRootFolder(QString());
        if (m_savedDataHome)
            qputenv("XDG_DATA_HOME", *m_savedDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    static QString Template(const QString& name) {
        return qEnvironmentVariable("KAVRI_TEST_DATA") + QLatin1Char('/') + name;
    }
    QString program() const { return m_dir.filePath(QStringLiteral("programs")); }
    QString file(const QString& name) const { return program() + QLatin1Char('/') + name; }
    QString email(const QString& name = QString()) const {
        return file(QStringLiteral("1/EMail/") + name);
    }
    db::Database current() const { return db::openDatabase(file(QStringLiteral("1/Current.mdb"))); }
    db::Database appDb() const { return db::openDatabase(file(QStringLiteral("1/AppDB.mdb"))); }

    // The servers as the user's settings name them: "127.0.0.1:<port>"
    // unless given in full.
    void SetServers(quint16 pop3Port, quint16 smtpPort) {
        SetServerTexts(QStringLiteral("127.0.0.1:%1").arg(pop3Port),
                       QStringLiteral("127.0.0.1:%1").arg(smtpPort));
    }
    void SetServerTexts(const QString& pop3, const QString& smtp) {
        db::Database profile = db::openDatabase(file(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("delete from UserData"));
        profile.execute(QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd, "
                                       "EmailUserName, EmailPassword, EmailPOP3, EmailSMTP, "
                                       "EmailAddress) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {QStringLiteral("Kim Lee"), QStringLiteral("1\\"), QStringLiteral("Kim"),
                         QStringLiteral("Lee"), kUser, EncodeEmailPassword(kPassword), pop3, smtp,
                         QStringLiteral("kim@example.org")});
    }
    // Starts both servers and names them in the user's settings.
    void StartServers(testing_support::DovecotServer& pop, testing_support::SmtpSink& smtp) {
        QString why;
        ASSERT_TRUE(pop.start(&why)) << why.toStdString();
        ASSERT_TRUE(smtp.start(&why)) << why.toStdString();
        SetServers(pop.port(), smtp.port());
    }
    void SetDeleteOnServer() {
        current().execute(QStringLiteral("update EmailMessage set Secret = 1 where RecordID = ?"),
                          {qint32(0x80000003u)});
    }
    int Count(const QString& sql) const {
        db::Recordset row = current().openRecordset(db::RecordsetType::Snapshot, sql);
        return row.value(0).toInt();
    }
    QVariant Value(const QString& sql, const QVariantList& parameters = {}) const {
        db::Recordset row = current().openRecordset(db::RecordsetType::Snapshot, sql, parameters);
        return row.isEof() ? QVariant() : row.value(0);
    }
    qint32 NextId() const {
        db::Recordset next = appDb().openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral("select NewPC from ApplicationDB where DatabaseName = 'EmailMessage'"));
        return next.isEof() ? 0 : next.value(0).toInt();
    }
    QList<qint32> InboxIds() const {
        QList<qint32> ids;
        db::Recordset rows = current().openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral(
                "select RecordID from EmailMessage where Category = 1 order by RecordID desc"));
        for (; !rows.isEof(); rows.moveNext())
            ids << rows.value(0).toInt();
        return ids;
    }
    int CategoryOf(qint32 id) const {
        return Value(QStringLiteral("select Category from EmailMessage where RecordID = ?"), {id})
            .toInt();
    }
    // An outbox row and its body file, as the handheld's session leaves them.
    void AddOutbox(qint32 id, const QString& to, const QString& subject, const QString& body,
                   const QString& attachment = QString()) {
        current().execute(
            QStringLiteral("insert into EmailMessage (RecordID, Category, TimeIndex, "
                           "MailTo, Subject, Body, Attachment) values (?, 2, 1, ?, ?, ?, ?)"),
            {id, to, subject, IdName(id, "txt"), attachment});
        QFile f(email(IdName(id, "txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
    }
    MailRunResult Run() { return RunMailExchange(program(), &progress); }

    // The Mailrune program with `arguments` on the program folder, its
    // settings in the test's folder. Given a runtime folder, it runs as a
    // timer starts it: that runtime folder and no session bus.
    void StartProgram(QProcess& mailrune, const QStringList& arguments,
                      const QString& runtimeFolder = QString()) const {
        mailrune.setWorkingDirectory(program());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           m_dir.filePath(QStringLiteral("config")));
        environment.remove(QStringLiteral("DISPLAY"));
        if (!runtimeFolder.isEmpty()) {
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        }
        mailrune.setProcessEnvironment(environment);
        mailrune.start(QStringLiteral(KAVRI_MAILRUNE), arguments);
    }

    // What the trash holds under `name`; "<missing>" when nothing.
    static QByteArray Trashed(const QString& name) {
        return ReadFile(platform::files::trashFolder() + QStringLiteral("/files/") + name);
    }

    // Starts the Mailrune program with `arguments` and kills it once
    // `caught` holds: caught in the middle of what the test waits for. A
    // failure when it ended, or two minutes went by, before.
    ::testing::AssertionResult KillOnceCaught(const QStringList& arguments,
                                              const std::function<bool()>& caught) const {
        QProcess mailrune;
        StartProgram(mailrune, arguments);
        const QDeadlineTimer deadline(120000);
        while (!caught() && !deadline.hasExpired() && mailrune.state() != QProcess::NotRunning)
            QThread::msleep(20);
        if (!caught())
            return ::testing::AssertionFailure()
                   << "never caught: " << mailrune.readAllStandardOutput().toStdString();
        mailrune.kill();
        if (!mailrune.waitForFinished(60000))
            return ::testing::AssertionFailure() << "not ended by the kill";
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir m_dir;
    RecordedProgress progress;
    std::optional<QByteArray> m_savedDataHome;
};

// Both servers started, an empty mailbox, the Sent counter at 7.
class MailSendTest : public MailExchangeTest {
protected:
    void SetUp() override {
        MailExchangeTest::SetUp();
        StartServers(pop, smtp);
        appDb().execute(QStringLiteral("update ApplicationDB set EmailNewPCSent = 7 "
                                       "where DatabaseName = 'EmailMessage'"));
    }
    testing_support::DovecotServer pop{kUser, kPassword, {}};
    testing_support::SmtpSink smtp;
};

} // namespace mailtest
