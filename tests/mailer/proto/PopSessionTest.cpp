/*
 * Runs PopSession over real connections against two kinds of server. Dovecot, filled from
 * mailbox(), serves for fetching, unique ids, deletion and messages asked for ahead; a scripted
 * server plays exact replies, pauses and closes for the faults. A session goes through Connect,
 * its commands and Disconnect, and deletions reach the server's disk only with that last step.
 * After a failure the tests read the kind of error from lastError and its text from GetLastReply.
 * Retrieved mail is also passed to ReceivedMailParser, whose files are compared byte for byte.
 */
#include "mailer/proto/PopSession.h"

#include "mailer/proto/ReceivedMailParser.h"
#include "tests/mailer/proto/support/MailServers.h"
#include "tests/platform/net/ScriptedServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::DovecotServer;
using testing_support::ScriptedServer;
using testing_support::operator+;
using namespace std::chrono_literals;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kUser = QStringLiteral("kavri");
// The blank matters: a login that cut the password at its first space would fail.
const QString kPassword = QStringLiteral("pa55 word!");
// Far above anything a loaded machine needs while a server is talking.
constexpr auto kGenerous = 60s;

// The length is given because the data holds zero bytes, at which a plain C string would end.
const QByteArray kPicture("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\xff\x00\xff\xd9", 17);

// Both the server's content and the expected result, so the order counts: message n is entry n -
// 1. The first body has lines that begin with dots, the second mail has a text part and a binary
// part, the third has two copy receivers.
QList<QByteArray> mailbox() {
    return {
        "From: Ann Lee <ann@example.org>\r\nTo: bob@example.org\r\nSubject: dots\r\n\r\n"
        "first\r\n.\r\n..two\r\n",
        "From: ann@example.org\r\nSubject: picture\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"xyz\"\r\n\r\n"
        "--xyz\r\nContent-Type: text/plain\r\n\r\nSee the picture.\r\n"
        "--xyz\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"photo.jpg\"\r\n\r\n" +
            kPicture.toBase64() + "\r\n--xyz--\r\n",
        "From: carl@example.org\r\nCc: dan@example.org, eve@example.org\r\nSubject: third\r\n\r\n"
        "short\r\n",
    };
}

// A file that can't be opened yields a marker instead of an empty array, so a file written empty
// can be told from one never written.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// googletest builds a new fixture for each test, so every test starts its own server with all
// three messages, and a deletion in one can't disturb another.
class PopSessionServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(server.start(&why)) << why.toStdString();
    }
    bool login(PopSession& session) {
        return session.Connect(kHost, kUser, kPassword, server.port());
    }

    DovecotServer server{kUser, kPassword, mailbox()};
};

TEST_F(PopSessionServerTest, TheMailboxIsFetchedIntoExactFiles) {
    PopSession session(kGenerous);
    ASSERT_TRUE(login(session)) << session.GetLastReply().toStdString();
    ASSERT_TRUE(session.Noop());
    int count = 0;
    qint64 size = 0;
    ASSERT_TRUE(session.Statistics(count, size));
    EXPECT_EQ(count, 3);

    QTemporaryDir program;
    // Only the folder 3 is made here; the EMail folder inside it is left to the parser.
    ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("3")));
    const QString email = program.path() + QStringLiteral("/3/EMail/");
    ReceivedMailParser parser(program.path() + QStringLiteral("/3/"), QStringLiteral("3\\"));
    const QList<QByteArray> sent = mailbox();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        quint32 listed = 0;
        ASSERT_TRUE(session.GetMessageSize(n, listed));
        // The listed size counts the CR LF after the last line, which Retrieve leaves off, so it
        // is two more than the length of the text returned.
        EXPECT_EQ(listed, quint32(sent[n - 1].size()));
        const std::optional<QByteArray> text = session.Retrieve(n);
        ASSERT_TRUE(text) << session.GetLastReply().toStdString();
        // As written, byte-stuffing undone; no line end after the last line.
        EXPECT_EQ(*text, sent[n - 1].chopped(2));
        parser.setPartCounter(0);
        // The id becomes the file name in hexadecimal: 0x70000000 - 1 gives 6fffffff, the next two
        // 6ffffffe and 6ffffffd.
        ASSERT_EQ(parser.ParseReceivedMail(*text, 0x70000000u - quint32(n)), 0);
        if (n == 1) {
            EXPECT_EQ(parser.sender(), QStringLiteral("Ann Lee <ann@example.org>"));
            // A bare address gains angle brackets on parsing, as the copy receivers below do too.
            EXPECT_EQ(parser.receivers(), QStringLiteral("<bob@example.org>"));
        }
        if (n == 3) {
            EXPECT_EQ(parser.copyReceivers(),
                      QStringLiteral("<dan@example.org>, <eve@example.org>"));
        }
    }
    EXPECT_EQ(readFile(email + QStringLiteral("6fffffff.txt")), QByteArray("first\r\n.\r\n..two"));
    // A mail in parts still gets its .txt, but empty: its text part goes to .000 and the picture
    // to .001.
    EXPECT_EQ(readFile(email + QStringLiteral("6ffffffe.txt")), QByteArray());
    EXPECT_EQ(readFile(email + QStringLiteral("6ffffffe.000")), QByteArray("See the picture."));
    EXPECT_EQ(readFile(email + QStringLiteral("6ffffffe.001")), kPicture);
    EXPECT_EQ(readFile(email + QStringLiteral("6ffffffd.txt")), QByteArray("short"));
    EXPECT_EQ(parser.partNames(), QStringList()); // the third message has no parts
    EXPECT_TRUE(session.Disconnect());
    EXPECT_FALSE(session.isConnected());
}

TEST_F(PopSessionServerTest, UidsStayTheSameAcrossConnectionsAndDeleteRemoves) {
    QStringList first;
    {
        // The block ends this session before the next one logs in; only the list of uids outlives
        // it.
        PopSession session(kGenerous);
        ASSERT_TRUE(login(session));
        for (int n = 1; n <= 3; ++n) {
            QString uid;
            ASSERT_TRUE(session.GetMessageUid(n, uid));
            first.append(uid);
        }
        QString none;
        // Message numbers run from 1 to the count, so both 4 and 0 must fail, and the session must
        // survive that.
        EXPECT_FALSE(session.GetMessageUid(4, none));
        EXPECT_FALSE(session.Retrieve(0));
        EXPECT_EQ(first.size(), 3);
        // The return value is the number of entries removed. At 0 the list is unchanged and can
        // serve for the comparisons below.
        EXPECT_EQ(first.removeDuplicates(), 0);
    }
    {
        PopSession session(kGenerous);
        ASSERT_TRUE(login(session));
        for (int n = 1; n <= 3; ++n) {
            QString uid;
            ASSERT_TRUE(session.GetMessageUid(n, uid));
            EXPECT_EQ(uid, first[n - 1]);
        }
        EXPECT_TRUE(session.Delete(2));
        // POP3 only marks a message on DELE and removes it at QUIT, so the count on disk is right
        // only after this.
        EXPECT_TRUE(session.Disconnect());
    }
    EXPECT_EQ(server.messagesOnDisk(), 2);
    PopSession session(kGenerous);
    ASSERT_TRUE(login(session));
    int count = 0;
    qint64 size = 0;
    ASSERT_TRUE(session.Statistics(count, size));
    EXPECT_EQ(count, 2);
    QString uid;
    // The server numbers the remaining messages anew: the former third is now 2 but keeps its uid.
    // A uid therefore identifies a mail across sessions, a number doesn't.
    ASSERT_TRUE(session.GetMessageUid(2, uid));
    EXPECT_EQ(uid, first[2]);
}

// A message asked for ahead arrives whole at its Retrieve, whatever command
// went in between; a refusal stays that message's, not the command's.
TEST_F(PopSessionServerTest, AMessageAskedForAheadComesWholeWhateverIsSentInBetween) {
    const QList<QByteArray> sent = mailbox();
    PopSession session(kGenerous);
    ASSERT_TRUE(login(session));

    session.RequestAhead(1);
    EXPECT_EQ(session.Retrieve(1), sent[0].chopped(2));
    session.RequestAhead(2);
    // The reply to the earlier request comes first on the connection, so the session has to read
    // all of message 2 and keep it before it can read the answer to this command.
    EXPECT_TRUE(session.Delete(3)) << session.GetLastReply().toStdString();
    EXPECT_EQ(session.Retrieve(2), sent[1].chopped(2)) << session.GetLastReply().toStdString();

    session.RequestAhead(3); // deleted above: the server refuses it
    EXPECT_TRUE(session.Noop()) << session.GetLastReply().toStdString();
    // The refusal kept back for message 3 comes out here, as a failed Retrieve with the server's
    // own -ERR text.
    EXPECT_FALSE(session.Retrieve(3));
    EXPECT_TRUE(session.GetLastReply().startsWith(QStringLiteral("-ERR")))
        << session.GetLastReply().toStdString();

    // Asked for ahead and never taken: a different message and QUIT still
    // read their own replies.
    session.RequestAhead(1);
    EXPECT_EQ(session.Retrieve(2), sent[1].chopped(2));
    session.RequestAhead(2);
    EXPECT_TRUE(session.Disconnect());
    // Message 3 is gone, which shows that QUIT was carried out although the reply for message 2
    // was still waiting to be read.
    EXPECT_EQ(server.messagesOnDisk(), 2);
}

TEST_F(PopSessionServerTest, AWrongPasswordFailsTheLoginAndIsNeverRepeated) {
    const QString wrong = QStringLiteral("not-the-password-123");
    PopSession session(kGenerous);
    EXPECT_FALSE(session.Connect(kHost, kUser, wrong, server.port()));
    EXPECT_EQ(session.lastError(), MailError::Refused);
    EXPECT_TRUE(session.GetLastReply().startsWith(QStringLiteral("-ERR")));
    EXPECT_FALSE(session.isConnected());
    // Both passwords are looked for, the one sent and the right one, in the text shown to the user
    // and in the server's log.
    for (const QString& secret : {wrong, kPassword}) {
        EXPECT_FALSE(session.GetLastReply().contains(secret));
        EXPECT_FALSE(server.log().contains(secret));
    }
}

// Faults a real server does not show, played by a script.
const QByteArray kLoggedIn = "+OK ready\r\n";
// Steps are played in order, and a test appends its own with operator+. The PASS step names the
// command without the password.
std::vector<ScriptedServer::Step> loginScript(const QByteArray& greeting = kLoggedIn) {
    return {ScriptedServer::send(greeting), ScriptedServer::expect("USER kavri"),
            ScriptedServer::send("+OK\r\n"), ScriptedServer::expect("PASS "),
            ScriptedServer::send("+OK logged in\r\n")};
}
// The goodbye a session still logged in says when it goes.
const std::vector<ScriptedServer::Step> kQuit = {ScriptedServer::expect("QUIT"),
                                                 ScriptedServer::send("+OK bye\r\n")};

TEST(PopSessionScriptTest, ALowerCaseOkIsAcceptedExceptForStat) {
    ScriptedServer server(
        loginScript("+ok hello\r\n") +
        std::vector{ScriptedServer::expect("STAT"), ScriptedServer::send("+ok 1 10\r\n")} + kQuit);
    PopSession session(kGenerous);
    ASSERT_TRUE(session.Connect(kHost, kUser, kPassword, server.port()));
    int count = 0;
    qint64 size = 0;
    // Apart from its lower case the STAT reply is well formed, so the case alone makes it fail.
    // The session stays logged in, hence the QUIT at the script's end.
    EXPECT_FALSE(session.Statistics(count, size));
    EXPECT_EQ(session.lastError(), MailError::Refused);
}

TEST(PopSessionScriptTest, AListingInPiecesIsReadWholeWithUidsHoldingFullStops) {
    // The pause cuts the second line after "2 x", so the next piece begins with a dot that is
    // neither the end of the listing nor a doubled one. The uid also ends in a dot just before its
    // CR LF.
    ScriptedServer server(
        loginScript() +
        std::vector{ScriptedServer::expect("STAT"), ScriptedServer::send("+OK 2 300\r\n"),
                    ScriptedServer::expect("UIDL"), ScriptedServer::send("+OK\r\n1 a.b.c\r\n2 x"),
                    ScriptedServer::pause(100), ScriptedServer::send(".y.\r\n.\r\n"),
                    ScriptedServer::expect("QUIT"), ScriptedServer::send("+OK\r\n")});
    PopSession session(kGenerous);
    ASSERT_TRUE(session.Connect(kHost, kUser, kPassword, server.port()));
    QString uid;
    ASSERT_TRUE(session.GetMessageUid(2, uid));
    EXPECT_EQ(uid, QStringLiteral("x.y."));
    // The script has no second UIDL, so this answer must come from the listing already read.
    ASSERT_TRUE(session.GetMessageUid(1, uid));
    EXPECT_EQ(uid, QStringLiteral("a.b.c"));
    EXPECT_TRUE(session.Disconnect());
    server.waitUntilDone();
    // The script runs alongside the test, so it is checked only once it is done. An empty text
    // means that the session sent the expected commands in order.
    EXPECT_EQ(server.mismatch(), QString());
}

// Each fault ends the command with its own error: a close at once (the
// idle time-out is far longer than any test), silence after the time-out.
TEST(PopSessionScriptTest, CutRepliesSilenceRefusalsAndOversizedRepliesFailTheCommand) {
    // Retrieve asks for the count and the sizes before it sends RETR, so each script has to answer
    // STAT and LIST first.
    const std::vector<ScriptedServer::Step> listed = {
        ScriptedServer::expect("STAT"), ScriptedServer::send("+OK 1 20\r\n"),
        ScriptedServer::expect("LIST"), ScriptedServer::send("+OK\r\n1 20\r\n.\r\n"),
        ScriptedServer::expect("RETR 1")};
    struct Case {
        const char* name;
        std::vector<ScriptedServer::Step> script;
        std::chrono::milliseconds timeout;
        qsizetype cap;
        MailError error;
    };
    // In the last case each line is 32 bytes with its CR LF and fits the cap of 40, while the two
    // together, 64 bytes, don't: the cap holds for the whole reply. Only the refusal leaves a
    // usable session, so only that script goes on to QUIT.
    const Case cases[] = {
        {"cut mid-line",
         listed +
             std::vector{ScriptedServer::send("+OK\r\nline one\r\nhal"), ScriptedServer::close()},
         600s, PopSession::kDefaultReplyCap, MailError::Closed},
        {"silence", listed + std::vector{ScriptedServer::send("+OK\r\nline one\r\n")}, 300ms,
         PopSession::kDefaultReplyCap, MailError::TimedOut},
        {"refused", listed + std::vector{ScriptedServer::send("-ERR no such message\r\n")} + kQuit,
         600s, PopSession::kDefaultReplyCap, MailError::Refused},
        {"too large",
         listed + std::vector{ScriptedServer::send("+OK\r\n" + QByteArray(30, 'x') + "\r\n" +
                                                   QByteArray(30, 'y') + "\r\n")},
         600s, 40, MailError::ReplyTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(loginScript() + c.script);
        PopSession session(c.timeout);
        session.setReplyCap(c.cap);
        ASSERT_TRUE(session.Connect(kHost, kUser, kPassword, server.port()));
        EXPECT_EQ(session.Retrieve(1), std::nullopt);
        EXPECT_EQ(session.lastError(), c.error);
        // Even silence or a close, where the server gave no reason, must leave some text to show.
        EXPECT_FALSE(session.GetLastReply().isEmpty());
    }
}

TEST(PopSessionScriptTest, ARefusedLoginSendsQuitAndNeverShowsThePassword) {
    ScriptedServer server({ScriptedServer::send(kLoggedIn), ScriptedServer::expect("USER kavri"),
                           ScriptedServer::send("+OK\r\n"), ScriptedServer::expect("PASS "),
                           ScriptedServer::send("-ERR [AUTH] Authentication failed.\r\n"),
                           ScriptedServer::expect("QUIT"), ScriptedServer::send("+OK bye\r\n")});
    PopSession session(kGenerous);
    EXPECT_FALSE(session.Connect(kHost, kUser, kPassword, server.port()));
    EXPECT_EQ(session.lastError(), MailError::Refused);
    // The server's line is kept word for word without its CR LF, and the QUIT sent after it must
    // not replace it.
    EXPECT_EQ(session.GetLastReply(), QStringLiteral("-ERR [AUTH] Authentication failed."));
    server.waitUntilDone();
    EXPECT_EQ(server.mismatch(), QString());
}

TEST(PopSessionScriptTest, LoginsThatDoNotFitACommandLineAreRefusedBeforeConnecting) {
    // One character over the limit is refused, while exactly the limit must still log in, as the
    // end of the test shows.
    const QString tooLong(PopSession::kMaxLoginLength + 1, QLatin1Char('a'));
    const QString fits(PopSession::kMaxLoginLength, QLatin1Char('a'));
    // The line break in the last password would end the PASS command early and send DELE 1 as a
    // command of its own.
    const std::pair<QString, QString> refused[] = {
        {tooLong, kPassword}, {kUser, tooLong}, {kUser, QStringLiteral("pw\r\nDELE 1")}};
    for (const auto& [user, password] : refused) {
        // An empty script answers nothing, so a session that did connect could not log in and
        // would report something other than InvalidInput.
        ScriptedServer server({});
        PopSession session(kGenerous);
        EXPECT_FALSE(session.Connect(kHost, user, password, server.port()));
        EXPECT_EQ(session.lastError(), MailError::InvalidInput);
        EXPECT_TRUE(session.GetLastReply().contains(QStringLiteral("too")) ||
                    session.GetLastReply().contains(QStringLiteral("longer")));
        EXPECT_FALSE(session.GetLastReply().contains(password));
    }
    ScriptedServer server(loginScript() + kQuit);
    PopSession session(kGenerous);
    EXPECT_TRUE(session.Connect(kHost, kUser, fits, server.port()));
}

} // namespace
