// A run among the other programs on the user's data, each as a timer or the
// desktop starts it (a runtime folder of its own, no session bus): a second
// run while one is in the middle of its receive step, Pivane's session
// writing the user's mail, a user folder a kill left half restored, and
// what the gate into the user's folder refuses.

#include "mailer/rune/MailExchange.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/FolderLock.h"
#include "platform/instance/UserFolderRestore.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sync/records/UserLookup.h"
#include "tests/FolderContent.h"
#include "tests/mailer/proto/support/MailServers.h"
#include "tests/mailer/rune/MailRunFixture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

using platform::instance::FolderHold;
using platform::instance::FolderLock;
using platform::instance::RestoreStep;
using testing_support::DovecotServer;
using testing_support::SmtpSink;

namespace mailtest {
namespace {

constexpr int kBoundMs = 120000;

QStringList MailFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

int Logins(const DovecotServer& pop) {
    return int(pop.log().count(QStringLiteral("Login: ")));
}

// pop_relay.py in front of a POP3 server: the reply to one message comes
// slowly until the test lets it go.
class SlowRelay {
public:
    ~SlowRelay() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
        m_process.waitForFinished(15000);
    }
    bool start(quint16 serverPort, int message, QString* why) {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(KAVRI_POP_RELAY), QString::number(serverPort),
                         QString::number(message)});
        const QByteArray line = readLine();
        if (!line.startsWith("PORT ")) {
            *why = QStringLiteral("the relay did not start: ") +
                   QString::fromLocal8Bit(line + m_process.readAllStandardError());
            return false;
        }
        m_port = quint16(line.mid(5).toUInt());
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    // It holds the reply now.
    bool held() {
        if (!m_held && !m_process.canReadLine())
            m_process.waitForReadyRead(0);
        if (!m_held && m_process.canReadLine())
            m_held = m_process.readLine().trimmed() == "HELD";
        return m_held;
    }
    void release() {
        m_process.write("go\n");
        m_process.waitForBytesWritten(kBoundMs);
    }

private:
    QByteArray readLine() {
        const QDeadlineTimer deadline(kBoundMs);
        while (!m_process.canReadLine() && !deadline.hasExpired() &&
               m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(1000);
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
    quint16 m_port = 0;
    bool m_held = false;
};

// Reads the program's standard output until a line starts with `start`;
// what it read is kept in `seen`.
bool WaitForLine(QProcess& program, const QString& start, QString& seen) {
    const QDeadlineTimer deadline(kBoundMs);
    while (!deadline.hasExpired()) {
        while (program.canReadLine()) {
            const QString line = QString::fromUtf8(program.readLine());
            seen += line;
            if (line.startsWith(start))
                return true;
        }
        if (program.state() == QProcess::NotRunning)
            return false;
        program.waitForReadyRead(1000);
    }
    return false;
}

// Dovecot with the three messages and the SMTP sink, started by each test
// as it needs them.
class MailExchangeSharedTest : public MailExchangeTest {
protected:
    void StartPop() {
        QString why;
        ASSERT_TRUE(pop.start(&why)) << why.toStdString();
        SetServers(pop.port(), 1); // nothing listens on port 1: the outbox is empty
    }
    // Both servers, and one message in the outbox.
    void StartBoth() {
        StartServers(pop, smtp);
        AddOutbox(0x7ffffff0, QStringLiteral("a@example.org"), QStringLiteral("waiting"),
                  QStringLiteral("body"));
    }
    // Restores folder 1 from a copy of itself (with restored.txt in it, and
    // the sender address of the row changed), stopped after `step`.
    void CutRestore(RestoreStep step) {
        QString pop3Server;
        QString smtpServer;
        {
            db::Database profile = db::openDatabase(file(QStringLiteral("Profile.mdb")));
            db::Recordset row =
                profile.openRecordset(db::RecordsetType::Snapshot,
                                      QStringLiteral("select EmailPOP3, EmailSMTP from UserData"));
            pop3Server = row.value(0).toString();
            smtpServer = row.value(1).toString();
        }
        const platform::instance::ProfileRow row{
            QStringLiteral("Kim Lee"),
            {{QStringLiteral("UserName"), QStringLiteral("Kim Lee")},
             {QStringLiteral("Path"), QStringLiteral("1\\")},
             {QStringLiteral("Name1st"), QStringLiteral("Kim")},
             {QStringLiteral("Name2nd"), QStringLiteral("Lee")},
             {QStringLiteral("EmailUserName"), kUser},
             {QStringLiteral("EmailPassword"), EncodeEmailPassword(kPassword)},
             {QStringLiteral("EmailPOP3"), pop3Server},
             {QStringLiteral("EmailSMTP"), smtpServer},
             {QStringLiteral("EmailAddress"), QStringLiteral("kim@restored.example.org")}}};

        FolderHold alone(QStringLiteral("Rosterkeep"));
        ASSERT_TRUE(alone.takeAlone(file(QStringLiteral("1"))));
        const platform::instance::ScopedRestoreStop stop(
            [step](RestoreStep at) { return at == step; });
        platform::instance::UserFolderRestore restore(program(), QStringLiteral("1"));
        const platform::instance::RestoreOutcome outcome =
            restore.run(row, false, [this](const QString& staging) {
                for (const QString& name :
                     {QStringLiteral("Current.mdb"), QStringLiteral("AppDB.mdb")})
                    db::copyDatabaseFile(file(QStringLiteral("1/") + name),
                                         staging + QLatin1Char('/') + name);
                QDir(staging).mkpath(QStringLiteral("EMail"));
                for (const QString& name : MailFiles(email()))
                    QFile::copy(email(name), staging + QStringLiteral("/EMail/") + name);
                return platform::files::writeFile(staging + QStringLiteral("/restored.txt"), "yes")
                           ? QString()
                           : QStringLiteral("restored.txt not written");
            });
        ASSERT_FALSE(outcome.complete) << outcome.failure.toStdString();
        ASSERT_TRUE(platform::instance::restoreUnfinished(program(), QStringLiteral("1")));
    }

    DovecotServer pop{kUser, kPassword, Mailbox()};
    SmtpSink smtp;
};

// The desktop's run and a timer's, each with its own runtime folder and no
// session bus, against dovecot: the timer's starts while the desktop's is in
// the middle of its receive step (its journal written, the first message's
// files being written, the second message coming slowly). It refuses,
// touching nothing; the first goes on and stores every message once.
TEST_F(MailExchangeSharedTest, ARunFromATimerMeetsTheDesktopsRunAndRefuses) {
    StartPop();
    ASSERT_FALSE(HasFatalFailure());
    QString why;
    SlowRelay relay;
    ASSERT_TRUE(relay.start(pop.port(), 2, &why)) << why.toStdString();
    SetServers(relay.port(), 1);
    const qint32 next = NextId();
    QTemporaryDir desktopRuntime;
    QTemporaryDir timerRuntime;

    QProcess desktop;
    StartProgram(desktop, {QStringLiteral("/S")}, desktopRuntime.path());
    auto caught = [&] {
        const QStringList files = MailFiles(email());
        return relay.held() && files.contains(QStringLiteral("mailrune-run.txt")) &&
               !files.filter(IdName(next - 1, "txt.tmp")).isEmpty();
    };
    const QDeadlineTimer deadline(kBoundMs);
    while (!caught() && !deadline.hasExpired() && desktop.state() != QProcess::NotRunning)
        QThread::msleep(20);
    ASSERT_TRUE(caught()) << MailFiles(email()).join(u' ').toStdString()
                          << desktop.readAllStandardOutput().toStdString();
    const QStringList underWay = MailFiles(email());

    QProcess timer;
    StartProgram(timer, {QStringLiteral("/S")}, timerRuntime.path());
    ASSERT_TRUE(timer.waitForFinished(kBoundMs));
    const QString said = QString::fromUtf8(timer.readAllStandardOutput());
    EXPECT_EQ(timer.exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Another mail exchange is running on %1;")
                                    .arg(QDir::toNativeSeparators(program()))))
        << said.toStdString();
    EXPECT_EQ(MailFiles(email()), underWay);
    EXPECT_TRUE(InboxIds().isEmpty());
    EXPECT_EQ(Logins(pop), 1) << pop.log().toStdString();

    relay.release();
    ASSERT_TRUE(desktop.waitForFinished(kBoundMs));
    EXPECT_EQ(desktop.exitCode(), 0) << desktop.readAllStandardOutput().toStdString();
    EXPECT_EQ(InboxIds(), (QList<qint32>{next - 1, next - 2, next - 3}));
    EXPECT_EQ(Count(QStringLiteral("select count(distinct MessageID) from EMailMessageID")), 3);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from EMailMessageID")), 3);
    EXPECT_EQ(ReadFile(email(IdName(next - 1, "txt"))), QByteArray("first"));
    EXPECT_EQ(ReadFile(email(IdName(next - 2, "001"))), QByteArray("JPEGDATA"));
    EXPECT_EQ(ReadFile(email(IdName(next - 3, "txt"))), QByteArray("short"));
    EXPECT_TRUE(MailFiles(email()).filter(QStringLiteral(".tmp")).isEmpty());
    EXPECT_FALSE(MailFiles(email()).contains(QStringLiteral("mailrune-run.txt")));
}

// Pivane's session holds the user's mail (its mail conduit at work): a run
// from a timer says so and waits, touching neither the mailbox, the tables
// nor the outbox, and does its work once the session lets the mail go.
TEST_F(MailExchangeSharedTest, WhilePivaneWritesTheMailARunWaitsAndWritesNothing) {
    StartBoth();
    ASSERT_FALSE(HasFatalFailure());
    FolderLock pivane(platform::instance::kMailLock, QStringLiteral("Pivane"));
    ASSERT_TRUE(pivane.tryTake(file(QStringLiteral("1")))) << pivane.failure().toStdString();
    QTemporaryDir timerRuntime;

    QProcess mailrune;
    StartProgram(mailrune, {QStringLiteral("/S")}, timerRuntime.path());
    QString said;
    ASSERT_TRUE(WaitForLine(mailrune,
                            QStringLiteral("Pivane is synchronising this user's mail (%1); ")
                                .arg(QDir::toNativeSeparators(file(QStringLiteral("1")))),
                            said))
        << said.toStdString();
    EXPECT_EQ(mailrune.state(), QProcess::Running);
    EXPECT_EQ(Logins(pop), 0);
    EXPECT_TRUE(InboxIds().isEmpty());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from EMailMessageID")), 0);
    EXPECT_EQ(CategoryOf(0x7ffffff0), 2);
    EXPECT_TRUE(smtp.received().isEmpty());

    pivane.release();
    ASSERT_TRUE(mailrune.waitForFinished(kBoundMs));
    EXPECT_EQ(mailrune.exitCode(), 0) << mailrune.readAllStandardOutput().toStdString();
    EXPECT_EQ(InboxIds().size(), 3);
    EXPECT_EQ(CategoryOf(0x7ffffff0), 3);
    EXPECT_EQ(smtp.received().size(), 1);
}

// A wait for the mail ends at its bound, said, or at the person's cancel;
// either way nothing was changed, the status is not 0, and the run lets go
// of everything it held: the next one takes the mail.
TEST_F(MailExchangeSharedTest, AWaitForTheMailEndsAtItsBoundOrACancel) {
    StartPop();
    ASSERT_FALSE(HasFatalFailure());
    FolderLock pivane(platform::instance::kMailLock, QStringLiteral("Pivane"));
    ASSERT_TRUE(pivane.tryTake(file(QStringLiteral("1"))));
    const QString folder = QDir::toNativeSeparators(file(QStringLiteral("1")));
    const struct {
        const char* name;
        bool cancel;
        QStringList messages;
    } cases[] = {
        {"the bound passes",
         false,
         {QStringLiteral("Pivane is still synchronising this user's mail (%1); this mail exchange "
                         "ends without changing it. The next run fetches and sends the mail.")
              .arg(folder)}},
        {"the person cancels", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        progress = RecordedProgress();
        progress.cancelAfter = c.cancel ? 0 : -1;
        const ScopedMailTurnWait bound(c.cancel ? kMailTurnWaitMs : 0);
        const MailRunResult result = Run();
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.ExitStatus(), 1);
        EXPECT_EQ(result.mailBusy, !c.cancel);
        EXPECT_EQ(progress.waits,
                  QStringList{QStringLiteral("Pivane is synchronising this user's mail (%1); the "
                                             "mail exchange starts when it is done.")
                                  .arg(folder)});
        EXPECT_EQ(progress.messages, c.messages);
        EXPECT_EQ(Logins(pop), 0);
        EXPECT_TRUE(InboxIds().isEmpty());
    }
    pivane.release();
    progress = RecordedProgress();
    EXPECT_EQ(Run().received, 3);
}

// A restore of the user cut short by a kill after each step it records: the
// run finishes it (or, before the copy was complete, undoes it) before it
// reads the user's settings or stores anything, and its mail lands in the
// folder and with the settings the restore left. What came of the restore is
// told once, as the run tells the rest (its window or its output), never in
// a box: a run from a timer has nobody to answer one.
class MailExchangeAfterACutRestoreTest : public MailExchangeSharedTest,
                                         public ::testing::WithParamInterface<RestoreStep> {};

TEST_P(MailExchangeAfterACutRestoreTest, TheRestoreIsFinishedBeforeMailIsStored) {
    StartBoth();
    ASSERT_FALSE(HasFatalFailure());
    CutRestore(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    // Before the copy is complete the restore is undone; from then on it
    // goes forward.
    const bool restored = GetParam() != RestoreStep::Begun;

    platform::ui::ScriptedPrompter boxes{
        [](const QString& asked) { ADD_FAILURE() << "a box: " << asked.toStdString(); }};
    const platform::ui::ScopedPrompter noBoxes(boxes);
    const MailRunResult result = Run();
    const QStringList told = progress.messages.filter(QStringLiteral("A restore of "));
    ASSERT_EQ(told.size(), 1) << progress.messages.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(
        QStringLiteral("A restore of %1 that was cut short has been %2")
            .arg(QDir::toNativeSeparators(file(QStringLiteral("1"))),
                 restored ? QStringLiteral("finished") : QStringLiteral("undone"))))
        << told[0].toStdString();
    EXPECT_EQ(result.ExitStatus(), 0) << progress.messages.join(u'\n').toStdString();
    EXPECT_FALSE(platform::instance::restoreUnfinished(program(), QStringLiteral("1")));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("1.restoring"))));
    EXPECT_EQ(QFileInfo::exists(file(QStringLiteral("1/restored.txt"))), restored);
    EXPECT_EQ(InboxIds().size(), 3);
    const QList<SmtpSink::Received> sent = smtp.received();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].mailFrom, restored ? QStringLiteral("kim@restored.example.org")
                                         : QStringLiteral("kim@example.org"));
}

std::string StepName(const ::testing::TestParamInfo<RestoreStep>& step) {
    const char* const names[] = {"Begun", "Staged", "Exchanged", "RowWritten", "Finished"};
    return names[int(step.param)];
}

INSTANTIATE_TEST_SUITE_P(EachStep, MailExchangeAfterACutRestoreTest,
                         ::testing::Values(RestoreStep::Begun, RestoreStep::Staged,
                                           RestoreStep::Exchanged, RestoreStep::RowWritten,
                                           RestoreStep::Finished),
                         StepName);

// What the gate into the user's folder, or the user's look-up, refuses: said
// with the file or folder and the reason, a status that is not 0, and
// nothing fetched or stored.
enum class Refusal {
    TwoSpellingsOfTheName,
    DatabaseLeadingOutside,
    RestoreHeldOpen,
    UserFolderLinkedToAnother,
};

class MailExchangeRefusalTest : public MailExchangeSharedTest,
                                public ::testing::WithParamInterface<Refusal> {};

TEST_P(MailExchangeRefusalTest, IsToldAndNothingChanges) {
    StartPop();
    ASSERT_FALSE(HasFatalFailure());
    std::optional<FolderHold> memo;
    QString told;
    switch (GetParam()) {
    case Refusal::TwoSpellingsOfTheName: {
        db::Database profile = db::openDatabase(file(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("update UserData set UserName = 'Ann Lee'"));
        profile.execute(
            QStringLiteral("insert into UserData (UserName, Path) values ('ann lee', '2\\')"));
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                         QStringLiteral("LastUser"), QStringLiteral("Ann Lee")));
        told = AmbiguousUserText({QStringLiteral("Ann Lee"), QStringLiteral("ann lee")},
                                 file(QStringLiteral("Profile.mdb")));
        break;
    }
    case Refusal::DatabaseLeadingOutside: {
        const QString away = m_dir.filePath(QStringLiteral("Current.mdb"));
        ASSERT_TRUE(QFile::rename(file(QStringLiteral("1/Current.mdb")), away));
        ASSERT_TRUE(QFile::link(away, file(QStringLiteral("1/Current.mdb"))));
        told = QStringLiteral("%1: it leads to %2 through a link, outside the program folder %3; "
                              "it is not opened")
                   .arg(QDir::toNativeSeparators(file(QStringLiteral("1/Current.mdb"))),
                        QDir::toNativeSeparators(away), QDir::toNativeSeparators(program()));
        break;
    }
    case Refusal::RestoreHeldOpen: // cut short, and a viewer has the folder open
        CutRestore(RestoreStep::Exchanged);
        ASSERT_FALSE(HasFatalFailure());
        memo.emplace(QStringLiteral("Memo"));
        ASSERT_TRUE(memo->share(file(QStringLiteral("1"))));
        told = QStringLiteral("A restore of the user's folder %1 is not finished, and it cannot "
                              "be finished now: Memo has the folder in use.")
                   .arg(QDir::toNativeSeparators(file(QStringLiteral("1"))));
        break;
    case Refusal::UserFolderLinkedToAnother: // the user's folder is user 2's
        ASSERT_TRUE(QDir(program()).rename(QStringLiteral("1"), QStringLiteral("2")));
        ASSERT_TRUE(QFile::link(QStringLiteral("2"), file(QStringLiteral("1"))));
        told = QStringLiteral("%1 leads to %2 through a link; a user's folder is a folder of its "
                              "own, never another one of the program folder: it is not opened.")
                   .arg(QDir::toNativeSeparators(file(QStringLiteral("1"))),
                        QDir::toNativeSeparators(file(QStringLiteral("2"))));
        break;
    }
    const QStringList theirs = kavritest::folderContent(file(QStringLiteral("2")));

    const MailRunResult result = Run();
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.ExitStatus(), 1);
    EXPECT_EQ(progress.messages, QStringList{told});
    EXPECT_EQ(Logins(pop), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from EmailMessage where Category = 1")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from EMailMessageID")), 0);
    EXPECT_EQ(kavritest::folderContent(file(QStringLiteral("2"))), theirs);
}

std::string RefusalName(const ::testing::TestParamInfo<Refusal>& refusal) {
    const char* const names[] = {"TwoSpellingsOfTheName", "DatabaseLeadingOutside",
                                 "RestoreHeldOpen", "UserFolderLinkedToAnother"};
    return names[int(refusal.param)];
}

INSTANTIATE_TEST_SUITE_P(EachRefusal, MailExchangeRefusalTest,
                         ::testing::Values(Refusal::TwoSpellingsOfTheName,
                                           Refusal::DatabaseLeadingOutside,
                                           Refusal::RestoreHeldOpen,
                                           Refusal::UserFolderLinkedToAnother),
                         RefusalName);

} // namespace
} // namespace mailtest
