// Runs that end before their time and servers that say less than they
// should: a run killed while it stores mail, two runs at once, a mailbox
// whose STAT count is not what its listing holds, and a UIDL listing that
// is refused or cut. Real servers do not show the listing faults; scripts
// play them.

#include "mailer/rune/MailExchange.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderLock.h"
#include "tests/mailer/proto/support/MailServers.h"
#include "tests/mailer/rune/MailRunFixture.h"
#include "tests/platform/net/ScriptedServer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <functional>
#include <optional>

using testing_support::DovecotServer;
using testing_support::ScriptedServer;
using testing_support::operator+;

namespace mailtest {
namespace {

// A POP3 server's side of the login, NOOP and STAT the run starts with.
std::vector<ScriptedServer::Step> LoggedIn(const QByteArray& stat) {
    return {ScriptedServer::send("+OK ready\r\n"),
            ScriptedServer::expect("USER kavri"),
            ScriptedServer::send("+OK\r\n"),
            ScriptedServer::expect("PASS "),
            ScriptedServer::send("+OK in\r\n"),
            ScriptedServer::expect("NOOP"),
            ScriptedServer::send("+OK\r\n"),
            ScriptedServer::expect("STAT"),
            ScriptedServer::send(stat)};
}
const std::vector<ScriptedServer::Step> kQuit = {ScriptedServer::expect("QUIT"),
                                                 ScriptedServer::send("+OK bye\r\n")};
const QByteArray kMessage = "From: ann@example.org\r\nSubject: one\r\n\r\nfirst";

// Two new messages: message 1 comes whole; message 2, asked for ahead,
// trickles in a byte at a time and never ends, so that a run is caught
// storing message 1.
std::vector<ScriptedServer::Step> SecondMessageTrickles() {
    std::vector<ScriptedServer::Step> trickle;
    for (int i = 0; i < 240; ++i)
        trickle.insert(trickle.end(), {ScriptedServer::pause(500), ScriptedServer::send("x")});
    return LoggedIn("+OK 2 100\r\n") +
           std::vector{ScriptedServer::expect("UIDL"),
                       ScriptedServer::send("+OK\r\n1 u1\r\n2 u2\r\n.\r\n"),
                       ScriptedServer::expect("LIST"),
                       ScriptedServer::send("+OK\r\n1 50\r\n2 50\r\n.\r\n"),
                       ScriptedServer::expect("RETR 1"),
                       ScriptedServer::send("+OK\r\n" + kMessage + "\r\n.\r\n"),
                       ScriptedServer::expect("RETR 2"),
                       ScriptedServer::send("+OK\r\n")} +
           trickle;
}

QStringList MailFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The run is killed while it stores the first message of a group: its
// temporary files and its note of the group stay behind. The next run
// removes them (and nothing else), and the id it would have used is the
// next one's.
TEST_F(MailExchangeTest, WhatAKilledRunLeftIsRemovedByTheNext) {
    ScriptedServer slow(SecondMessageTrickles());
    SetServers(slow.port(), 1);
    // Another file without a row (a row deleted by a session) is not the
    // killed run's, and stays.
    ASSERT_TRUE(platform::files::writeFile(email(QStringLiteral("00000042.txt")), "kept"));
    const qint32 next = NextId();

    ASSERT_TRUE(KillOnceCaught({QStringLiteral("/S")}, [&] {
        const QStringList files = MailFiles(email());
        return files.contains(QStringLiteral("mailrune-run.txt")) &&
               !files.filter(IdName(next - 1, "txt.tmp")).isEmpty();
    })) << MailFiles(email()).join(u' ').toStdString();

    DovecotServer empty{kUser, kPassword, {}};
    QString why;
    ASSERT_TRUE(empty.start(&why)) << why.toStdString();
    SetServers(empty.port(), 1);
    const MailRunResult result = Run();
    EXPECT_EQ(result.ExitStatus(), 0);
    EXPECT_EQ(MailFiles(email()), QStringList{QStringLiteral("00000042.txt")});
    EXPECT_EQ(NextId(), next);
}

// The run is killed after a group's files were put into place and before
// their rows were committed (as its note says): the files no row names go,
// those of messages whose rows made it stay, and so does every other file.
TEST_F(MailExchangeTest, AGroupsFilesWithoutRowsGoAfterAKilledRun) {
    DovecotServer pop{kUser, kPassword, {}};
    QString why;
    ASSERT_TRUE(pop.start(&why)) << why.toStdString();
    SetServers(pop.port(), 1);
    current().execute(QStringLiteral("insert into EmailMessage (RecordID, Category, Body) values "
                                     "(?, 1, ?)"),
                      {0x6fffffff, IdName(0x6fffffff, "txt")});
    for (const QString& name :
         {IdName(0x6fffffff, "txt"), IdName(0x6ffffffe, "txt"), IdName(0x6ffffffe, "000"),
          IdName(0x6ffffffe, "001"), IdName(0x6ffffffd, "txt"), IdName(0x6ffffffc, "txt")})
        ASSERT_TRUE(platform::files::writeFile(email(name), "x"));
    ASSERT_TRUE(platform::files::writeFile(email(QStringLiteral("mailrune-run.txt")),
                                           QByteArray("next ") + QByteArray::number(0x70000000) +
                                               "\nids " + QByteArray::number(0x6fffffff) + ' ' +
                                               QByteArray::number(0x6ffffffe) + ' ' +
                                               QByteArray::number(0x6ffffffd) + '\n'));

    EXPECT_EQ(Run().ExitStatus(), 0);
    EXPECT_EQ(MailFiles(email()),
              (QStringList{IdName(0x6ffffffc, "txt"), IdName(0x6fffffff, "txt")}));
}

// The person's files named like the files of message `id`, as a recovery
// meets them beside a killed run's: in another letter case, with more to
// the name, with a temporary file's ending no write of Mailrune's makes,
// and links (one under a name Mailrune itself would write).
struct LookAlike {
    QString name;
    QByteArray bytes; // empty for a link
};
QList<LookAlike> LookAlikesOf(qint32 id) {
    const QString own = IdName(id, "");
    const QString upper = own.toUpper();
    QList<LookAlike> made;
    for (const QString& name :
         {upper + QStringLiteral("TXT"), own + QStringLiteral("Txt"), upper + QStringLiteral("001"),
          own + QStringLiteral("00A"), own + QStringLiteral("txt.bak"),
          own + QStringLiteral("txt.TMPAB12"), upper + QStringLiteral("TXT.tmpab12"),
          own + QStringLiteral("txt.tmp-mine")})
        made.append({name, "the person's " + name.toLatin1()});
    made.append({own + QStringLiteral("009"), {}});
    made.append({upper + QStringLiteral("00B"), {}});
    return made;
}

// A run killed on the way leaves files of its own: a group's files put into
// place whose rows never came, or the temporary file of the message it was
// writing. The run after it takes exactly those, under the names Mailrune
// writes them, and sends them to the trash whole. The person's files named
// like them (LookAlikesOf) stay byte for byte and out of the trash, links
// as links, and what a link leads to is untouched.
TEST_F(MailExchangeTest, AKilledRunsRecoveryTrashesItsOwnFilesOnly) {
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious.txt"));
    ASSERT_TRUE(platform::files::writeFile(precious, "precious"));
    const QString journal = email(QStringLiteral("mailrune-run.txt"));
    static const QRegularExpression ownFile(QStringLiteral("^[0-9a-f]{8}\\.(txt|[0-9a-f]{3})"));
    QList<LookAlike> lookAlikes;

    enum class Cut { RowsWaiting, MessageWriting };
    for (const Cut cut : {Cut::RowsWaiting, Cut::MessageWriting}) {
        SCOPED_TRACE(cut == Cut::RowsWaiting ? "killed while its rows wait"
                                             : "killed while it writes a message");
        const QStringList before = MailFiles(email());
        const auto newFiles = [&] {
            QStringList files = MailFiles(email());
            for (const QString& name : before)
                files.removeAll(name);
            return files.filter(ownFile);
        };
        // The new mail comes whole and its rows wait for the database,
        // which the test holds; or the second message never ends.
        std::optional<DovecotServer> mailbox;
        std::optional<ScriptedServer> slow;
        db::Database holder = current();
        std::optional<db::Transaction> hold;
        std::function<bool()> caught;
        if (cut == Cut::RowsWaiting) {
            mailbox.emplace(kUser, kPassword, Mailbox());
            QString why;
            ASSERT_TRUE(mailbox->start(&why)) << why.toStdString();
            SetServers(mailbox->port(), 1);
            hold.emplace(holder);
            holder.execute(QStringLiteral("update EmailMessage set Secret = Secret where "
                                          "RecordID = ?"),
                           {qint32(0x80000003u)});
            // Caught once every message its journal names has its body in
            // place: the files go into place in the order written, and the
            // last message's body is its last file.
            caught = [&] {
                QList<qint32> named;
                for (const QByteArray& line : ReadFile(journal).split('\n'))
                    if (line.startsWith("ids "))
                        for (const QByteArray& word : line.mid(4).split(' '))
                            named << word.toInt();
                return named.size() == 3 && std::all_of(named.begin(), named.end(), [&](qint32 id) {
                           return QFile::exists(email(IdName(id, "txt")));
                       });
            };
        } else {
            slow.emplace(SecondMessageTrickles());
            SetServers(slow->port(), 1);
            caught = [&] {
                return QFile::exists(journal) &&
                       !newFiles().filter(QStringLiteral(".txt.tmp")).isEmpty();
            };
        }
        ASSERT_TRUE(KillOnceCaught({QStringLiteral("/S")}, caught))
            << MailFiles(email()).join(u' ').toStdString();
        hold.reset();

        // What the kill left of Mailrune's, and the person's files named
        // like it, put there meanwhile.
        QList<std::pair<QString, QByteArray>> left;
        QSet<qint32> ids;
        for (const QString& name : newFiles()) {
            left.append({name, ReadFile(email(name))});
            ids.insert(qint32(name.left(8).toUInt(nullptr, 16)));
        }
        ASSERT_FALSE(left.isEmpty());
        for (const qint32 id : std::as_const(ids)) {
            for (const LookAlike& alike : LookAlikesOf(id)) {
                if (alike.bytes.isEmpty()) {
                    ASSERT_TRUE(QFile::link(precious, email(alike.name)));
                } else {
                    QFile file(email(alike.name));
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                        << alike.name.toStdString();
                    file.write(alike.bytes);
                }
                lookAlikes.append(alike);
            }
        }

        if (cut == Cut::MessageWriting) {
            mailbox.emplace(kUser, kPassword, QList<QByteArray>{});
            QString why;
            ASSERT_TRUE(mailbox->start(&why)) << why.toStdString();
            SetServers(mailbox->port(), 1);
        }
        const MailRunResult result = Run();
        EXPECT_EQ(result.ExitStatus(), 0);
        EXPECT_EQ(result.received, cut == Cut::RowsWaiting ? 3 : 0);
        EXPECT_EQ(ReadFile(journal), QByteArray("<missing>"));
        for (const auto& [name, bytes] : std::as_const(left)) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(ReadFile(email(name)), QByteArray("<missing>"));
            EXPECT_EQ(Trashed(name), bytes);
        }
        for (const LookAlike& alike : std::as_const(lookAlikes)) {
            SCOPED_TRACE(alike.name.toStdString());
            if (alike.bytes.isEmpty())
                EXPECT_EQ(QFileInfo(email(alike.name)).symLinkTarget(), precious);
            else
                EXPECT_EQ(ReadFile(email(alike.name)), alike.bytes);
            EXPECT_EQ(Trashed(alike.name), QByteArray("<missing>"));
        }
        EXPECT_EQ(ReadFile(precious), QByteArray("precious"));
    }
}

// A person's run and a scheduled one: the second says so and ends at once,
// touching neither the mailbox nor the outbox, nor what the first has under
// way (its journal and the files it is writing are its own, not a killed
// run's). Once the first is gone, they are a killed run's, and go.
TEST_F(MailExchangeTest, ASecondRunOnTheSameFolderEndsAtOnce) {
    DovecotServer pop{kUser, kPassword, Mailbox()};
    QString why;
    ASSERT_TRUE(pop.start(&why)) << why.toStdString();
    SetServers(pop.port(), 1);
    platform::instance::FolderLock first(kMailRunLock, QStringLiteral("Mailrune"));
    ASSERT_TRUE(first.tryTakeInside(program())) << first.failure().toStdString();
    const qint32 next = NextId();
    const QString journal = email(QStringLiteral("mailrune-run.txt"));
    const QString writing = email(IdName(next - 1, "txt") + QStringLiteral(".tmpab12"));
    ASSERT_TRUE(platform::files::writeFile(journal, QByteArray("next ") + QByteArray::number(next) +
                                                        "\nids\n"));
    ASSERT_TRUE(platform::files::writeFile(writing, "half a body"));

    const MailRunResult result = Run();
    EXPECT_TRUE(result.alreadyRunning);
    EXPECT_EQ(result.ExitStatus(), 1);
    ASSERT_EQ(progress.messages.size(), 1);
    EXPECT_TRUE(progress.messages[0].startsWith(QStringLiteral("Another mail exchange is running")))
        << progress.messages[0].toStdString();
    EXPECT_TRUE(progress.messages[0].contains(QDir::toNativeSeparators(program())));
    QProcess mailrune;
    StartProgram(mailrune, {QStringLiteral("/S")});
    ASSERT_TRUE(mailrune.waitForFinished(120000));
    EXPECT_EQ(mailrune.exitCode(), 1);
    EXPECT_TRUE(mailrune.readAllStandardOutput().contains("Another mail exchange is running"));
    EXPECT_TRUE(InboxIds().isEmpty());
    EXPECT_FALSE(pop.log().contains(QStringLiteral("Login"))) << pop.log().toStdString();
    EXPECT_EQ(ReadFile(writing), QByteArray("half a body"));
    EXPECT_TRUE(QFile::exists(journal));

    first.release();
    EXPECT_EQ(Run().received, 3);
    EXPECT_FALSE(QFile::exists(writing));
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(ReadFile(email(IdName(next - 1, "txt"))), QByteArray("first"));
}

// What the listing holds bounds the run, whatever STAT says; a refused or
// cut listing is said once, asked for once, and the run's status says the
// mail was not looked at.
TEST_F(MailExchangeTest, TheListingBoundsTheRunAndItsFaultsAreSaid) {
    struct Case {
        const char* name;
        std::vector<ScriptedServer::Step> script;
        int received;
        int status;
        const char* message; // the one message told; empty for none
    };
    const Case cases[] = {
        {"a STAT count far past the listing",
         LoggedIn("+OK 2147483647 0\r\n") +
             std::vector{
                 ScriptedServer::expect("UIDL"), ScriptedServer::send("+OK\r\n1 only\r\n.\r\n"),
                 ScriptedServer::expect("LIST"), ScriptedServer::send("+OK\r\n1 50\r\n.\r\n"),
                 ScriptedServer::expect("RETR 1"),
                 ScriptedServer::send("+OK\r\n" + kMessage + "\r\n.\r\n")} +
             kQuit,
         1, 0, ""},
        {"a refused listing",
         LoggedIn("+OK 2 100\r\n") +
             std::vector{ScriptedServer::expect("UIDL"),
                         ScriptedServer::send("-ERR UIDL not supported\r\n")} +
             kQuit,
         0, 2, "The mailbox cannot be listed: -ERR UIDL not supported"},
        {"a listing cut short",
         LoggedIn("+OK 2 100\r\n") + std::vector{ScriptedServer::expect("UIDL"),
                                                 ScriptedServer::send("+OK\r\n1 u1\r\n"),
                                                 ScriptedServer::close()},
         0, 2, "The mailbox cannot be listed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        SetServers(server.port(), 1);
        progress.messages.clear();
        const MailRunResult result = Run();
        EXPECT_EQ(result.received, c.received);
        EXPECT_EQ(result.ExitStatus(), c.status);
        if (*c.message) {
            ASSERT_EQ(progress.messages.size(), 1);
            EXPECT_TRUE(progress.messages[0].startsWith(QString::fromLatin1(c.message)))
                << progress.messages[0].toStdString();
        } else {
            EXPECT_TRUE(progress.messages.isEmpty());
        }
        server.waitUntilDone();
        EXPECT_EQ(server.mismatch(), QString());
        const QList<QByteArray> lines = server.received();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), QByteArray("UIDL")), 1);
    }
}

} // namespace
} // namespace mailtest
