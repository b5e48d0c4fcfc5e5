// What real mail brings to the send step: names with commas that came in a
// received message and go back out in a reply, text in other charsets, a
// receiver the server refuses, attachments named by full path, files that
// cannot be read, and a server given as an IPv6 address. Every message goes
// whole or not at all; what does not go is named with its reason.

#include "mailer/rune/MailExchange.h"
#include "platform/files/Files.h"
#include "sync/records/MailStore.h"
#include "tests/mailer/proto/support/MailServers.h"
#include "tests/mailer/rune/MailRunFixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::DovecotServer;
using testing_support::SmtpSink;

namespace mailtest {
namespace {

// A received mail from a sender whose name holds a comma, in Latin-1.
const QByteArray kFromDoe = "From: \"Doe, John\" <john@example.org>\r\nTo: kim@example.org\r\n"
                            "Subject: =?iso-8859-1?q?Caf=E9?=\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=iso-8859-1\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n\r\n"
                            "Caf\xe9 at noon?\r\n";

QJsonObject ReadBack(const SmtpSink::Received& message) {
    QString why;
    const QJsonObject read = testing_support::ParseWithPython(message.data, &why);
    EXPECT_FALSE(read.isEmpty()) << why.toStdString();
    return read;
}

class MailRealSendTest : public MailExchangeTest {
protected:
    void SetUp() override {
        MailExchangeTest::SetUp();
        StartServers(pop, smtp);
    }
    QString Subject(qint32 id) const {
        return Value(QStringLiteral("select Subject from EmailMessage where RecordID = ?"), {id})
            .toString();
    }
    DovecotServer pop{kUser, kPassword, {kFromDoe}};
    SmtpSink smtp;
};

// The sender's name keeps its quotes in the stored list, so the reply
// written from it goes to one receiver under that name; the Latin-1 text
// is UTF-8 on the PC and goes out as what was written.
TEST_F(MailRealSendTest, ANameWithACommaRepliedToFromTheOutboxReachesOneReceiver) {
    ASSERT_EQ(Run().received, 1);
    const QList<qint32> inbox = InboxIds();
    ASSERT_EQ(inbox.size(), 1);
    const QString from =
        Value(QStringLiteral("select MailFrom from EmailMessage where RecordID = ?"), {inbox[0]})
            .toString();
    EXPECT_EQ(from, QStringLiteral("\"Doe, John\" <john@example.org>"));
    EXPECT_EQ(Subject(inbox[0]), QStringLiteral("Caf\u00e9"));
    const QByteArray body = ReadFile(email(IdName(inbox[0], "txt")));
    EXPECT_EQ(body, QStringLiteral("Caf\u00e9 at noon?").toUtf8());

    AddOutbox(0x7ffffff0, from, QStringLiteral("Re: ") + Subject(inbox[0]),
              QStringLiteral("Yes.\r\n> ") + QString::fromUtf8(body));
    const MailRunResult result = Run();
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
    const QList<SmtpSink::Received> got = smtp.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].receivers, QStringList{QStringLiteral("john@example.org")});
    const QJsonObject read = ReadBack(got[0]);
    EXPECT_EQ(read.value(QStringLiteral("to_addresses")).toArray(),
              QJsonArray(
                  {QJsonArray({QStringLiteral("Doe, John"), QStringLiteral("john@example.org")})}));
    EXPECT_EQ(read.value(QStringLiteral("subject")).toString(), QStringLiteral("Re: Caf\u00e9"));
    EXPECT_EQ(read.value(QStringLiteral("body")).toString(),
              QStringLiteral("Yes.\n> Caf\u00e9 at noon?\n"));
    EXPECT_FALSE(read.value(QStringLiteral("message_id")).toString().isEmpty());
}

// A body file written before body files were UTF-8 throughout is read as
// Windows-1252: every character arrives, none as a replacement character.
TEST_F(MailRealSendTest, AnOlderBodyFileInWindows1252GoesOutAsWritten) {
    AddOutbox(0x7ffffff0, QStringLiteral("a@example.org"), QStringLiteral("old"), QString());
    ASSERT_TRUE(platform::files::writeFile(email(IdName(0x7ffffff0, "txt")),
                                           QByteArray("Gr\xfc\xdf"
                                                      "e \x80 5\r\n\x93ok\x94")));
    ASSERT_EQ(Run().sent, 1);
    const QList<SmtpSink::Received> got = smtp.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(ReadBack(got[0]).value(QStringLiteral("body")).toString(),
              QStringLiteral("Gr\u00fc\u00dfe \u20ac 5\n\u201cok\u201d\n"));
}

// A message goes whole or not at all: a body or an attachment that cannot
// be read, or a file outside the program folder, keeps the message in the
// outbox with a line that names the message, the file and why. An
// attachment named by its full path inside the program folder (the form
// the mailbox has always stored) travels like one stored relative to it.
TEST_F(MailRealSendTest, AMessageGoesWholeOrItsLineSaysWhyNot) {
    const QByteArray picture("\x00\x01\xff\xfe picture", 12);
    ASSERT_TRUE(platform::files::writeFile(email(QStringLiteral("6fffffff.001")), picture));
    ASSERT_TRUE(platform::files::writeFile(m_dir.filePath(QStringLiteral("outside.bin")), "x"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(m_dir.filePath(QStringLiteral("outside.bin"))).constData(),
                  QFile::encodeName(email(QStringLiteral("link.001"))).constData()),
        0);
    ASSERT_TRUE(QDir(email()).mkdir(IdName(0x7fffffe0, "txt")) ||
                QDir(email()).exists(IdName(0x7fffffe0, "txt")));
    const QString full = program() + QStringLiteral("/1\\EMail\\6fffffff.001");
    struct Case {
        qint32 id;
        const char* subject;
        QString attachment;
        const char* reason; // empty: delivered whole
    };
    const Case cases[] = {
        {0x7ffffff0, "full path", full + QStringLiteral("*1\\Email\\picture.bin"), ""},
        {0x7fffffef, "relative path",
         QStringLiteral("1\\EMail\\6fffffff.001*1\\Email\\picture.bin"), ""},
        {0x7fffffee, "outside by full path",
         m_dir.filePath(QStringLiteral("outside.bin")) + QStringLiteral("*x\\outside.bin"),
         "cannot be sent: it lies outside the program folder"},
        {0x7fffffed, "outside by a relative path", QStringLiteral("..\\outside.bin*x\\outside.bin"),
         "cannot be sent: it lies outside the program folder"},
        {0x7fffffec, "outside through a link", QStringLiteral("1\\EMail\\link.001*x\\link.001"),
         "cannot be sent: it lies outside the program folder"},
        {0x7fffffeb, "missing attachment", QStringLiteral("1\\EMail\\6fffffff.009*x\\gone.doc"),
         "cannot be sent: no such file"},
    };
    for (const Case& c : cases)
        AddOutbox(c.id, QStringLiteral("Bob <bob@example.org>"), QString::fromLatin1(c.subject),
                  QStringLiteral("text of ") + QString::fromLatin1(c.subject), c.attachment);
    AddOutbox(0x7fffffe1, QStringLiteral("bob@example.org"), QStringLiteral("missing body"),
              QString());
    ASSERT_TRUE(platform::files::removeFile(email(IdName(0x7fffffe1, "txt"))));
    current().execute(
        QStringLiteral("insert into EmailMessage (RecordID, Category, MailTo, Subject, Body) "
                       "values (?, 2, ?, ?, ?)"),
        {0x7fffffe0, QStringLiteral("bob@example.org"), QStringLiteral("folder body"),
         IdName(0x7fffffe0, "txt")});

    const MailRunResult result = Run();
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(result.refused, 6);
    EXPECT_EQ(result.ExitStatus(), 3);
    const QList<SmtpSink::Received> got = smtp.received();
    ASSERT_EQ(got.size(), 2);
    for (const SmtpSink::Received& message : got) {
        const QJsonArray attachments =
            ReadBack(message).value(QStringLiteral("attachments")).toArray();
        ASSERT_EQ(attachments.size(), 1);
        EXPECT_EQ(attachments[0][QStringLiteral("filename")].toString(),
                  QStringLiteral("picture.bin"));
        EXPECT_EQ(
            QByteArray::fromBase64(attachments[0][QStringLiteral("data")].toString().toLatin1()),
            picture);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        const QString subject = QString::fromLatin1(c.subject);
        if (!*c.reason) {
            EXPECT_EQ(CategoryOf(c.id), 3);
            continue;
        }
        EXPECT_EQ(CategoryOf(c.id), 2);
        const QStringList lines = result.notSent.filter(QLatin1Char('"') + subject + '"');
        ASSERT_EQ(lines.size(), 1) << result.notSent.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Not sent: to bob@example.org, \"") +
                                        subject + QStringLiteral("\": the attachment ")))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.reason))) << lines[0].toStdString();
        EXPECT_TRUE(
            lines[0].endsWith(QStringLiteral("It stays in the outbox until it is changed.")));
    }
    const QStringList missing = result.notSent.filter(QStringLiteral("\"missing body\""));
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(missing[0].contains(QStringLiteral("the body file ")) &&
                missing[0].contains(QStringLiteral("no such file")))
        << missing[0].toStdString();
    const QStringList folder = result.notSent.filter(QStringLiteral("\"folder body\""));
    ASSERT_EQ(folder.size(), 1);
    EXPECT_TRUE(folder[0].contains(QStringLiteral("a folder, not a file")))
        << folder[0].toStdString();
}

// A body file is checked as an attachment is, as it is read: one that is a
// link leading out of the program folder keeps its message in the outbox,
// said, and nothing of what it leads to reaches the server; one that leads
// to another file inside goes as an attachment would. A named pipe or a
// device in a file's place is refused without waiting on it.
TEST_F(MailRealSendTest, ABodyOrAttachmentLeadingOutsideOrNoPlainFileIsNotSent) {
    const QByteArray secret = "outside secret";
    ASSERT_TRUE(platform::files::writeFile(m_dir.filePath(QStringLiteral("outside.txt")), secret));
    ASSERT_TRUE(platform::files::writeFile(email(QStringLiteral("other.txt")), "inside text"));
    auto link = [](const QString& target, const QString& at) {
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
            << at.toStdString();
    };
    auto fifo = [](const QString& at) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0) << at.toStdString();
    };
    struct Case {
        qint32 id;
        const char* subject;
        std::function<void(const QString& body)> plant; // puts something at the body file
        QString attachment;
        const char* reason; // empty: delivered
    };
    const Case cases[] = {
        {0x7ffffff0, "body linked outside",
         [&](const QString& body) { link(m_dir.filePath(QStringLiteral("outside.txt")), body); },
         QString(), "it lies outside the program folder"},
        {0x7fffffef, "body linked outside by a relative link",
         [&](const QString& body) { link(QStringLiteral("../../../outside.txt"), body); },
         QString(), "it lies outside the program folder"},
        {0x7fffffee, "body linked inside",
         [&](const QString& body) { link(QStringLiteral("other.txt"), body); }, QString(), ""},
        {0x7fffffed, "body a named pipe", [&](const QString& body) { fifo(body); }, QString(),
         "not a plain file"},
        {0x7fffffec, "body a device",
         [&](const QString& body) { link(QStringLiteral("/dev/zero"), body); }, QString(),
         "not a plain file"},
        {0x7fffffeb, "attachment a named pipe",
         [&](const QString&) { fifo(email(QStringLiteral("pipe.001"))); },
         QStringLiteral("1\\EMail\\pipe.001*x\\pipe.doc"), "not a plain file"},
    };
    for (const Case& c : cases) {
        AddOutbox(c.id, QStringLiteral("bob@example.org"), QString::fromLatin1(c.subject),
                  QStringLiteral("own body"), c.attachment);
        if (c.attachment.isEmpty()) {
            ASSERT_TRUE(QFile::remove(email(IdName(c.id, "txt"))));
        }
        c.plant(email(IdName(c.id, "txt")));
    }

    const MailRunResult result = Run();
    const QList<SmtpSink::Received> got = smtp.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(ReadBack(got[0]).value(QStringLiteral("body")).toString(),
              QStringLiteral("inside text\n"));
    for (const SmtpSink::Received& message : got)
        EXPECT_FALSE(message.data.contains(secret));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        if (!*c.reason) {
            EXPECT_EQ(CategoryOf(c.id), 3);
            continue;
        }
        EXPECT_EQ(CategoryOf(c.id), 2);
        const QStringList lines =
            result.notSent.filter(QLatin1Char('"') + QString::fromLatin1(c.subject) + '"');
        ASSERT_EQ(lines.size(), 1) << result.notSent.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.reason))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(c.attachment.isEmpty()
                                          ? QDir::toNativeSeparators(email(IdName(c.id, "txt")))
                                          : QStringLiteral("pipe.001")))
            << lines[0].toStdString();
    }
    EXPECT_EQ(result.refused, 5);
    EXPECT_EQ(ReadFile(m_dir.filePath(QStringLiteral("outside.txt"))), secret);
}

// The outbox goes out in the order it was written, the oldest first,
// whatever the ids.
TEST_F(MailRealSendTest, TheOutboxGoesInTheOrderItWasWritten) {
    const qint32 ids[] = {0x7ffffff0, 0x7ffffff5, 0x7ffffff2};
    for (const qint32 id : ids)
        AddOutbox(id, QStringLiteral("a@example.org"), IdName(id, "subject"), QStringLiteral("x"));
    ASSERT_EQ(Run().sent, 3);
    QStringList subjects;
    for (const SmtpSink::Received& message : smtp.received())
        subjects << ReadBack(message).value(QStringLiteral("subject")).toString();
    EXPECT_EQ(subjects, (QStringList{IdName(ids[0], "subject"), IdName(ids[1], "subject"),
                                     IdName(ids[2], "subject")}));
}

// The record of messages sent but not moved to Sent names only messages
// still in the outbox: an id that left it (moved or deleted by a session)
// is forgotten, so a new message that takes the id later is sent.
TEST_F(MailRealSendTest, TheRecordOfSentMailForgetsWhatLeftTheOutbox) {
    ASSERT_TRUE(platform::files::writeFile(email(QStringLiteral("mailrune-sent.txt")),
                                           QByteArray::number(0x7ffffff0) + '\n'));
    ASSERT_EQ(Run().sent, 0);
    EXPECT_EQ(platform::files::kindOf(email(QStringLiteral("mailrune-sent.txt"))),
              platform::files::Kind::Missing);

    AddOutbox(0x7ffffff0, QStringLiteral("a@example.org"), QStringLiteral("new"),
              QStringLiteral("x"));
    EXPECT_EQ(Run().sent, 1);
    EXPECT_EQ(smtp.received().size(), 1);
}

TEST(MailServerAddressTest, HostsPortsAndIpv6Literals) {
    struct Case {
        const char* text;
        const char* host;
        quint16 port;
    } cases[] = {
        {"mail.example.org", "mail.example.org", 25},
        {"mail.example.org:2525", "mail.example.org", 2525},
        {"127.0.0.1:1025", "127.0.0.1", 1025},
        {"[::1]:2525", "::1", 2525},
        {"[::1]", "::1", 25},
        {"::1", "::1", 25},
        {"fe80::1:25", "fe80::1:25", 25},
        {"mail.example.org:0", "mail.example.org:0", 25},
        {"mail.example.org:99999", "mail.example.org:99999", 25},
    };
    for (const Case& c : cases) {
        const MailServerAddress server = SplitServerAddress(QString::fromLatin1(c.text), 25);
        EXPECT_EQ(server.host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(server.port, c.port) << c.text;
    }
}

// A server given as an IPv6 literal with its port is reached.
TEST_F(MailExchangeTest, AnIpv6ServerIsReached) {
    SmtpSink smtp6(QStringLiteral("::1"));
    QString why;
    if (!smtp6.start(&why))
        GTEST_SKIP() << "no IPv6 loopback here: " << why.toStdString();
    DovecotServer pop{kUser, kPassword, {}};
    ASSERT_TRUE(pop.start(&why)) << why.toStdString();
    SetServerTexts(QStringLiteral("127.0.0.1:%1").arg(pop.port()),
                   QStringLiteral("[::1]:%1").arg(smtp6.port()));
    AddOutbox(0x7ffffff0, QStringLiteral("a@example.org"), QStringLiteral("six"),
              QStringLiteral("x"));
    const MailRunResult result = Run();
    EXPECT_EQ(result.sent, 1) << progress.messages.join(u'\n').toStdString();
    EXPECT_EQ(smtp6.received().size(), 1);
}

// The run a person meets: a mailbox holding a "Last, First" sender and a
// Latin-1 message, an outbox holding a message to a receiver the server
// refuses, one with an attachment named by its full path and one with a
// file outside the program folder. "Mailrune /S" stores the mail, delivers
// what can go whole, names every message that did not go with its reason,
// and its exit status says a message waits for the person.
TEST_F(MailRealSendTest, MailruneTakesRealMailThroughAndSaysWhatDidNotGo) {
    const QByteArray report("report bytes\r\n.\r\n", 17);
    ASSERT_TRUE(platform::files::writeFile(email(QStringLiteral("6fffffff.001")), report));
    ASSERT_TRUE(platform::files::writeFile(m_dir.filePath(QStringLiteral("secret.txt")), "no"));
    AddOutbox(0x7ffffff0, QStringLiteral("Refused <refused@example.org>"),
              QStringLiteral("To nobody"), QStringLiteral("lost"));
    AddOutbox(0x7fffffef, QStringLiteral("\"Lee, Ann\" <ann@example.org>, bob@example.org"),
              QStringLiteral("The report"), QStringLiteral("Here it is."),
              program() + QStringLiteral("/1\\EMail\\6fffffff.001*1\\Email\\report.doc"));
    AddOutbox(0x7fffffee, QStringLiteral("carl@example.org"), QStringLiteral("The secret"),
              QStringLiteral("See attached."),
              m_dir.filePath(QStringLiteral("secret.txt")) + QStringLiteral("*x\\secret.txt"));

    QProcess mailrune;
    StartProgram(mailrune, {QStringLiteral("/S")});
    ASSERT_TRUE(mailrune.waitForFinished(120000));
    const QStringList lines = QString::fromUtf8(mailrune.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(mailrune.exitCode(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(
        lines,
        (QStringList{
            QStringLiteral("Receive: 0/1"), QStringLiteral("Receive: 1/1"),
            QStringLiteral("Send: 0/3"), QStringLiteral("Send: 1/3"), QStringLiteral("Send: 2/3"),
            QStringLiteral("Send: 3/3"),
            QStringLiteral("Not sent: to refused@example.org, \"To nobody\": 550 5.1.1 no such "
                           "mailbox. It stays in the outbox until it is changed."),
            QStringLiteral("Not sent: to carl@example.org, \"The secret\": the attachment %1 "
                           "cannot be sent: it lies outside the program folder. It stays in the "
                           "outbox until it is changed.")
                .arg(m_dir.filePath(QStringLiteral("secret.txt"))),
            QStringLiteral("New: 1, received: 1, sent: 1")}))
        << mailrune.readAllStandardError().toStdString();

    // The received mail, as the handheld will show it.
    const QList<qint32> inbox = InboxIds();
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(
        Value(QStringLiteral("select MailFrom from EmailMessage where RecordID = ?"), {inbox[0]})
            .toString(),
        QStringLiteral("\"Doe, John\" <john@example.org>"));
    EXPECT_EQ(ReadFile(email(IdName(inbox[0], "txt"))),
              QStringLiteral("Caf\u00e9 at noon?").toUtf8());
    // The one message that could go, whole.
    const QList<SmtpSink::Received> got = smtp.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].receivers,
              (QStringList{QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")}));
    const QJsonObject read = ReadBack(got[0]);
    EXPECT_EQ(read.value(QStringLiteral("body")).toString().trimmed(),
              QStringLiteral("Here it is."));
    const QJsonArray attachments = read.value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0][QStringLiteral("filename")].toString(), QStringLiteral("report.doc"));
    EXPECT_EQ(QByteArray::fromBase64(attachments[0][QStringLiteral("data")].toString().toLatin1()),
              report);
    EXPECT_EQ(CategoryOf(0x7ffffff0), 2);
    EXPECT_EQ(CategoryOf(0x7fffffef), 3);
    EXPECT_EQ(CategoryOf(0x7fffffee), 2);
}

} // namespace
} // namespace mailtest
