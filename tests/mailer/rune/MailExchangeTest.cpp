#include "mailer/rune/MailExchange.h"

#include "mailer/proto/ReceivedMailParser.h"
#include "mailer/rune/AddressList.h"
#include "mailer/rune/MailruneFiles.h"
#include "platform/files/Files.h"
#include "tests/mailer/proto/support/MailServers.h"
#include "tests/mailer/rune/MailRunFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <functional>

using testing_support::DovecotServer;
using testing_support::SmtpSink;

namespace mailtest {
namespace {

// How many messages dovecot sent in its sessions (RETR), from its log.
int MessagesRetrieved(const DovecotServer& server) {
    static const QRegularExpression retr(QStringLiteral("retr=(\\d+)/"));
    int total = 0;
    for (QRegularExpressionMatchIterator it = retr.globalMatch(server.log()); it.hasNext();)
        total += it.next().captured(1).toInt();
    return total;
}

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

// A folder that cannot be written is said once for the run, and the run
// stops fetching there: the rest of the mailbox is not downloaded for
// nothing, and no record id is used up.
TEST_F(MailReceiveTest, AnUnwritableFolderLeavesEverythingOnTheServer) {
    SetDeleteOnServer();
    const qint32 next = NextId();
    // A file where the mail folder should be: no one, root included, writes into it.
    ASSERT_TRUE(QDir(file(QStringLiteral("1/EMail"))).removeRecursively());
    QFile blocker(file(QStringLiteral("1/EMail")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ExpectNothingStored(Run());
    ASSERT_EQ(progress.messages.size(), 1) << progress.messages.join(u'\n').toStdString();
    EXPECT_TRUE(progress.messages.first().contains(QStringLiteral("EMail")))
        << progress.messages.first().toStdString();
    EXPECT_TRUE(progress.messages.first().contains(QStringLiteral("cannot be written")));
    EXPECT_EQ(NextId(), next);
    // The first message, and the one asked for ahead while it was stored.
    EXPECT_LE(MessagesRetrieved(pop), 2) << pop.log().toStdString();
}

// What finds out why the mail folder refuses files writes a file of its
// own there, under a name nobody else has, and takes away that file only:
// the person's files named like the probe (in another letter case, with
// more to the name, under the probe's own name, links among them) stay as
// they were byte for byte, none goes to the trash, and nothing of the
// probe's is left. Where the folder does refuse, the reason is said.
TEST_F(MailExchangeTest, TheFolderProbeTakesNothingButItsOwnFile) {
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious.txt"));
    ASSERT_TRUE(platform::files::writeFile(precious, "precious"));
    const struct {
        const char* name;
        QByteArray bytes; // empty: a link to the precious file outside
    } found[] = {
        {"mailrune-probe.txt", ""},
        {"MAILRUNE-PROBE.TXT", "the person's"},
        {"Mailrune-Probe.txt.tmpab12", "the person's"},
        {"mailrune-probe.txt.TMPAB12", "the person's"},
        {"mailrune-probe.txt.tmp-mine", "the person's"},
        {".MailRune-Probe", "the person's"},
        {".MAILRUNE-PROBE", ""},
    };
    QStringList names;
    for (const auto& f : found) {
        const QString name = QString::fromLatin1(f.name);
        names << name;
        if (f.bytes.isEmpty()) {
            ASSERT_TRUE(QFile::link(precious, email(name)));
            continue;
        }
        QFile file(email(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        ASSERT_EQ(file.write(f.bytes), f.bytes.size());
    }
    names.sort();
    const auto leftAsTheyWere = [&] {
        EXPECT_EQ(QDir(email()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                              QDir::System,
                                          QDir::Name),
                  names);
        for (const auto& f : found) {
            SCOPED_TRACE(f.name);
            const QString name = QString::fromLatin1(f.name);
            if (f.bytes.isEmpty())
                EXPECT_EQ(QFileInfo(email(name)).symLinkTarget(), precious);
            else
                EXPECT_EQ(ReadFile(email(name)), f.bytes);
            EXPECT_EQ(Trashed(name), QByteArray("<missing>"));
        }
        EXPECT_EQ(ReadFile(precious), QByteArray("precious"));
    };

    // The probe does write: a file of its own, known for the probe's.
    QStringList probed;
    {
        const platform::files::ScopedWriteFault watch([&](const QString&) {
            probed << QDir(email()).entryList(QDir::Files | QDir::Hidden | QDir::System);
            return 0;
        });
        WhyFolderRefusesFiles(email());
    }
    for (const QString& name : std::as_const(names))
        probed.removeAll(name);
    ASSERT_EQ(probed.size(), 1) << probed.join(u' ').toStdString();
    EXPECT_EQ(platform::files::temporaryFileTarget(probed[0]), kProbeFile)
        << probed[0].toStdString();
    leftAsTheyWere();

    {
        const platform::files::ScopedWriteFault full([](const QString&) { return ENOSPC; });
        EXPECT_EQ(WhyFolderRefusesFiles(email()), QStringLiteral("disk full"));
    }
    leftAsTheyWere();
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

// A message never takes an id that a person's file in the mail folder is
// named after, in any letter case, a part's name as much as a body's: its
// files would be written over the person's. Each stays byte for byte.
TEST_F(MailReceiveTest, NewMailTakesNoIdAPersonsFileIsNamedAfter) {
    const qint32 next = NextId();
    const struct {
        QString name;
        qint32 id;
    } found[] = {
        {IdName(next - 1, "Txt").toUpper(), next - 1},
        {IdName(next - 2, "001").toUpper(), next - 2},
        {IdName(next - 3, "000"), next - 3},
    };
    for (const auto& f : found)
        ASSERT_TRUE(platform::files::writeFile(email(f.name), "the person's " + f.name.toLatin1()));

    const MailRunResult result = Run();
    EXPECT_EQ(result.received, 3);
    EXPECT_EQ(result.ExitStatus(), 0);
    const QList<qint32> ids = InboxIds();
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ReadFile(email(IdName(ids[1], "001"))), QByteArray("JPEGDATA"));
    for (const auto& f : found) {
        SCOPED_TRACE(f.name.toStdString());
        EXPECT_FALSE(ids.contains(f.id));
        EXPECT_EQ(ReadFile(email(f.name)), "the person's " + f.name.toLatin1());
    }
}

// With the bookkeeping row missing, new ids start at the mailbox's own start,
// whatever rows the inbox holds: a row the handheld made (a low id) never
// pulls them down into the handheld's range.
TEST_F(MailReceiveTest, WithoutTheBookkeepingRowNewIdsStartAtTheMailboxsStart) {
    appDb().execute(
        QStringLiteral("delete from ApplicationDB where DatabaseName = 'EmailMessage'"));
    current().execute(
        QStringLiteral("insert into EmailMessage (RecordID, Category, Subject) values (5, 1, ?)"),
        {QStringLiteral("from the handheld")});
    ASSERT_EQ(Run().received, 3);
    EXPECT_EQ(InboxIds(), (QList<qint32>{0x6fffffff, 0x6ffffffe, 0x6ffffffd, 5}));
    EXPECT_EQ(NextId(), 0x6ffffffd);
}

// Messages a run stored but whose deletion never took on the server (the
// run was killed or lost its connection before QUIT; or the flag was set
// after they came) are deleted by the next run with the flag set: their
// UIDs are known, so no run would fetch them again.
TEST_F(MailReceiveTest, WithTheDeleteFlagEveryStoredMessageLeavesTheServer) {
    ASSERT_EQ(Run().received, 3);
    ASSERT_EQ(pop.messagesOnDisk(), 3);
    SetDeleteOnServer();
    const MailRunResult result = Run();
    EXPECT_EQ(result.newMessages, 0);
    EXPECT_EQ(result.ExitStatus(), 0);
    EXPECT_EQ(pop.messagesOnDisk(), 0);
    EXPECT_EQ(InboxIds().size(), 3);
}

// Esc in the progress window: the message in hand is stored, the reply of
// the message asked for ahead is read off the line, QUIT ends the session
// (so the server carries out its DELE), and the send step never starts.
TEST_F(MailExchangeTest, ACancelStoresWhatCameAndEndsTheRunCleanly) {
    DovecotServer pop{kUser, kPassword, Mailbox()};
    SmtpSink smtp;
    StartServers(pop, smtp);
    ASSERT_FALSE(HasFatalFailure());
    SetDeleteOnServer();
    AddOutbox(0x7ffffff0, QStringLiteral("a@example.org"), QStringLiteral("waiting"),
              QStringLiteral("body"));
    progress.cancelAfter = 1;

    const MailRunResult result = Run();
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.received, 1);
    EXPECT_EQ(result.receiveFailures, 0);
    EXPECT_EQ(result.ExitStatus(), 2);
    const QList<qint32> ids = InboxIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(ReadFile(email(IdName(ids[0], "txt"))), QByteArray("first"));
    EXPECT_EQ(pop.messagesOnDisk(), 2) << pop.log().toStdString();
    EXPECT_TRUE(pop.log().contains(QStringLiteral("Logged out"))) << pop.log().toStdString();
    EXPECT_EQ(MessagesRetrieved(pop), 2) << pop.log().toStdString();
    EXPECT_EQ(progress.lines,
              (QStringList{QStringLiteral("Receive: 0/3"), QStringLiteral("Receive: 1/3")}));
    EXPECT_TRUE(smtp.received().isEmpty());
    EXPECT_EQ(CategoryOf(0x7ffffff0), 2);

    // The next run takes the rest.
    progress.cancelAfter = -1;
    const MailRunResult next = Run();
    EXPECT_EQ(next.received, 2);
    EXPECT_EQ(next.sent, 1);
    EXPECT_EQ(pop.messagesOnDisk(), 0);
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

// A run with no user to exchange mail for, or none whose mail it can
// reach, says what is missing, with the file, and ends with status 1: in
// its window (a box, said on standard error where nobody can see one) and
// with "/S" alike.
TEST_F(MailExchangeTest, ARunWithoutItsUserSaysWhatIsMissing) {
    SetServers(1, 1); // never reached
    auto setUserPath = [this](const QString& path) {
        db::openDatabase(file(QStringLiteral("Profile.mdb")))
            .execute(QStringLiteral("update UserData set Path = ?"), {path});
    };
    const QString hive = settings::hivePath(settings::Hive::CurrentUser);
    const QString choose = QStringLiteral(" Choose the user in the User Manager first.");
    const QString namesNone =
        QStringLiteral("The mail exchange has no user: the settings file %1 names none "
                       "(\"LastUser\" under %2).")
            .arg(QDir::toNativeSeparators(hive), settings::kSharedKey) +
        choose;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString told;
    };
    const Case cases[] = {
        {"no settings file", [&] { ASSERT_TRUE(QFile::remove(hive)); },
         QStringLiteral("The mail exchange has no user: the settings file %1 is not there.")
                 .arg(QDir::toNativeSeparators(hive)) +
             choose},
        {"no LastUser",
         [&] {
             ASSERT_TRUE(settings::removeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                               QStringLiteral("LastUser")));
         },
         namesNone},
        {"an empty LastUser",
         [&] {
             ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                              QStringLiteral("LastUser"), QString()));
         },
         namesNone},
        {"a user the profile does not hold",
         [&] {
             ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                              QStringLiteral("LastUser"),
                                              QStringLiteral("Pat Doe")));
         },
         QStringLiteral("The user \"Pat Doe\" the settings name is not in %1.")
                 .arg(QDir::toNativeSeparators(file(QStringLiteral("Profile.mdb")))) +
             choose},
        {"a user whose folder leaves the program folder",
         [&] { setUserPath(QStringLiteral("..\\")); },
         QStringLiteral("The folder \"..\\\" that %1 gives the user \"Kim Lee\" is not a folder "
                        "in %2.")
             .arg(QDir::toNativeSeparators(file(QStringLiteral("Profile.mdb"))),
                  QDir::toNativeSeparators(program()))},
        {"a user whose folder is not there", [&] { setUserPath(QStringLiteral("9\\")); },
         QDir::toNativeSeparators(file(QStringLiteral("9/Current.mdb"))) +
             QStringLiteral(": no such file")},
    };
    // The window's boxes, where nobody can see them, say their text on
    // standard error.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                         QStringLiteral("LastUser"), QStringLiteral("Kim Lee")));
        c.prepare();
        progress.messages.clear();
        const MailRunResult result = Run();
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.ExitStatus(), 1);
        EXPECT_EQ(progress.messages, QStringList{c.told})
            << progress.messages.join(u'\n').toStdString();

        for (const QStringList& arguments : {QStringList{QStringLiteral("/S")}, QStringList()}) {
            SCOPED_TRACE(arguments.isEmpty() ? "in its window" : "with /S");
            QProcess mailrune;
            StartProgram(mailrune, arguments);
            ASSERT_TRUE(mailrune.waitForFinished(120000));
            EXPECT_EQ(mailrune.exitCode(), 1);
            const QString said =
                QString::fromUtf8(arguments.isEmpty() ? mailrune.readAllStandardError()
                                                      : mailrune.readAllStandardOutput());
            EXPECT_TRUE(said.contains(c.told)) << said.toStdString();
        }
    }
}

// A settings file whose damage cost the user is said, with the file and
// what is wrong with it, by the run and by the program, which ends with
// status 1; the file stays byte for byte as it was, and nothing of the
// user's is touched.
TEST_F(MailExchangeTest, ADamagedSettingsFileIsSaidWithTheFileAndWhatIsWrong) {
    const QString hive = settings::hivePath(settings::Hive::CurrentUser);
    const QString shown = QDir::toNativeSeparators(hive);
    const QByteArray key = "[Software\\VB and VBA Program Settings\\QENTU PDA\\KavriX]\n";
    struct Case {
        const char* name;
        QByteArray content; // empty: a folder stands at the file's name
        QString told;
    };
    const Case cases[] = {
        {"bytes that are not text", key + QByteArray("Last\0User=Kim Lee\n", 18),
         QStringLiteral("The settings file %1 is damaged: line 2 holds bytes that are not text.")
             .arg(shown)},
        {"a line cut short", key + "LastUser\n",
         QStringLiteral("The settings file %1 is damaged: line 2 is neither a [key] line, a "
                        "name=value line nor a comment.")
             .arg(shown)},
        {"a folder in its place", QByteArray(),
         QStringLiteral("The settings file %1 cannot be read: it is a folder, not a file.")
             .arg(shown)},
    };
    const QStringList mailFiles = QDir(email()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::remove(hive) || QDir(hive).removeRecursively());
        if (c.content.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(hive));
        } else {
            QFile damaged(hive);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write(c.content);
        }
        const QStringList config = QDir(QFileInfo(hive).path()).entryList(QDir::AllEntries);

        progress.messages.clear();
        const MailRunResult result = Run();
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.ExitStatus(), 1);
        EXPECT_EQ(progress.messages, QStringList{c.told});

        QProcess mailrune;
        StartProgram(mailrune, {QStringLiteral("/S")});
        ASSERT_TRUE(mailrune.waitForFinished(120000));
        EXPECT_EQ(mailrune.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(mailrune.readAllStandardOutput()).contains(c.told))
            << mailrune.readAllStandardError().toStdString();

        if (!c.content.isEmpty()) {
            EXPECT_EQ(ReadFile(hive), c.content);
        }
        EXPECT_EQ(QDir(QFileInfo(hive).path()).entryList(QDir::AllEntries), config);
        EXPECT_EQ(QDir(email()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), mailFiles);
    }
}

// A refusal for good (5xx) and one for now (4xx) are told apart, each
// message that did not go in a line of its own with the server's reply; the
// run goes on with the next message over a new connection.
TEST_F(MailSendTest, ARefusedMessageStaysAndTheNextMovesToSent) {
    AddOutbox(0x7ffffff0, QStringLiteral("refused@example.org"), QStringLiteral("one"),
              QStringLiteral("first"));
    AddOutbox(0x7fffffef, QStringLiteral("a@example.org, \"Lee, B\" <b@example.org>"),
              QStringLiteral("two"), QStringLiteral("second"));
    AddOutbox(0x7fffffee, QStringLiteral("Later <later@example.org>"), QStringLiteral("three"),
              QStringLiteral("third"));
    const MailRunResult result = Run();
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.refused, 1);
    EXPECT_EQ(result.sendFailures, 1);
    EXPECT_EQ(result.ExitStatus(), 3); // the refused message needs the person
    EXPECT_EQ(result.notSent,
              (QStringList{QStringLiteral("Not sent: to refused@example.org, \"one\": 550 5.1.1 no "
                                          "such mailbox. It stays in the outbox until it is "
                                          "changed."),
                           QStringLiteral("Not sent: to later@example.org, \"three\": 451 4.3.0 "
                                          "mailbox busy, try again later. It is tried again at "
                                          "the next run.")}));
    EXPECT_EQ(progress.messages, QStringList{result.notSent.join(QLatin1Char('\n'))});
    EXPECT_EQ(progress.lines.last(), QStringLiteral("Send: 3/3"));
    EXPECT_EQ(CategoryOf(0x7ffffff0), 2);
    EXPECT_EQ(CategoryOf(0x7fffffef), 3);
    EXPECT_EQ(CategoryOf(0x7fffffee), 2);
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
    EXPECT_EQ(result.sent, 1); // the server took it
    EXPECT_EQ(smtp.received().size(), 1);
    EXPECT_EQ(CategoryOf(0x7ffffff0), 2);

    current().execute(QStringLiteral("drop trigger NoSent"));
    result = Run();
    EXPECT_EQ(result.sent, 0);
    EXPECT_EQ(smtp.received().size(), 1); // moved, not sent twice
    EXPECT_EQ(CategoryOf(0x7ffffff0), 3);
}

TEST_F(MailSendTest, TheProgramPrintsItsProgressAndExitsWithTheRunsStatus) {
    AddOutbox(0x7ffffff0, QStringLiteral("refused@example.org"), QStringLiteral("one"),
              QStringLiteral("first"));
    QProcess mailrune;
    StartProgram(mailrune, {QStringLiteral("/S")});
    ASSERT_TRUE(mailrune.waitForFinished(120000));
    const QStringList lines = QString::fromUtf8(mailrune.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("Receive: 0/0"), QStringLiteral("Send: 0/1"),
                           QStringLiteral("Send: 1/1"),
                           QStringLiteral("Not sent: to refused@example.org, \"one\": 550 5.1.1 no "
                                          "such mailbox. It stays in the outbox until it is "
                                          "changed."),
                           QStringLiteral("New: 0, received: 0, sent: 0")}))
        << mailrune.readAllStandardError().toStdString();
    EXPECT_EQ(mailrune.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mailrune.exitCode(), 3); // the refused message waits for the person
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

// A received list, as the mailbox stores it, reads back in the send step as
// the same entries with the same names, whatever the names hold.
TEST(AddressListTest, StoredListsReadBackAsTheSameEntries) {
    struct Case {
        QString received;
        QStringList expected; // "name|address"
    } cases[] = {
        {QStringLiteral("\"Doe, John\" <john@example.org>"),
         {QStringLiteral("Doe, John|john@example.org")}},
        {QStringLiteral("=?utf-8?q?D=C3=B6e=2C_J=2E?= <j@x.org>, b@y.org"),
         {QStringLiteral("D\u00f6e, J.|j@x.org"), QStringLiteral("|b@y.org")}},
        {QStringLiteral("\"say \\\"hi\\\", \\\\ bye\" <q@x.org>"),
         {QStringLiteral("say \"hi\", \\ bye|q@x.org")}},
        {QStringLiteral("x@y.org (Lee, Kim), Ann Lee <ann@example.org>"),
         {QStringLiteral("Lee, Kim|x@y.org"), QStringLiteral("Ann Lee|ann@example.org")}},
    };
    for (const Case& c : cases) {
        const QString stored = NormaliseAddressList(c.received);
        QStringList got;
        for (const MailAddress& a : SplitAddressList(stored))
            got << a.name + QLatin1Char('|') + a.address;
        EXPECT_EQ(got, c.expected)
            << c.received.toStdString() << " stored as " << stored.toStdString();
    }
    for (const QString& name : {QStringLiteral("Lee, Kim"), QStringLiteral("a \"b\" \\c"),
                                QStringLiteral("plain"), QStringLiteral("x <y> z")}) {
        const MailAddress back = ReadAddressEntry(StoredAddressForm({name, QStringLiteral("a@b")}));
        EXPECT_EQ(back.name, name);
        EXPECT_EQ(back.address, QStringLiteral("a@b"));
    }
}

} // namespace
} // namespace mailtest
