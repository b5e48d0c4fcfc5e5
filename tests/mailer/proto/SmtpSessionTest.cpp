/*
 * Runs SmtpSession over real local connections and checks both what the server gets and what the
 * session reports back. One test delivers a full message to an SmtpSink and has Python parse the
 * received data, so the format is judged by other code than the mailer's. The rest play fixed
 * dialogues through a ScriptedServer, where each step either waits for a command or sends a canned
 * reply. There the session is closed or has failed first, then waitUntilDone() lets the script
 * finish, and then mismatch() tells whether the commands came as scripted.
 */
#include "mailer/proto/SmtpSession.h"

#include "tests/mailer/proto/support/MailServers.h"
#include "tests/platform/net/ScriptedServer.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::ScriptedServer;
using testing_support::operator+;
using testing_support::SmtpSink;
using namespace std::chrono_literals;

namespace {

// The loopback address; the port comes from each server object, so no fixed port has to be free.
const QString kHost = QStringLiteral("127.0.0.1");
// Far above anything a loaded machine needs while a server is talking.
constexpr auto kGenerous = 60s;

// The sender address here is the one that the scripts and the sink expect in MAIL FROM. An empty
// list is allowed and gives an envelope without receivers, which the "no receiver" case relies on.
MailEnvelope envelopeTo(const QList<MailAddress>& to) {
    MailEnvelope envelope;
    envelope.sender = {QStringLiteral("Kavri User"), QStringLiteral("me@example.org")};
    envelope.subject = QStringLiteral("Test");
    for (const MailAddress& address : to)
        envelope.AddTo(address);
    envelope.SetBody(QStringLiteral("Hello"));
    return envelope;
}

TEST(SmtpSessionServerTest, WhatTheServerReceivedReadsBackAsSentWithoutTheBlindCopies) {
    SmtpSink server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();

    QTemporaryDir folder;
    // 7 is odd, so i * 7 modulo 256 runs through all 256 byte values before it repeats, and 1000
    // bytes cover them several times over.
    QByteArray picture;
    for (int i = 0; i < 1000; ++i)
        picture.append(char((i * 7) & 0xff));
    // Ends the picture with a NUL, a 0xff and a line holding a single dot. Sent unencoded, that
    // line would end the DATA phase in the middle of the attachment.
    picture.append('\0').append('\xff').append("\r\n.\r\n");
    const QString file = folder.filePath(QStringLiteral("6fffffff.001"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(picture);
    // Closing writes out what QFile still buffers; Load reads the file by its path and could
    // otherwise find it short.
    out.close();
    auto attachment = std::make_shared<MailAttachment>();
    // The file on disk and the stored name differ on purpose: the receiver must see "holiday
    // photo.jpg", without the folders before it and without the name 6fffffff.001.
    ASSERT_TRUE(attachment->Load(file, QStringLiteral("3\\Email\\holiday photo.jpg")));

    MailEnvelope envelope =
        envelopeTo({{QStringLiteral("Bob Example"), QStringLiteral("bob@example.org")},
                    {QString(), QStringLiteral("carl@example.org")}});
    envelope.AddCc({QStringLiteral("Dan"), QStringLiteral("dan@example.org")});
    envelope.AddBcc({QString(), QStringLiteral("eve@example.org")});
    // A subject with line ends would break out of its header line. Each CR LF pair has to arrive
    // as one blank, so this one reads back as "Hi . RSET".
    envelope.subject = QStringLiteral("Hi\r\n.\r\nRSET");
    // Covers non-ASCII letters, a line that is just a dot and a line that starts with one. SMTP
    // ends the data at a lone dot, so these lines must be protected on the way and come back
    // unchanged.
    const QString body =
        QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln\r\n.\r\n.leading dot\r\nend\r\n");
    envelope.SetBody(body);
    envelope.AddAttachment(attachment);

    SmtpSession session(kGenerous);
    ASSERT_TRUE(session.Connect(kHost, server.port())) << session.lastReply().toStdString();
    ASSERT_TRUE(session.SendMail(envelope)) << session.lastReply().toStdString();
    session.Disconnect();
    EXPECT_FALSE(session.isConnected());

    const QList<SmtpSink::Received> received = server.received();
    // More than one message here would mean that a dot line had ended the data early and the text
    // after it was taken for commands.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].mailFrom, QStringLiteral("me@example.org"));
    // The receivers come in the order To, Cc, Bcc. The blind copy has to be named in RCPT TO to be
    // delivered at all, while the checks below make sure it is missing from the message itself.
    EXPECT_EQ(received[0].receivers,
              QStringList({QStringLiteral("bob@example.org"), QStringLiteral("carl@example.org"),
                           QStringLiteral("dan@example.org"), QStringLiteral("eve@example.org")}));

    const QJsonObject read = testing_support::ParseWithPython(received[0].data, &why);
    ASSERT_FALSE(read.isEmpty()) << why.toStdString();
    // Header names are case-insensitive, hence the lower case before comparing.
    for (const QJsonValue& name : read.value(QStringLiteral("headers")).toArray())
        EXPECT_NE(name.toString().toLower(), QStringLiteral("bcc"));
    EXPECT_FALSE(received[0].data.contains("eve@example.org"));
    EXPECT_EQ(read.value(QStringLiteral("from")).toString(),
              QStringLiteral("Kavri User <me@example.org>"));
    EXPECT_EQ(read.value(QStringLiteral("to")).toString(),
              QStringLiteral("Bob Example <bob@example.org>, carl@example.org"));
    EXPECT_EQ(read.value(QStringLiteral("cc")).toString(), QStringLiteral("Dan <dan@example.org>"));
    EXPECT_EQ(read.value(QStringLiteral("subject")).toString(), QStringLiteral("Hi . RSET"));
    // Python hands the text back with bare LF line ends. The copy is needed because replace()
    // changes the string it is called on.
    EXPECT_EQ(read.value(QStringLiteral("body")).toString(), QString(body).replace("\r\n", "\n"));
    const QJsonArray attachments = read.value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0][QStringLiteral("filename")].toString(),
              QStringLiteral("holiday photo.jpg"));
    // The parser's result is JSON, which cannot carry raw bytes, so the attachment data travels in
    // it as base64.
    EXPECT_EQ(QByteArray::fromBase64(attachments[0][QStringLiteral("data")].toString().toLatin1()),
              picture);
}

// The server's side of a transaction up to the end of the data.
std::vector<ScriptedServer::Step> greeted(std::vector<ScriptedServer::Step> rest) {
    // These steps serve Connect, which reads the greeting and has its HELO answered before it
    // returns; rest therefore starts with whatever SendMail or Disconnect sends first.
    std::vector<ScriptedServer::Step> script = {ScriptedServer::send("220 fake ESMTP\r\n"),
                                                ScriptedServer::expect("HELO "),
                                                ScriptedServer::send("250 hello\r\n")};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}
const std::vector<ScriptedServer::Step> kQuit = {ScriptedServer::expect("QUIT"),
                                                 ScriptedServer::send("221 bye\r\n")};

// A dash after the code marks a reply line with more to follow, a blank marks the last one. The
// greeting stops inside its second line, so a session that took a piece or a first line for the
// whole reply would fall out of step with the script. The 251 to RCPT TO must count as accepted,
// like 250.
TEST(SmtpSessionScriptTest, AGreetingInPiecesAndMultiLineRepliesAreReadToTheirLastLine) {
    ScriptedServer server(
        std::vector{ScriptedServer::send("220-fake.example.org ESMTP\r\n220-more"),
                    ScriptedServer::pause(100), ScriptedServer::send(" text\r\n"),
                    ScriptedServer::pause(100), ScriptedServer::send("220 ready\r\n"),
                    ScriptedServer::expect("HELO "),
                    ScriptedServer::send("250-fake.example.org\r\n250 HELP\r\n"),
                    ScriptedServer::expect("MAIL FROM:<me@example.org>"),
                    ScriptedServer::send("250 ok\r\n"),
                    ScriptedServer::expect("RCPT TO:<far@example.net>"),
                    ScriptedServer::send("251 User not local; will forward\r\n"),
                    ScriptedServer::expect("DATA"), ScriptedServer::send("354 go ahead\r\n"),
                    ScriptedServer::readUntil("."), ScriptedServer::send("250 queued\r\n")} +
        kQuit);
    SmtpSession session(kGenerous);
    ASSERT_TRUE(session.Connect(kHost, server.port())) << session.lastReply().toStdString();
    EXPECT_TRUE(session.SendMail(envelopeTo({{QString(), QStringLiteral("far@example.net")}})))
        << session.lastReply().toStdString();
    // This is the reply to the end of the data. It is read before Disconnect, whose QUIT gets a
    // 221.
    EXPECT_EQ(session.lastReplyCode(), 250);
    session.Disconnect();
    server.waitUntilDone();
    EXPECT_EQ(server.mismatch(), QString());
}

TEST(SmtpSessionScriptTest, ARefusedTransactionFailsWithTheServersReply) {
    struct Case {
        const char* name;
        std::vector<ScriptedServer::Step> script;
        QList<MailAddress> to;
        // The code the script's refusal carries, and so the one the session must report.
        int code;
    };
    const MailAddress bob{QString(), QStringLiteral("bob@example.org")};
    const Case cases[] = {
        {"receiver refused",
         greeted({ScriptedServer::expect("MAIL FROM"), ScriptedServer::send("250 ok\r\n"),
                  ScriptedServer::expect("RCPT TO"),
                  ScriptedServer::send("550-No such user\r\n550 here\r\n")}) +
             kQuit,
         {bob},
         550},
        // No receiver at all: DATA comes right after MAIL FROM.
        {"no receiver",
         greeted({ScriptedServer::expect("MAIL FROM"), ScriptedServer::send("250 ok\r\n"),
                  ScriptedServer::expect("DATA"),
                  ScriptedServer::send("554 no valid recipients\r\n")}) +
             kQuit,
         {},
         554},
        {"data refused",
         greeted({ScriptedServer::expect("MAIL FROM"), ScriptedServer::send("250 ok\r\n"),
                  ScriptedServer::expect("RCPT TO"), ScriptedServer::send("250 ok\r\n"),
                  ScriptedServer::expect("DATA"), ScriptedServer::send("354 go\r\n"),
                  ScriptedServer::readUntil("."), ScriptedServer::send("552 too big\r\n")}) +
             kQuit,
         {bob},
         552},
        // For now only: a later try may go through.
        {"receiver busy",
         greeted({ScriptedServer::expect("MAIL FROM"), ScriptedServer::send("250 ok\r\n"),
                  ScriptedServer::expect("RCPT TO"),
                  ScriptedServer::send("451 4.3.0 try again later\r\n")}) +
             kQuit,
         {bob},
         451},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and session, so no reply or error is left over from the
        // case before.
        ScriptedServer server(c.script);
        SmtpSession session(kGenerous);
        ASSERT_TRUE(session.Connect(kHost, server.port()));
        EXPECT_FALSE(session.SendMail(envelopeTo(c.to)));
        EXPECT_EQ(session.lastError(), MailError::BadCommand);
        EXPECT_EQ(session.lastReplyCode(), c.code);
        // Integer division leaves the first digit: 550 / 100 is 5, a permanent failure, while 451
        // / 100 is 4, one worth another try.
        EXPECT_EQ(session.lastFailureIsPermanent(), c.code / 100 == 5);
        EXPECT_FALSE(session.lastReply().isEmpty());
        // The refusal leaves the connection open: every script still expects a QUIT, and expects
        // it right after the refusing reply, so a DATA sent after a refused receiver would show as
        // a mismatch.
        session.Disconnect();
        server.waitUntilDone();
        EXPECT_EQ(server.mismatch(), QString());
    }
}

// A relay that takes its time over the data is waited for (RFC 5321 gives
// it 10 minutes), not taken for silence: giving up would send the message
// again at the next run. Every other reply keeps the idle time-out (the
// silent HELO below).
TEST(SmtpSessionScriptTest, TheReplyToTheEndOfTheDataIsWaitedForLongerThanTheOthers) {
    ScriptedServer server(
        greeted({ScriptedServer::expect("MAIL FROM"), ScriptedServer::send("250 ok\r\n"),
                 ScriptedServer::expect("RCPT TO"), ScriptedServer::send("250 ok\r\n"),
                 ScriptedServer::expect("DATA"), ScriptedServer::send("354 go\r\n"),
                 ScriptedServer::readUntil("."), ScriptedServer::pause(8000),
                 ScriptedServer::send("250 queued at last\r\n")}) +
        kQuit);
    // The other replies come at once, well within the idle time-out, which
    // the pause before the last reply outlasts: a loaded machine (or a
    // sanitised build) still answers within seconds.
    SmtpSession session(4s);
    // The script pauses 8 s before its last reply, longer than the 4 s idle time-out and far less
    // than the 60 s set here. SendMail can thus succeed only if the end of the data has its own
    // time-out.
    session.setFinalReplyTimeout(kGenerous);
    ASSERT_TRUE(session.Connect(kHost, server.port()));
    EXPECT_TRUE(session.SendMail(envelopeTo({{QString(), QStringLiteral("bob@example.org")}})))
        << session.lastReply().toStdString();
    // The ten minutes are checked as a value, since the test itself waits with the shorter time
    // set above.
    EXPECT_EQ(SmtpSession::kFinalReplyTimeout, std::chrono::minutes(10));
    session.Disconnect();
    server.waitUntilDone();
    EXPECT_EQ(server.mismatch(), QString());
}

TEST(SmtpSessionScriptTest, AddressesThatCouldInjectCommandsAreRefusedBeforeAnyIsSent) {
    for (const QString& bad : {QStringLiteral("a@b.org>\r\nRCPT TO:<x@y.org"),
                               QStringLiteral("a@b.org\nDATA"), QStringLiteral("<a@b.org>")}) {
        ScriptedServer server(greeted(kQuit));
        SmtpSession session(kGenerous);
        ASSERT_TRUE(session.Connect(kHost, server.port()));
        // The good address comes first and the bad one last, as a blind copy. Checking each
        // address just before its own RCPT TO would already have sent MAIL FROM, which the script
        // does not expect.
        MailEnvelope envelope = envelopeTo({{QString(), QStringLiteral("ok@example.org")}});
        envelope.AddBcc({QString(), bad});
        EXPECT_FALSE(session.SendMail(envelope));
        EXPECT_EQ(session.lastError(), MailError::InvalidInput);
        session.Disconnect();
        server.waitUntilDone();
        EXPECT_EQ(server.mismatch(), QString());
        EXPECT_EQ(server.received().size(), 2); // HELO and QUIT only
    }
}

TEST(SmtpSessionScriptTest, ACutGreetingSilenceAndARefusedHeloFailTheConnection) {
    struct Case {
        const char* name;
        std::vector<ScriptedServer::Step> script;
        // 600 s where the server's own action must cause the failure, so that a time-out cannot
        // pass for it; 300 ms where the time-out is the expected result.
        std::chrono::milliseconds timeout;
        MailError error;
    };
    const Case cases[] = {
        {"cut mid-line",
         {ScriptedServer::send("220 fake ES"), ScriptedServer::close()},
         600s,
         MailError::Closed},
        {"silence",
         {ScriptedServer::send("220 fake\r\n"), ScriptedServer::expect("HELO ")},
         300ms,
         MailError::TimedOut},
        {"helo refused",
         std::vector{ScriptedServer::send("220 fake\r\n"), ScriptedServer::expect("HELO "),
                     ScriptedServer::send("501 bad name\r\n")} +
             kQuit,
         600s, MailError::BadCommand},
        {"not a greeting", std::vector{ScriptedServer::send("554 go away\r\n")} + kQuit, 600s,
         MailError::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        SmtpSession session(c.timeout);
        EXPECT_FALSE(session.Connect(kHost, server.port()));
        EXPECT_EQ(session.lastError(), c.error);
        EXPECT_FALSE(session.isConnected());
        // Disconnect is not called here and the session still exists at this point, so the QUIT
        // that two of the scripts expect has to come from the failing Connect itself.
        server.waitUntilDone();
        EXPECT_EQ(server.mismatch(), QString());
    }
}

} // namespace
