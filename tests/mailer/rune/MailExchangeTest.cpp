#include "mailer/rune/MailExchange.h"

#include "mailer/rune/AddressList.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "sync/records/EmailPassword.h"
#include "tests/mailer/proto/support/MailServers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

using testing_support::DovecotServer;
using testing_support::SmtpSink;
namespace db = platform::db;
namespace settings = platform::settings;

namespace {

const QString kUser = QStringLiteral("kavri");
const QString kPassword = QStringLiteral("pa55 word!");

QList<QByteArray> Mailbox() {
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

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keeps what the run showed: the progress lines and the messages.
class RecordedProgress : public MailProgress {
public:
    void Begin(MailStep step, int count) override { lines << MailStatusText(step, 0, count); }
    void Advance(MailStep step, int done, int count) override {
        lines << MailStatusText(step, done, count);
    }
    void End(MailStep) override {}
    bool Cancelled() override { return false; }
    void Tell(const QString& text) override { messages << text; }
    QStringList lines;
    QStringList messages;
};

// A program folder with Profile.mdb and one user "Kim Lee" in folder 1,
// named by LastUser; the servers are given to the user's row.
class MailExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    void TearDown() override { settings::setRootFolder(QString()); }

    static QString Template(const QString& name) {
        return qEnvironmentVariable("KAVRI_TEST_DATA") + QLatin1Char('/') + name;
    }
    QString program() const { return m_dir.filePath(QStringLiteral("programs")); }
    QString file(const QString& name) const { return program() + QLatin1Char('/') + name; }
    db::Database current() const { return db::openDatabase(file(QStringLiteral("1/Current.mdb"))); }
    db::Database appDb() const { return db::openDatabase(file(QStringLiteral("1/AppDB.mdb"))); }

    void SetServers(quint16 pop3Port, quint16 smtpPort) {
        db::openDatabase(file(QStringLiteral("Profile.mdb")))
            .execute(QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd, "
                                    "EmailUserName, EmailPassword, EmailPOP3, EmailSMTP, "
                                    "EmailAddress) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {QStringLiteral("Kim Lee"), QStringLiteral("1\\"), QStringLiteral("Kim"),
                      QStringLiteral("Lee"), kUser, EncodeEmailPassword(kPassword),
                      QStringLiteral("127.0.0.1:%1").arg(pop3Port),
                      QStringLiteral("127.0.0.1:%1").arg(smtpPort),
                      QStringLiteral("kim@example.org")});
    }
    void SetDeleteOnServer() {
        current().execute(QStringLiteral("update EmailMessage set Secret = 1 where RecordID = ?"),
                          {qint32(0x80000003u)});
    }
    int Count(const QString& sql) const {
        db::Recordset row = current().openRecordset(db::RecordsetType::Snapshot, sql);
        return row.value(0).toInt();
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
    MailRunResult Run() { return RunMailExchange(program(), &progress); }

    QTemporaryDir m_dir;
    RecordedProgress progress;
};

class MailReceiveTest : public MailExchangeTest {
protected:
    void SetUp() override {
        MailExchangeTest::SetUp();
        QString why;
        ASSERT_TRUE(pop.start(&why)) << why.toStdString();
        SetServers(pop.port(), 1); // nothing listens on port 1: the empty outbox never connects
    }
    // A run that stored none of the three messages: each one failed, all
    // stay on the server, none is marked fetched or has a row.
    void ExpectNothingStored(const MailRunResult& result) {
        EXPECT_EQ(result.received, 0);
        EXPECT_EQ(result.receiveFailures, 3);
        EXPECT_EQ(result.ExitStatus(), 2);
        EXPECT_EQ(pop.messagesOnDisk(), 3);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from EMailMessageID")), 0);
        EXPECT_TRUE(InboxIds().isEmpty());
    }

    DovecotServer pop{kUser, kPassword, Mailbox()};
};

TEST_F(MailReceiveTest, TheInboxIsFetchedOnceIntoRowsAndFiles) {
    appDb().execute(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
                    {0x70000000, QStringLiteral("EmailMessage")});
    const MailRunResult first = Run();
    EXPECT_EQ(first.newMessages, 3);
    EXPECT_EQ(first.received, 3);
    EXPECT_EQ(first.ExitStatus(), 0);
    EXPECT_EQ(progress.lines.last(), QStringLiteral("Receive: 3/3"));
    const QList<qint32> ids = InboxIds();
    ASSERT_EQ(ids, (QList<qint32>{0x6fffffff, 0x6ffffffe, 0x6ffffffd}));
    const QString email = file(QStringLiteral("1/EMail/"));
    EXPECT_EQ(ReadFile(email + QStringLiteral("6fffffff.txt")), QByteArray("first"));
    EXPECT_EQ(ReadFile(email + QStringLiteral("6ffffffe.001")), QByteArray("JPEGDATA"));
    {
        db::Recordset row = current().openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral(
                "select Subject, Attachment, MessageID from EmailMessage where RecordID = ?"),
            {0x6ffffffe});
        EXPECT_EQ(row.value(0).toString(), QStringLiteral("picture"));
        // Two pairs of part file and display path; the picture travels as photo.jpg.
        const QStringList items = row.value(1).toString().split(QLatin1Char('*'));
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items[0], QStringLiteral("1\\EMail\\6ffffffe.000"));
        EXPECT_EQ(items[2], QStringLiteral("1\\EMail\\6ffffffe.001"));
        EXPECT_EQ(items[3], QStringLiteral("1\\Email\\photo.jpg"));
        EXPECT_FALSE(row.value(2).toString().isEmpty());
    }
    EXPECT_EQ(Count(QStringLiteral("select count(*) from EMailMessageID")), 3);
    EXPECT_EQ(pop.messagesOnDisk(), 3); // not deleted without the flag
    {
        db::Recordset next = appDb().openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral("select NewPC from ApplicationDB where DatabaseName = 'EmailMessage'"));
        EXPECT_EQ(next.value(0).toInt(), 0x6ffffffd);
    }

    const MailRunResult second = Run();
    EXPECT_EQ(second.newMessages, 0);
    EXPECT_EQ(InboxIds().size(), 3);
    EXPECT_EQ(progress.lines.last(), QStringLiteral("Receive: 0/0"));
}

TEST_F(MailReceiveTest, TheDeleteFlagEmptiesTheServerOfStoredMail) {
    SetDeleteOnServer();
    const MailRunResult result = Run();
    EXPECT_EQ(result.received, 3);
    EXPECT_EQ(pop.messagesOnDisk(), 0);
}

// A list the run cannot read is a run that did not finish: a script sees
// status 2 and the reason, not a run that found no mail.
TEST_F(MailReceiveTest, AnUnreadableFetchedMailListEndsWithStatusTwo) {
    current().execute(QStringLiteral("drop table EMailMessageID"));

    const MailRunResult result = Run();
    EXPECT_EQ(result.received, 0);
    EXPECT_TRUE(result.receiveStopped);
    EXPECT_EQ(result.ExitStatus(), 2);
    EXPECT_EQ(pop.messagesOnDisk(), 3);
    ASSERT_FALSE(progress.messages.isEmpty());
    EXPECT_TRUE(progress.messages.first().startsWith(
        QStringLiteral("The fetched-mail list cannot be read: ")))
        << progress.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MailReceiveTest, AnUnwritableFolderLeavesEverythingOnTheServer) {
    SetDeleteOnServer();
    // A file where the mail folder should be: no one, root included, writes into it.
    ASSERT_TRUE(QDir(file(QStringLiteral("1/EMail"))).removeRecursively());
    QFile blocker(file(QStringLiteral("1/EMail")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ExpectNothingStored(Run());
    ASSERT_FALSE(progress.messages.isEmpty());
    EXPECT_TRUE(progress.messages.first().contains(QStringLiteral("EMail")))
        << progress.messages.first().toStdString();
    EXPECT_TRUE(progress.messages.first().contains(QStringLiteral("cannot be written")));
}

// The messages' files reach the disk together before their rows: when one
// of them cannot (a full disk shows itself there), no message of the group
// gets a row or its UID, no file of theirs is left, nothing is deleted on
// the server, and the next run with room fetches them all.
TEST_F(MailReceiveTest, AFullDiskBeforeTheRowsLeavesTheMailForTheNextRun) {
    SetDeleteOnServer();
    const QString email = file(QStringLiteral("1/EMail/"));
    {
        platform::files::ScopedWriteFault full(
            [](const QString& path) { return path.endsWith(QStringLiteral(".001")) ? ENOSPC : 0; });
        ExpectNothingStored(Run());
    }
    EXPECT_EQ(QDir(email).entryList(QDir::Files | QDir::Hidden), QStringList());
    ASSERT_EQ(progress.messages.size(), 1) << progress.messages.join(u'\n').toStdString();
    EXPECT_TRUE(progress.messages.first().contains(QStringLiteral("disk full")))
        << progress.messages.first().toStdString();

    const MailRunResult again = Run();
    EXPECT_EQ(again.received, 3);
    EXPECT_EQ(again.ExitStatus(), 0);
    EXPECT_EQ(pop.messagesOnDisk(), 0);
    const QList<qint32> ids = InboxIds();
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ReadFile(email + QStringLiteral("%1.001").arg(ids[1], 8, 16, QLatin1Char('0'))),
              QByteArray("JPEGDATA"));
}

TEST_F(MailReceiveTest, WithoutTheBookkeepingRowIdsNeverCollide) {
    appDb().execute(
        QStringLiteral("delete from ApplicationDB where DatabaseName = 'EmailMessage'"));
    ASSERT_EQ(Run().received, 3);
    const QString email = file(QStringLiteral("1/EMail/"));
    const QByteArray firstBody = ReadFile(email + QStringLiteral("6fffffff.txt"));
    ASSERT_EQ(firstBody, QByteArray("first"));

    // The row gone again and the mail forgotten: the same mail comes again
    // and must take new ids, leaving the first run's files alone.
    appDb().execute(
        QStringLiteral("delete from ApplicationDB where DatabaseName = 'EmailMessage'"));
    current().execute(QStringLiteral("delete from EMailMessageID"));
    current().execute(QStringLiteral("delete from EmailMessage where RecordID = ?"), {0x6fffffff});
    ASSERT_EQ(Run().received, 3);
    EXPECT_EQ(ReadFile(email + QStringLiteral("6fffffff.txt")), firstBody);
    QList<qint32> ids = InboxIds();
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(QSet<qint32>(ids.begin(), ids.end()).size(), 5);
    EXPECT_FALSE(ids.contains(0x6fffffff)); // its body file still holds the first run's text
}

// More mail than one group of files and rows: one run takes it all, group
// after group, each message with its own id, row, UID and body.
TEST_F(MailExchangeTest, AMailboxOfSeveralGroupsArrivesInOneRun) {
    constexpr int kMessages = 205;
    QList<QByteArray> box;
    for (int i = 0; i < kMessages; ++i)
        box << QStringLiteral("From: a%1@example.org\r\nSubject: n%1\r\n\r\nbody %1\r\n")
                   .arg(i)
                   .toUtf8();
    DovecotServer many{kUser, kPassword, box};
    QString why;
    ASSERT_TRUE(many.start(&why)) << why.toStdString();
    SetServers(many.port(), 1);
    appDb().execute(QStringLiteral("update ApplicationDB set NewPC = ? where DatabaseName = ?"),
                    {0x70000000, QStringLiteral("EmailMessage")});

    const MailRunResult result = Run();
    EXPECT_EQ(result.newMessages, kMessages);
    EXPECT_EQ(result.received, kMessages);
    EXPECT_EQ(result.ExitStatus(), 0);
    EXPECT_EQ(progress.lines.last(), QStringLiteral("Receive: %1/%1").arg(kMessages));
    const QList<qint32> ids = InboxIds();
    ASSERT_EQ(ids.size(), kMessages);
    EXPECT_EQ(ids.first(), 0x6fffffff);
    EXPECT_EQ(ids.last(), 0x70000000 - kMessages);
    EXPECT_EQ(Count(QStringLiteral("select count(distinct MessageID) from EMailMessageID")),
              kMessages);
    const QString email = file(QStringLiteral("1/EMail/"));
    for (int i : {0, 99, 100, 199, 200, kMessages - 1})
        EXPECT_EQ(
            ReadFile(email + QStringLiteral("%1.txt").arg(0x6fffffff - i, 8, 16, QLatin1Char('0'))),
            QStringLiteral("body %1").arg(i).toUtf8())
            << i;
    EXPECT_EQ(Run().newMessages, 0);
}

TEST_F(MailExchangeTest, NoLastUserRunsNothing) {
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("LastUser"), QString());
    const MailRunResult result = Run();
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.ExitStatus(), 1);
}

class MailSendTest : public MailExchangeTest {
protected:
    void SetUp() override {
        MailExchangeTest::SetUp();
        QString why;
        ASSERT_TRUE(pop.start(&why)) << why.toStdString();
        ASSERT_TRUE(smtp.start(&why)) << why.toStdString();
        SetServers(pop.port(), smtp.port());
        appDb().execute(QStringLiteral("update ApplicationDB set EmailNewPCSent = 7 "
                                       "where DatabaseName = 'EmailMessage'"));
    }
    void AddOutbox(qint32 id, const QString& to, const QString& subject, const QString& body) {
        current().execute(
            QStringLiteral("insert into EmailMessage (RecordID, Category, TimeIndex, "
                           "MailTo, Subject, Body) values (?, 2, 1, ?, ?, ?)"),
            {id, to, subject, QStringLiteral("%1.txt").arg(id, 8, 16, QLatin1Char('0'))});
        QFile f(file(QStringLiteral("1/EMail/%1.txt").arg(id, 8, 16, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
    }
    int CategoryOf(qint32 id) const {
        db::Recordset row = current().openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral("select Category from EmailMessage where RecordID = ?"), {id});
        return row.value(0).toInt();
    }
    DovecotServer pop{kUser, kPassword, {}};
    SmtpSink smtp;
};

TEST_F(MailSendTest, ARefusedMessageStaysAndTheNextMovesToSent) {
    AddOutbox(0x7ffffff0, QStringLiteral("refused@example.org"), QStringLiteral("one"),
              QStringLiteral("first"));
    AddOutbox(0x7fffffef, QStringLiteral("a@example.org, \"Lee, B\" <b@example.org>"),
              QStringLiteral("two"), QStringLiteral("second"));
    const MailRunResult result = Run();
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.sendFailures, 1);
    EXPECT_EQ(result.ExitStatus(), 2);
    EXPECT_EQ(progress.lines.last(), QStringLiteral("Send: 2/2"));
    EXPECT_EQ(CategoryOf(0x7ffffff0), 2);
    EXPECT_EQ(CategoryOf(0x7fffffef), 3);
    db::Recordset row = current().openRecordset(
        db::RecordsetType::Snapshot,
        QStringLiteral("select TimeIndex from EmailMessage where RecordID = ?"), {0x7fffffef});
    EXPECT_EQ(row.value(0).toInt(), 8);
    const QList<SmtpSink::Received> got = smtp.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].receivers,
              (QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org")}));
    EXPECT_TRUE(got[0].data.contains("second"));
}

TEST_F(MailSendTest, AMessageWhoseMoveFailedIsNotSentAgain) {
    AddOutbox(0x7ffffff0, QStringLiteral("a@example.org"), QStringLiteral("one"),
              QStringLiteral("first"));
    // The move to Sent is refused once.
    current().execute(
        QStringLiteral("create trigger NoSent before update on EmailMessage "
                       "when new.Category = 3 begin select raise(abort, 'refused'); end"));
    MailRunResult result = Run();
    EXPECT_TRUE(result.sendStopped);
    EXPECT_EQ(smtp.received().size(), 1);
    EXPECT_EQ(CategoryOf(0x7ffffff0), 2);

    current().execute(QStringLiteral("drop trigger NoSent"));
    result = Run();
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(smtp.received().size(), 1); // moved, not sent twice
    EXPECT_EQ(CategoryOf(0x7ffffff0), 3);
}

TEST_F(MailSendTest, TheProgramPrintsItsProgressAndExitsWithTheRunsStatus) {
    AddOutbox(0x7ffffff0, QStringLiteral("refused@example.org"), QStringLiteral("one"),
              QStringLiteral("first"));
    QProcess mailrune;
    mailrune.setWorkingDirectory(program());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("DISPLAY"));
    mailrune.setProcessEnvironment(environment);
    mailrune.start(QStringLiteral(KAVRI_MAILRUNE), {QStringLiteral("/S")});
    ASSERT_TRUE(mailrune.waitForFinished(120000));
    const QStringList lines = QString::fromUtf8(mailrune.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Receive: 0/0"), QStringLiteral("Send: 0/1"),
                                  QStringLiteral("Send: 1/1"),
                                  QStringLiteral("New: 0, received: 0, sent: 0")}))
        << mailrune.readAllStandardError().toStdString();
    EXPECT_EQ(mailrune.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mailrune.exitCode(), 2); // the refused message waits for a later run
}

TEST(AddressListTest, SplitsOnCommasOutsideAnglesAndQuotes) {
    struct Case {
        QString list;
        QStringList expected; // "name|address"
    } cases[] = {
        {QStringLiteral("a@x, B <b@y>"), {QStringLiteral("|a@x"), QStringLiteral("B|b@y")}},
        {QStringLiteral("\"Lee, Kim\" <k@y>,c@z"),
         {QStringLiteral("Lee, Kim|k@y"), QStringLiteral("|c@z")}},
        {QStringLiteral("<odd,one@y>"), {QStringLiteral("|odd,one@y")}},
        {QStringLiteral(""), {}},
        {QStringLiteral(" , ,"), {}},
    };
    for (const Case& c : cases) {
        QStringList got;
        for (const MailAddress& a : SplitAddressList(c.list))
            got << a.name + QLatin1Char('|') + a.address;
        EXPECT_EQ(got, c.expected) << c.list.toStdString();
    }
}

} // namespace
