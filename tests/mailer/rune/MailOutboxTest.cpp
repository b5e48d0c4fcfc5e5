// What the send step keeps from one run to the next: a message the server
// refused for good waits for the person to change it instead of being
// offered again at every run; a receiver text broken across lines inside an
// entry is not guessed at; and the move to Sent takes each message's order
// number and the counter together, so that no failure or kill between them
// gives two messages one number or sends one twice.

#include "mailer/rune/MailExchange.h"
#include "mailer/rune/SentMark.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "sync/records/MailStore.h"
#include "tests/FullDiskVfs.h"
#include "tests/mailer/proto/support/MailServers.h"
#include "tests/mailer/rune/MailRunFixture.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace mailtest {
namespace {

constexpr qint32 kFirst = 0x7ffffff0;
constexpr qint32 kSecond = 0x7fffffef;
constexpr qint32 kThird = 0x7fffffee;

class MailOutboxTest : public MailSendTest {
protected:
    int OffersTo(const QString& address) const { return int(smtp.offered().count(address)); }
    qint32 SentCounter() const {
        db::Recordset row = appDb().openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral(
                "select EmailNewPCSent from ApplicationDB where DatabaseName = 'EmailMessage'"));
        return row.isEof() ? -1 : row.value(0).toInt();
    }
    // The order numbers of the Sent folder, lowest first.
    QList<int> SentNumbers() const {
        QList<int> numbers;
        for (db::Recordset rows = current().openRecordset(
                 db::RecordsetType::Snapshot,
                 QStringLiteral(
                     "select TimeIndex from EmailMessage where Category = 3 and RecordID >= 0 "
                     "order by TimeIndex"));
             !rows.isEof(); rows.moveNext())
            numbers << rows.value(0).toInt();
        return numbers;
    }
    static QByteArray MessageId(const QByteArray& data) {
        for (const QByteArray& line : data.split('\n'))
            if (line.toLower().startsWith("message-id:"))
                return line.mid(11).trimmed();
        return {};
    }
    // The marks of messages being sent, in the body folder.
    QStringList MarkFiles() const {
        return QDir(email()).entryList({QStringLiteral("mailrune-sent-*")}, QDir::Files);
    }
    // What a session does with a message changed on the handheld: the same
    // message, a new modify date.
    void StoreAgain(qint32 id) {
        current().execute(
            QStringLiteral("update EmailMessage set ModifyDate = ? where RecordID = ?"),
            {QDateTime(QDate(2027, 3, 1), QTime(9, 30)), id});
    }
    void MendBody(qint32 id) {
        ASSERT_TRUE(platform::files::writeFile(email(IdName(id, "txt")), "mended"));
    }
    void FreshOutbox() {
        current().execute(QStringLiteral("delete from EmailMessage where RecordID >= 0"));
        appDb().execute(QStringLiteral("update ApplicationDB set EmailNewPCSent = 7 "
                                       "where DatabaseName = 'EmailMessage'"));
        AddOutbox(kFirst, QStringLiteral("a@example.org"), QStringLiteral("A"),
                  QStringLiteral("first"));
        AddOutbox(kSecond, QStringLiteral("b@example.org"), QStringLiteral("B"),
                  QStringLiteral("second"));
    }
    QString Ledger() const { return email(QStringLiteral("mailrune-refused.txt")); }
    // The files in the trash named as the mark `mark` that hold `bytes`.
    static int Trashed(const QString& mark, const QByteArray& bytes) {
        const QString trash = platform::files::trashFolder() + QStringLiteral("/files");
        int count = 0;
        for (const QString& name : QDir(trash).entryList(
                 {QFileInfo(mark).completeBaseName() + QLatin1Char('*')}, QDir::Files))
            count += ReadFile(trash + QLatin1Char('/') + name) == bytes;
        return count;
    }
    // A fresh outbox whose first message the server took at a run killed
    // before its move, its mark then overwritten with `damage`: the next run
    // holds it back. `mark` is the mark's path.
    void MarkFirstUnreadable(const QByteArray& damage, QString& mark) {
        for (const QString& name : MarkFiles())
            ASSERT_TRUE(platform::files::removeFile(email(name)));
        platform::files::removeFile(Ledger());
        FreshOutbox();
        {
            const ScopedSendStop kill([](SendStep at) { return at == SendStep::Recorded; });
            Run();
        }
        ASSERT_EQ(MarkFiles().size(), 1);
        mark = email(MarkFiles()[0]);
        ASSERT_TRUE(ReadFile(mark).startsWith("accepted "));
        ASSERT_TRUE(platform::files::writeFile(mark, damage));
    }
    // The line of a run that holds the first message back for `mark`.
    static QString HeldLine(const QString& mark) {
        return QStringLiteral("Not sent: to a@example.org, \"A\": the record of sent mail %1 "
                              "cannot be read, and the server may have taken it at an earlier "
                              "run. It stays in the outbox until it is changed.")
            .arg(QDir::toNativeSeparators(mark));
    }
};

// Refused for good, a message is offered once; the runs after it say so
// without asking the server, until the person changes the message: a
// session storing it again (its modify date), another body, another
// receiver. Then it is offered once more.
TEST_F(MailOutboxTest, AMessageRefusedForGoodIsOfferedAgainOnlyOnceChanged) {
    const QString refused = QStringLiteral("refused@example.org");
    AddOutbox(kFirst, QStringLiteral("Refused <refused@example.org>"), QStringLiteral("one"),
              QStringLiteral("first"));
    MailRunResult result = Run();
    EXPECT_EQ(OffersTo(refused), 1);
    EXPECT_EQ(result.notSent,
              QStringList{QStringLiteral("Not sent: to refused@example.org, \"one\": 550 5.1.1 no "
                                         "such mailbox. It stays in the outbox until it is "
                                         "changed.")});

    result = Run();
    EXPECT_EQ(OffersTo(refused), 1);
    EXPECT_EQ(result.refused, 1);
    EXPECT_EQ(result.ExitStatus(), 3);
    EXPECT_EQ(result.notSent,
              QStringList{QStringLiteral(
                  "Not sent: to refused@example.org, \"one\": the server refused it at an "
                  "earlier run (550 5.1.1 no such mailbox). It stays in the outbox until it is "
                  "changed.")});
    EXPECT_EQ(CategoryOf(kFirst), 2);

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"stored again by a session", [&] { StoreAgain(kFirst); }},
        {"another body", [&] { MendBody(kFirst); }},
    };
    int offers = 1;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply();
        result = Run();
        EXPECT_EQ(OffersTo(refused), ++offers);
        EXPECT_EQ(result.refused, 1);
        ASSERT_EQ(result.notSent.size(), 1);
        EXPECT_TRUE(result.notSent[0].contains(QStringLiteral("\"one\": 550 5.1.1")))
            << result.notSent[0].toStdString();
        EXPECT_EQ(Run().refused, 1);
        EXPECT_EQ(OffersTo(refused), offers);
    }

    current().execute(QStringLiteral("update EmailMessage set MailTo = ? where RecordID = ?"),
                      {QStringLiteral("Kim <kim@example.org>"), kFirst});
    result = Run();
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(result.ExitStatus(), 0);
    EXPECT_EQ(OffersTo(refused), offers);
    EXPECT_EQ(CategoryOf(kFirst), 3);
    EXPECT_EQ(platform::files::kindOf(email(QStringLiteral("mailrune-refused.txt"))),
              platform::files::Kind::Missing);
}

// A line break inside an entry of a receiver text is refused with the
// entry, before any server is asked; one between entries (beside a comma,
// or at either end) splits as any blank does.
TEST_F(MailOutboxTest, AReceiverTextBrokenInsideAnEntryIsRefusedWithItsReason) {
    struct Case {
        const char* to;
        const char* cc;
        QStringList sentTo; // empty: refused
        const char* shown;  // the entry as the reason shows it
    };
    const Case cases[] = {
        {"bob@example.org\nevil@example.org", "", {}, "bob@example.org evil@example.org"},
        {"bob@example.org\r\n<evil@example.org>", "", {}, "bob@example.org <evil@example.org>"},
        {"\"Bob\" <bob@example.org>\nevil@example.org",
         "",
         {},
         "\"Bob\" <bob@example.org> evil@example.org"},
        {"Bob <bob@example.org\n>", "", {}, "Bob <bob@example.org >"},
        {"ann@example.org, Bob\r\n<bob@example.org>", "", {}, "Bob <bob@example.org>"},
        {"ann@example.org",
         "carl@example.org\rdan@example.org",
         {},
         "carl@example.org dan@example.org"},
        {"ann@example.org,\r\nbob@example.org",
         "",
         {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")},
         ""},
        {"\r\nann@example.org\r\n, \"Lee, Bob\" <bob@example.org>\r\n",
         "\ncarl@example.org\n",
         {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org"),
          QStringLiteral("carl@example.org")},
         ""},
    };
    qint32 id = kFirst;
    for (const Case& c : cases) {
        AddOutbox(id, QString::fromLatin1(c.to), QString::number(id), QStringLiteral("text"));
        current().execute(QStringLiteral("update EmailMessage set MailCC = ? where RecordID = ?"),
                          {QString::fromLatin1(c.cc), id});
        --id;
    }
    const MailRunResult result = Run();
    QStringList offered;
    QList<QStringList> received;
    id = kFirst;
    for (const Case& c : cases) {
        SCOPED_TRACE((QByteArray(c.to) + " / " + c.cc).toStdString());
        const QStringList lines =
            result.notSent.filter(QStringLiteral("\"%1\":").arg(QString::number(id)));
        if (c.sentTo.isEmpty()) {
            EXPECT_EQ(CategoryOf(id), 2);
            ASSERT_EQ(lines.size(), 1) << result.notSent.join(u'\n').toStdString();
            EXPECT_TRUE(lines[0].contains(
                QStringLiteral(": the address \"%1\" holds a line break. It stays in the outbox "
                               "until it is changed.")
                    .arg(QString::fromLatin1(c.shown))))
                << lines[0].toStdString();
            EXPECT_FALSE(lines[0].contains(QLatin1Char('\n')) ||
                         lines[0].contains(QLatin1Char('\r')));
        } else {
            EXPECT_EQ(CategoryOf(id), 3);
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
            offered += c.sentTo;
            received << c.sentTo;
        }
        --id;
    }
    // Nothing of a refused message reached the server.
    EXPECT_EQ(smtp.offered(), offered);
    QList<QStringList> got;
    for (const testing_support::SmtpSink::Received& message : smtp.received())
        got << message.receivers;
    EXPECT_EQ(got, received);
}

// The move to Sent fails at its row, at the counter or at its commit: the
// message the server took stays in the outbox with the counter as it was,
// and the run stops. The next run moves it without sending it again and
// sends the rest; every Sent message has its own number.
TEST_F(MailOutboxTest, AMoveToSentThatFailsAtAnyStepGivesNoNumberTwiceNorSendsTwice) {
    std::optional<platform::db::ScopedCommitFault> commitFault;
    struct Case {
        const char* name;
        std::function<void()> inject;
        std::function<void()> remove;
    };
    const Case cases[] = {
        {"the row",
         [&] {
             current().execute(QStringLiteral(
                 "create trigger NoSent before update on EmailMessage when new.Category = 3 "
                 "begin select raise(abort, 'no row'); end"));
         },
         [&] { current().execute(QStringLiteral("drop trigger NoSent")); }},
        {"the counter",
         [&] {
             appDb().execute(
                 QStringLiteral("create trigger NoCounter before update of EmailNewPCSent on "
                                "ApplicationDB begin select raise(abort, 'no counter'); end"));
         },
         [&] { appDb().execute(QStringLiteral("drop trigger NoCounter")); }},
        {"the commit",
         [&] {
             commitFault.emplace([](const QString& path) {
                 return path.endsWith(QStringLiteral("/Current.mdb")) ? SQLITE_FULL : SQLITE_OK;
             });
         },
         [&] { commitFault.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshOutbox();
        const qsizetype before = smtp.received().size();
        c.inject();
        MailRunResult result = Run();
        c.remove();
        EXPECT_TRUE(result.sendStopped);
        EXPECT_EQ(result.sent, 1); // what the server took, moved or not
        EXPECT_EQ(smtp.received().size(), before + 1);
        EXPECT_EQ(CategoryOf(kFirst), 2);
        EXPECT_EQ(CategoryOf(kSecond), 2);
        EXPECT_EQ(SentCounter(), 7);

        result = Run();
        EXPECT_EQ(result.sent, 1);
        EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
        EXPECT_EQ(smtp.received().size(), before + 2);
        EXPECT_EQ(SentNumbers(), (QList<int>{8, 9}));
        EXPECT_EQ(SentCounter(), 9);
    }
}

// A run killed at each point of a message's way from the outbox to Sent:
// the next run goes on from there, the server receives each message once
// and each takes its own number, the Sent counter keeping the last. The
// one exception is a kill between the server's reply and the mark that
// records it, a moment no record can close: that message goes again, under
// the same Message-ID, so that its receivers can tell it is the one they
// have.
TEST_F(MailOutboxTest, ARunKilledAtAnyPointOfASendGoesOnWithoutSendingTwiceOrRenumbering) {
    struct Case {
        SendStep step;
        const char* name;
        int receivedAtKill; // by the server, of the first message
        int movedAtKill;    // its row in Sent
        int sentAfter;      // taken by the server at the next run
    };
    const Case cases[] = {
        {SendStep::Marked, "marked, not yet offered", 0, 0, 2},
        {SendStep::Accepted, "taken by the server, not yet recorded", 1, 0, 2},
        {SendStep::Recorded, "taken and recorded", 1, 0, 1},
        {SendStep::Numbered, "its number chosen", 1, 0, 1},
        {SendStep::RowMoved, "its row in Sent, the counter behind", 1, 1, 1},
        {SendStep::CounterKept, "both databases done, the mark left", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshOutbox();
        const qsizetype before = smtp.received().size();
        {
            const ScopedSendStop kill([&c](SendStep at) { return at == c.step; });
            Run();
        }
        EXPECT_EQ(smtp.received().size(), before + c.receivedAtKill);
        EXPECT_EQ(CategoryOf(kFirst), c.movedAtKill ? 3 : 2);
        EXPECT_EQ(SentCounter(), c.step == SendStep::CounterKept ? 8 : 7);
        EXPECT_EQ(MarkFiles().size(), 1);

        const MailRunResult result = Run();
        EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
        EXPECT_EQ(result.sent, c.sentAfter);
        EXPECT_EQ(SentNumbers(), (QList<int>{8, 9}));
        EXPECT_EQ(
            Value(QStringLiteral("select TimeIndex from EmailMessage where RecordID = ?"), {kFirst})
                .toInt(),
            8);
        EXPECT_EQ(SentCounter(), 9);
        EXPECT_EQ(MarkFiles(), QStringList());
        const QList<testing_support::SmtpSink::Received> got = smtp.received().mid(before);
        QList<QByteArray> ids;
        for (const testing_support::SmtpSink::Received& message : got)
            if (message.receivers == QStringList{QStringLiteral("a@example.org")})
                ids << MessageId(message.data);
        ASSERT_EQ(ids.size(), c.step == SendStep::Accepted ? 2 : 1);
        EXPECT_EQ(ids.first(), ids.last());
        EXPECT_EQ(got.size() - ids.size(), 1); // the second message, once
    }
}

// A run cut after the row went into Sent and before the counter followed,
// then a session renumbering the Sent folder before the next run (the row
// and the counter both move up, the counter still behind the row): the next
// run numbers the next message after the row, not onto it.
TEST_F(MailOutboxTest, AMoveCutBeforeItsCounterAndASessionsRenumberingGiveNoNumberTwice) {
    FreshOutbox();
    {
        const ScopedSendStop kill([](SendStep at) { return at == SendStep::RowMoved; });
        Run();
    }
    ASSERT_EQ(SentNumbers(), QList<int>{8});
    ASSERT_EQ(SentCounter(), 7);
    // What a session's renumbering does: the desktop's Sent messages above
    // the last agreed number and the desktop's counter move up by as many as
    // the handheld numbered meanwhile.
    current().execute(QStringLiteral("update EmailMessage set TimeIndex = TimeIndex + 3 where "
                                     "Category = 3 and TimeIndex > 7"));
    appDb().execute(QStringLiteral("update ApplicationDB set EmailNewPCSent = EmailNewPCSent + 3 "
                                   "where DatabaseName = 'EmailMessage'"));

    const MailRunResult result = Run();
    EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
    EXPECT_EQ(SentNumbers(), (QList<int>{11, 12}));
    EXPECT_EQ(SentCounter(), 12);
    EXPECT_EQ(smtp.received().size(), 2);
    EXPECT_EQ(MarkFiles(), QStringList());
}

// A message the server took at an earlier run, its move to Sent cut short,
// is moved by the next run also when the mail server cannot be reached then
// (a move needs none), and is not said to be unsent; the message before it
// that was never taken waits, said.
TEST_F(MailOutboxTest, AMessageTakenEarlierIsMovedWhileTheServerCannotBeReached) {
    current().execute(QStringLiteral("delete from EmailMessage where RecordID >= 0"));
    AddOutbox(kFirst, QStringLiteral("later@example.org"), QStringLiteral("A"),
              QStringLiteral("first"));
    AddOutbox(kSecond, QStringLiteral("b@example.org"), QStringLiteral("B"),
              QStringLiteral("second"));
    {
        // The first is refused for now; the second is taken and the run
        // ends before its move.
        const ScopedSendStop kill([](SendStep at) { return at == SendStep::Recorded; });
        Run();
    }
    ASSERT_EQ(smtp.received().size(), 1);
    ASSERT_EQ(CategoryOf(kSecond), 2);
    // A port held but not listened on: every connection is refused.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    SetServers(pop.port(), ntohs(address.sin_port));

    const MailRunResult result = Run();
    EXPECT_EQ(CategoryOf(kFirst), 2);
    EXPECT_EQ(CategoryOf(kSecond), 3);
    EXPECT_EQ(SentNumbers(), QList<int>{8});
    EXPECT_EQ(SentCounter(), 8);
    EXPECT_EQ(result.sent, 0);
    ASSERT_EQ(result.notSent.size(), 1) << result.notSent.join(u'\n').toStdString();
    EXPECT_TRUE(result.notSent[0].startsWith(
        QStringLiteral("Not sent: to later@example.org, \"A\": the mail server cannot be reached")))
        << result.notSent[0].toStdString();
    EXPECT_EQ(MarkFiles(), QStringList());
    EXPECT_EQ(smtp.received().size(), 1);
}

// The disk fills up once the server has taken the first message: the
// acceptance is still recorded (in place, needing no room), the run says
// what truly stands (still in the outbox, or in Sent with the counter
// behind), offers nothing more, and the next run with room moves it
// without sending it again and numbers the rest after it.
TEST_F(MailOutboxTest, ADiskFullAfterTheServerTookAMessageIsSaidAsItStandsAndNothingGoesTwice) {
    std::optional<db::ScopedCommitFault> commits;
    std::optional<platform::files::ScopedWriteFault> writes;
    std::optional<kavritest::FullDiskVfs> disk;
    // Connections held open keep the databases' shared memory, which a full
    // disk would not let a new one make.
    const db::Database holdCurrent = current();
    const db::Database holdAppDb = appDb();
    auto fillAll = [&] {
        commits.emplace([](const QString&) { return SQLITE_FULL; });
        writes.emplace([](const QString&) { return ENOSPC; });
    };
    const QString current = QDir::toNativeSeparators(file(QStringLiteral("1/Current.mdb")));
    const QString appDb = QDir::toNativeSeparators(file(QStringLiteral("1/AppDB.mdb")));
    const QString stays =
        QStringLiteral("It stays in the outbox; the next run moves it without sending it again.");
    struct Case {
        const char* name;
        std::optional<SendStep> at; // none: full from the start of the run
        std::function<void()> fill;
        int category; // of the first message after the run
        QString line; // what the run says of it
    };
    const Case cases[] = {
        {"full from the start, databases only", std::nullopt,
         [&] { disk.emplace(file(QStringLiteral("1"))); }, 2,
         QStringLiteral("Sent, but not moved to Sent: to a@example.org, \"A\": ") + current +
             QStringLiteral(": the disk is full. ") + stays},
        {"full from the server's acceptance on", SendStep::Accepted, fillAll, 2,
         QStringLiteral("Sent, but not moved to Sent: to a@example.org, \"A\": ") + current +
             QStringLiteral(": the disk is full. ") + stays},
        {"full once the row moved", SendStep::RowMoved, fillAll, 3,
         QStringLiteral("Sent and moved to Sent as number 8: to a@example.org, \"A\": the Sent "
                        "counter cannot be kept: ") +
             appDb +
             QStringLiteral(": the disk is full. The next run keeps it before it numbers another "
                            "message.")},
        {"AppDB.mdb alone full once the row moved", SendStep::RowMoved,
         [&] {
             commits.emplace([](const QString& path) {
                 return path.endsWith(QStringLiteral("/AppDB.mdb")) ? SQLITE_FULL : SQLITE_OK;
             });
         },
         2,
         QStringLiteral("Sent, but not moved to Sent: to a@example.org, \"A\": the Sent counter "
                        "cannot be kept: ") +
             appDb + QStringLiteral(": the disk is full. ") + stays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshOutbox();
        const qsizetype before = smtp.received().size();
        MailRunResult result;
        {
            if (!c.at)
                c.fill();
            const ScopedSendStop fill([&c](SendStep step) {
                if (c.at == step)
                    c.fill();
                return false;
            });
            result = Run();
            commits.reset();
            writes.reset();
            disk.reset();
        }
        EXPECT_EQ(smtp.received().size(), before + 1);
        EXPECT_TRUE(result.sendStopped);
        EXPECT_EQ(result.ExitStatus(), 2);
        EXPECT_EQ(result.notSent,
                  (QStringList{c.line,
                               QStringLiteral("Not sent: to b@example.org, \"B\": the run stopped "
                                              "after a message it sent could not be moved to "
                                              "Sent. It is tried again at the next run.")}));
        EXPECT_EQ(CategoryOf(kFirst), c.category);
        EXPECT_EQ(CategoryOf(kSecond), 2);
        EXPECT_EQ(SentCounter(), 7);

        result = Run();
        EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
        EXPECT_EQ(smtp.received().size(), before + 2);
        EXPECT_EQ(SentNumbers(), (QList<int>{8, 9}));
        EXPECT_EQ(SentCounter(), 9);
        EXPECT_EQ(MarkFiles(), QStringList());
    }
}

// A disk full before the messages are offered: no mark can be written for
// any, so none is offered (once offered, a message whose acceptance cannot
// be recorded would go again), and the run says why of each, naming its
// own mark. The next run with room sends each message once.
TEST_F(MailOutboxTest, ADiskFullBeforeAMessageIsOfferedKeepsTheOutboxAsItIs) {
    FreshOutbox();
    const db::Database holdCurrent = current();
    const db::Database holdAppDb = appDb();
    MailRunResult result;
    {
        const kavritest::FullDiskVfs disk(file(QStringLiteral("1")));
        const platform::files::ScopedWriteFault full([](const QString&) { return ENOSPC; });
        result = Run();
    }
    EXPECT_EQ(smtp.received().size(), 0);
    EXPECT_EQ(result.ExitStatus(), 2);
    const QStringList full = result.notSent;
    EXPECT_EQ(CategoryOf(kFirst), 2);
    EXPECT_EQ(MarkFiles(), QStringList());

    result = Run();
    EXPECT_EQ(result.sent, 2);
    const QList<testing_support::SmtpSink::Received> got = smtp.received();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(SentNumbers(), (QList<int>{8, 9}));
    // The marks the full disk kept from being written, named by the
    // messages as they went.
    QStringList lines;
    for (const auto& [message, receiver] :
         {std::pair{got[0], QStringLiteral("a@example.org, \"A")},
          std::pair{got[1], QStringLiteral("b@example.org, \"B")}})
        lines << QStringLiteral("Not sent: to %1\": the record of sent mail cannot be written "
                                "(%2: disk full). It is tried again at the next run.")
                     .arg(receiver,
                          QDir::toNativeSeparators(email(SentMarkName(
                              QString::fromUtf8(MessageId(message.data)).mid(1).chopped(1)))));
    EXPECT_EQ(full, lines) << full.join(u'\n').toStdString();
}

// Only what the mark writer makes is taken for a mark. A mark that cannot
// be read is named and left as it is (it is not this run's to guess at);
// the temporary file of a mark whose writing a kill cut short goes to the
// trash. The user's own files named alike, in whatever letter case, are
// neither: at every run they stay as they are, unread and unnamed. None of
// them keeps the outbox from going.
TEST_F(MailOutboxTest, OnlyTheMarkWritersOwnFilesAreReadOrTaken) {
    FreshOutbox();
    enum class Fate { Named, Trashed, Kept };
    const struct {
        const char* name;
        QByteArray bytes;
        Fate fate;
    } found[] = {
        {"mailrune-sent-0123456789abcdef.txt", "accepted  x\n", Fate::Named},
        {"mailrune-sent-0123456789abcdef.txt.tmpab12", "sending", Fate::Trashed},
        {"mailrune-sent-00000000000000aa.txt.tmp1z141z3", "", Fate::Trashed},
        {"mailrune-sent-list.txt.tmp-mine", "my list", Fate::Kept},
        {"Mailrune-Sent-Notes.TXT", "my notes", Fate::Kept},
        {"mailrune-sent-notes.txt", "more notes", Fate::Kept},
        {"MAILRUNE-SENT-0123456789ABCDEF.TXT", "accepted  x\n", Fate::Kept},
        {"mailrune-sent-0123456789abcdef.txt.tmp-mine", "mine", Fate::Kept},
        {"mailrune-sent-0123456789abcdef.txt.TMPAB12", "mine too", Fate::Kept},
        {"mailrune-sent-0123456789abcdef.txt.tmpab12.bak", "a copy", Fate::Kept},
    };
    // Put there as a person would, each under exactly its own name.
    for (const auto& f : found) {
        QFile file(email(QString::fromLatin1(f.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) << f.name;
        ASSERT_EQ(file.write(f.bytes), f.bytes.size());
    }
    const QString trash = platform::files::trashFolder() + QStringLiteral("/files/");

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        progress.messages.clear();
        const MailRunResult result = Run();
        EXPECT_EQ(result.sent, run == 1 ? 2 : 0);
        EXPECT_EQ(smtp.received().size(), 2);
        const QString told = progress.messages.join(u'\n');
        for (const auto& f : found) {
            SCOPED_TRACE(f.name);
            const QString path = email(QString::fromLatin1(f.name));
            const QString named =
                QStringLiteral("The record of sent mail %1 cannot be read; it is left as it is.")
                    .arg(QDir::toNativeSeparators(path));
            EXPECT_EQ(told.contains(named), f.fate == Fate::Named) << told.toStdString();
            EXPECT_EQ(ReadFile(path), f.fate == Fate::Trashed ? QByteArray("<missing>") : f.bytes);
            EXPECT_EQ(ReadFile(trash + QString::fromLatin1(f.name)),
                      f.fate == Fate::Trashed ? f.bytes : QByteArray("<missing>"));
        }
    }
}

// The notes a run changes reach the ledger in one write at the end of its
// send step, however many: here the notes of forty messages deleted since
// the server refused them and of three deleted while held back for marks
// that cannot be read (those marks go to the trash first), beside the note
// of a message still held. A run that changes no note leaves the ledger as
// it is.
TEST_F(MailOutboxTest, TheNotesARunChangesReachTheLedgerInOneWrite) {
    const QByteArray damage("garbled");
    QString mark;
    ASSERT_NO_FATAL_FAILURE(MarkFirstUnreadable(damage, mark));
    ASSERT_EQ(Run().notSent, QStringList{HeldLine(mark)});
    const QByteArray held = ReadFile(Ledger());
    ASSERT_TRUE(held.startsWith(QByteArray::number(kFirst) + ' ')) << held.constData();

    QByteArray ledger = held;
    for (qint32 id = 1000; id < 1040; ++id)
        ledger += QByteArray::number(id) + " 0123456789abcdef0123456789abcdef 550 5.1.1 no such "
                                           "mailbox\n";
    QStringList goneMarks;
    for (qint32 id = 2000; id < 2003; ++id) {
        const QString messageId = QStringLiteral("<gone-%1@example.org>").arg(id);
        goneMarks << SentMarkName(messageId);
        ASSERT_TRUE(platform::files::writeFile(email(goneMarks.last()), damage));
        ledger += QByteArray::number(id) + " 0123456789abcdef0123456789abcdef " +
                  goneMarks.last().toUtf8() + ' ' + messageId.toUtf8() + '\n';
    }
    ASSERT_TRUE(platform::files::writeFile(Ledger(), ledger));

    for (const int writes : {1, 0}) {
        SCOPED_TRACE(writes);
        int written = 0;
        progress.messages.clear();
        {
            const platform::files::ScopedWriteFault count([&](const QString& path) {
                written += QFileInfo(path).fileName() == QFileInfo(Ledger()).fileName();
                return 0;
            });
            EXPECT_EQ(Run().notSent, QStringList{HeldLine(mark)});
        }
        EXPECT_EQ(written, writes);
        EXPECT_EQ(ReadFile(Ledger()), held);
        EXPECT_EQ(ReadFile(mark), damage);
        for (const QString& gone : std::as_const(goneMarks)) {
            EXPECT_FALSE(MarkFiles().contains(gone)) << gone.toStdString();
            EXPECT_EQ(Trashed(gone, damage), 1) << gone.toStdString();
            EXPECT_FALSE(progress.messages.join(u'\n').contains(gone));
        }
    }
}

// The ledgers and the run journal are Mailrune's under exactly the names it
// writes, and only there. The user's files named alike, in another letter
// case or with more to the name, stay as they are at every run, byte for
// byte, out of the trash and unnamed, whatever they hold (here what
// Mailrune's own would: a sent id, a refusal, a killed run's journal naming
// a body file of the user's). Meanwhile Mailrune writes its refusal note and
// reads it back, takes an older Mailrune's sent id and a killed run's
// journal under their own names, writes its journal under its own, and
// sends the trash the temporary files its writes of these left.
TEST_F(MailOutboxTest, TheLedgersAndTheJournalAreMailrunesOnlyUnderTheirOwnNames) {
    current().execute(QStringLiteral("delete from EmailMessage where RecordID >= 0"));
    AddOutbox(kFirst, QStringLiteral("Refused <refused@example.org>"), QStringLiteral("one"),
              QStringLiteral("first"));
    AddOutbox(kSecond, QStringLiteral("b@example.org"), QStringLiteral("B"),
              QStringLiteral("second"));
    const QByteArray sentId = QByteArray::number(kSecond) + '\n';
    const QByteArray refusal =
        QByteArray::number(kSecond) + " 0123456789abcdef0123456789abcdef 550 5.1.1 no such\n";
    const QByteArray journal =
        "next " + QByteArray::number(0x6fffffff) + "\nids " + QByteArray::number(0x6ffffffe) + '\n';
    enum class Fate { Kept, Trashed };
    const struct {
        const char* name;
        QByteArray bytes;
        Fate fate;
    } found[] = {
        {"MAILRUNE-SENT.TXT", sentId, Fate::Kept},
        {"Mailrune-Sent.txt", sentId, Fate::Kept},
        {"Mailrune-Refused.txt", refusal, Fate::Kept},
        {"Mailrune-Run.txt", journal, Fate::Kept},
        {"MAILRUNE-RUN.TXT", journal, Fate::Kept},
        {"6ffffffe.txt", "a body no row names", Fate::Kept},
        {"mailrune-sent.txt.bak", sentId, Fate::Kept},
        {"mailrune-run.txt.tmp-mine", journal, Fate::Kept},
        {"mailrune-refused.txt.TMPAB12", refusal, Fate::Kept},
        {"Mailrune-Refused.txt.tmpab12", refusal, Fate::Kept},
        {"mailrune-sent.txt.tmpab12.bak", sentId, Fate::Kept},
        {"mailrune-sent.txt.tmpab12", sentId, Fate::Trashed},
        {"mailrune-refused.txt.tmp0", "", Fate::Trashed},
        {"mailrune-run.txt.tmp1z141z3", journal, Fate::Trashed},
    };
    // Put there as a person would, each under exactly its own name.
    const auto place = [this](const QString& name, const QByteArray& bytes) {
        QFile file(email(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) << name.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    for (const auto& f : found)
        ASSERT_NO_FATAL_FAILURE(place(QString::fromLatin1(f.name), f.bytes));
    const QString trash = platform::files::trashFolder() + QStringLiteral("/files/");
    const auto leftAsTheyWere = [&] {
        const QString told = progress.messages.join(u'\n');
        for (const auto& f : found) {
            SCOPED_TRACE(f.name);
            const QString name = QString::fromLatin1(f.name);
            EXPECT_EQ(ReadFile(email(name)),
                      f.fate == Fate::Trashed ? QByteArray("<missing>") : f.bytes);
            EXPECT_EQ(ReadFile(trash + name),
                      f.fate == Fate::Trashed ? f.bytes : QByteArray("<missing>"));
            EXPECT_FALSE(told.contains(name)) << told.toStdString();
        }
    };
    const QString ownSent = email(QStringLiteral("mailrune-sent.txt"));
    const QString ownJournal = email(QStringLiteral("mailrune-run.txt"));
    const auto offers = [this] { return smtp.offered().join(u' ').toStdString(); };

    // The refusal goes into Mailrune's own ledger, and holds the message
    // back at the next run.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        progress.messages.clear();
        const MailRunResult result = Run();
        EXPECT_EQ(result.sent, run == 1 ? 1 : 0);
        EXPECT_EQ(result.refused, 1);
        EXPECT_EQ(offers(), "refused@example.org b@example.org");
        EXPECT_EQ(smtp.received().size(), 1);
        EXPECT_TRUE(ReadFile(Ledger()).startsWith(QByteArray::number(kFirst) + ' '))
            << ReadFile(Ledger()).constData();
        EXPECT_EQ(ReadFile(ownSent), QByteArray("<missing>"));
        EXPECT_EQ(ReadFile(ownJournal), QByteArray("<missing>"));
        leftAsTheyWere();
    }

    // An older Mailrune's sent id and a killed run's journal under their
    // own names are taken; the run receiving mail writes its journal under
    // its own name too.
    AddOutbox(kThird, QStringLiteral("c@example.org"), QStringLiteral("C"),
              QStringLiteral("third"));
    ASSERT_NO_FATAL_FAILURE(
        place(QStringLiteral("mailrune-sent.txt"), QByteArray::number(kThird) + '\n'));
    ASSERT_NO_FATAL_FAILURE(place(QStringLiteral("mailrune-run.txt"),
                                  "next " + QByteArray::number(0x6fff0001) + "\nids " +
                                      QByteArray::number(0x6fff0000) + '\n'));
    ASSERT_NO_FATAL_FAILURE(place(IdName(0x6fff0000, "txt"), "a killed run's"));
    testing_support::DovecotServer mail{kUser, kPassword, Mailbox()};
    QString why;
    ASSERT_TRUE(mail.start(&why)) << why.toStdString();
    SetServers(mail.port(), smtp.port());
    progress.messages.clear();
    QStringList written;
    MailRunResult result;
    {
        const platform::files::ScopedWriteFault watch([&written](const QString& path) {
            written << QFileInfo(path).fileName();
            return 0;
        });
        result = Run();
    }
    EXPECT_EQ(result.received, 3);
    EXPECT_EQ(result.refused, 1);
    EXPECT_EQ(offers(), "refused@example.org b@example.org");
    EXPECT_EQ(CategoryOf(kThird), 3);
    EXPECT_TRUE(written.contains(QStringLiteral("mailrune-run.txt")))
        << written.join(u' ').toStdString();
    EXPECT_EQ(ReadFile(ownSent), QByteArray("<missing>"));
    EXPECT_EQ(ReadFile(ownJournal), QByteArray("<missing>"));
    EXPECT_EQ(ReadFile(email(IdName(0x6fff0000, "txt"))), QByteArray("<missing>"));
    leftAsTheyWere();
}

// A message's mark is written and removed under its own name only. The
// user's file named as the mark in capitals is theirs: it is neither
// rewritten as the mark nor taken for it, and the message goes once.
TEST_F(MailOutboxTest, AMarksNameInOtherLettersIsTheUsersFile) {
    FreshOutbox();
    {
        const ScopedSendStop kill([](SendStep at) { return at == SendStep::Marked; });
        Run();
    }
    ASSERT_EQ(MarkFiles().size(), 1);
    const QString mark = MarkFiles()[0];
    const QString copy = mark.toUpper();
    ASSERT_TRUE(QFile::remove(email(mark)));
    ASSERT_TRUE(platform::files::writeFile(email(copy), "the person's copy"));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        progress.messages.clear();
        const MailRunResult result = Run();
        EXPECT_EQ(result.sent, run == 1 ? 2 : 0);
        EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
        EXPECT_EQ(smtp.received().size(), 2);
        EXPECT_EQ(MarkFiles(), QStringList{copy});
        EXPECT_EQ(ReadFile(email(copy)), QByteArray("the person's copy"));
        EXPECT_EQ(Trashed(copy, "the person's copy"), 0);
        EXPECT_FALSE(progress.messages.join(u'\n').contains(copy));
    }
}

// The mark of a message the server took (a run killed once the acceptance
// was recorded) emptied or garbled afterwards: the message may have reached
// its receivers, so it is not offered again. Every run names it with its
// mark, which stays as it is, until what the message would send changes
// (another subject, body or receiver): then it is offered once and the old
// mark goes to the trash, as it does when the message leaves the outbox.
// Nothing else lets it go: not a session storing it again with nothing
// changed but its date, not the server written another way with the user
// renamed (the server would get the same Message-ID again), not the
// ledger's note copied under the id of another message (also at a run that
// cannot tell which messages the outbox holds), not a note in the form an
// older Mailrune wrote whose fingerprint no longer matches.
TEST_F(MailOutboxTest, AMessageWhoseMarkCannotBeReadWaitsUntilChangedAndThenGoesOnce) {
    const QString ledger = Ledger();
    // The ledger's note of the first message copied by hand under `id`.
    auto copyNoteOfFirst = [&ledger](qint32 id) {
        const QByteArray first = QByteArray::number(kFirst) + ' ';
        const QByteArray text = ReadFile(ledger);
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith(first)) {
                ASSERT_TRUE(platform::files::writeFile(ledger, text + QByteArray::number(id) + ' ' +
                                                                   line.mid(first.size()) + '\n'));
                return;
            }
        FAIL() << "no note of the first message";
    };
    struct Damage {
        const char* name;
        QByteArray bytes;
    };
    const Damage damages[] = {
        {"emptied", QByteArray()},
        {"garbled", QByteArray("acc\xff\x00pted    \n\x01\x02", 17)},
    };
    struct Change {
        const char* name;
        std::function<void()> apply;
        bool lifts;   // the hold: the message goes on, its mark to the trash
        int sent;     // by the run after it
        int category; // of the message then (0: gone)
    };
    const Change changes[] = {
        {"stored again by a session", [&] { StoreAgain(kFirst); }, false, 0, 2},
        {"another subject",
         [&] {
             current().execute(
                 QStringLiteral("update EmailMessage set Subject = 'A again' where RecordID = ?"),
                 {kFirst});
         },
         true, 1, 3},
        {"another body", [&] { MendBody(kFirst); }, true, 1, 3},
        {"another receiver",
         [&] {
             current().execute(
                 QStringLiteral("update EmailMessage set MailCC = 'c@example.org' where "
                                "RecordID = ?"),
                 {kFirst});
         },
         true, 1, 3},
        {"deleted from the outbox",
         [&] {
             current().execute(QStringLiteral("delete from EmailMessage where RecordID = ?"),
                               {kFirst});
         },
         true, 0, 0},
        {"the server written another way and the user renamed",
         [&] {
             SetServerTexts(QStringLiteral("127.0.0.1:%1").arg(pop.port()),
                            QStringLiteral("localhost:%1").arg(smtp.port()));
             db::openDatabase(file(QStringLiteral("Profile.mdb")))
                 .execute(QStringLiteral("update UserData set UserName = 'Kim A. Lee'"));
             ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                              QStringLiteral("LastUser"),
                                              QStringLiteral("Kim A. Lee")));
         },
         false, 0, 2},
        {"its note copied under the id of the message sent", [&] { copyNoteOfFirst(kSecond); },
         false, 0, 2},
        {"its note copied under the id of the message sent, at a run that cannot read its body",
         [&] {
             copyNoteOfFirst(kSecond);
             const QString body = email(IdName(kFirst, "txt"));
             const QString away = email(QStringLiteral("away.txt"));
             ASSERT_TRUE(platform::files::moveFile(body, away));
             EXPECT_EQ(Run().sent, 0);
             ASSERT_TRUE(platform::files::moveFile(away, body));
         },
         false, 0, 2},
        {"its note as an older Mailrune wrote it, its fingerprint no longer matching",
         [&] {
             ASSERT_TRUE(platform::files::writeFile(
                 ledger, QByteArray::number(kFirst) + " 0123456789abcdef0123456789abcdef " +
                             MarkFiles().value(0).toUtf8() + '\n'));
         },
         false, 0, 2},
    };
    for (const Damage& damage : damages) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(damage.name) + ", " + change.name);
            SetServers(pop.port(), smtp.port());
            ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                             QStringLiteral("LastUser"),
                                             QStringLiteral("Kim Lee")));
            const qsizetype before = smtp.received().size();
            const int offers = OffersTo(QStringLiteral("a@example.org"));
            QString mark;
            ASSERT_NO_FATAL_FAILURE(MarkFirstUnreadable(damage.bytes, mark));
            const int inTrash = Trashed(mark, damage.bytes);
            const QStringList held{HeldLine(mark)};

            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE(run);
                progress.messages.clear();
                const MailRunResult result = Run();
                EXPECT_EQ(OffersTo(QStringLiteral("a@example.org")), offers + 1);
                EXPECT_EQ(smtp.received().size(), before + 2); // the second message, once
                EXPECT_EQ(result.sent, run == 1 ? 1 : 0);
                EXPECT_EQ(result.ExitStatus(), 3);
                EXPECT_EQ(result.notSent, held);
                EXPECT_EQ(progress.messages, QStringList{result.notSent.join(u'\n')});
                EXPECT_EQ(ReadFile(mark), damage.bytes);
                EXPECT_EQ(CategoryOf(kFirst), 2);
            }

            change.apply();
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE(run);
                progress.messages.clear();
                const MailRunResult result = Run();
                const int sent = run == 1 ? change.sent : 0;
                EXPECT_EQ(result.sent, sent);
                EXPECT_EQ(OffersTo(QStringLiteral("a@example.org")), offers + 1 + change.sent);
                EXPECT_EQ(smtp.received().size(), before + 2 + change.sent);
                EXPECT_EQ(CategoryOf(kFirst), change.category);
                if (change.lifts) {
                    EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
                    EXPECT_EQ(progress.messages, QStringList());
                    EXPECT_EQ(MarkFiles(), QStringList());
                    EXPECT_EQ(Trashed(mark, damage.bytes), inTrash + 1);
                    EXPECT_EQ(platform::files::kindOf(ledger), platform::files::Kind::Missing);
                } else {
                    EXPECT_EQ(result.ExitStatus(), 3);
                    EXPECT_EQ(result.notSent, held);
                    EXPECT_EQ(progress.messages, QStringList{result.notSent.join(u'\n')});
                    EXPECT_EQ(ReadFile(mark), damage.bytes);
                    EXPECT_EQ(Trashed(mark, damage.bytes), inTrash);
                }
            }
        }
    }
}

// A message held back for its unreadable mark is held in whichever folder
// it stands, and by what it would send, not by its date: moved to Drafts for
// a run, which says nothing of it or its mark, then back to the outbox
// unchanged or stored again by a session (a new modify date, nothing else,
// as a move between folders on the handheld leaves it), it still waits, and
// the server has had it once. Another text or another receiver then lets it
// go, once, and its old mark goes to the trash.
TEST_F(MailOutboxTest, AHeldMessageMovedOutOfTheOutboxAndBackWaitsUntilWhatItSaysChanges) {
    const struct {
        const char* name;
        bool redated;
    } returns[] = {{"back unchanged", false}, {"back stored again by a session", true}};
    const struct {
        const char* name;
        const char* receiver; // the one it then goes to
        std::function<void()> apply;
    } changes[] = {
        {"another text", "a@example.org", [&] { MendBody(kFirst); }},
        {"another receiver", "d@example.org",
         [&] {
             current().execute(
                 QStringLiteral("update EmailMessage set MailTo = 'd@example.org' where "
                                "RecordID = ?"),
                 {kFirst});
         }},
    };
    const QByteArray damage("accepted\xff");
    auto moveFirst = [&](MailFolder folder) {
        current().execute(QStringLiteral("update EmailMessage set Category = ? where RecordID = ?"),
                          {int(folder), kFirst});
    };
    for (const auto& back : returns) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(back.name) + ", then " + change.name);
            const QString receiver = QString::fromLatin1(change.receiver);
            QString mark;
            ASSERT_NO_FATAL_FAILURE(MarkFirstUnreadable(damage, mark));
            const int offers = OffersTo(receiver);
            const int inTrash = Trashed(mark, damage);
            EXPECT_EQ(Run().notSent, QStringList{HeldLine(mark)});

            moveFirst(MailFolder::Draft);
            progress.messages.clear();
            EXPECT_EQ(Run().ExitStatus(), 0);
            EXPECT_EQ(progress.messages, QStringList());
            EXPECT_EQ(ReadFile(mark), damage);

            moveFirst(MailFolder::Outbox);
            if (back.redated)
                StoreAgain(kFirst);
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE(run);
                const MailRunResult result = Run();
                EXPECT_EQ(result.notSent, QStringList{HeldLine(mark)});
                EXPECT_EQ(result.ExitStatus(), 3);
                EXPECT_EQ(OffersTo(receiver), offers);
                EXPECT_EQ(ReadFile(mark), damage);
                EXPECT_EQ(CategoryOf(kFirst), 2);
            }

            change.apply();
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE(run);
                const MailRunResult result = Run();
                EXPECT_EQ(result.sent, run == 1 ? 1 : 0);
                EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
                EXPECT_EQ(OffersTo(receiver), offers + 1);
                EXPECT_EQ(CategoryOf(kFirst), 3);
                EXPECT_EQ(MarkFiles(), QStringList());
                EXPECT_EQ(Trashed(mark, damage), inTrash + 1);
                EXPECT_EQ(platform::files::kindOf(Ledger()), platform::files::Kind::Missing);
            }
        }
    }
}

// A run killed once the server took a message and that was recorded leaves
// the message's mark. Moved to Drafts for a run and back to the outbox
// unchanged, the message is only moved to Sent: the server has had it once.
// Deleted instead, it takes its mark with it.
TEST_F(MailOutboxTest, AMarkStaysWithItsMessageInWhicheverFolderItStands) {
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "moved to Drafts and back" : "deleted");
        FreshOutbox();
        const qsizetype before = smtp.received().size();
        {
            const ScopedSendStop kill([](SendStep at) { return at == SendStep::Recorded; });
            Run();
        }
        ASSERT_EQ(MarkFiles().size(), 1);
        if (comesBack)
            current().execute(QStringLiteral("update EmailMessage set Category = ? where "
                                             "RecordID = ?"),
                              {int(MailFolder::Draft), kFirst});
        else
            current().execute(QStringLiteral("delete from EmailMessage where RecordID = ?"),
                              {kFirst});
        EXPECT_EQ(Run().ExitStatus(), 0);
        EXPECT_EQ(MarkFiles().size(), comesBack ? 1 : 0);
        if (comesBack) {
            current().execute(QStringLiteral("update EmailMessage set Category = ? where "
                                             "RecordID = ?"),
                              {int(MailFolder::Outbox), kFirst});
            const MailRunResult result = Run();
            EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
            EXPECT_EQ(CategoryOf(kFirst), 3);
            EXPECT_EQ(MarkFiles(), QStringList());
        }
        int toFirst = 0;
        for (const testing_support::SmtpSink::Received& message : smtp.received().mid(before))
            toFirst += message.receivers == QStringList{QStringLiteral("a@example.org")};
        EXPECT_EQ(toFirst, 1);
    }
}

// A held message deleted takes its unreadable mark to the trash, and only
// then its note, whatever else the run meets: another message whose body
// file is missing (the run cannot tell which message that one is), a kill
// once the mark is in the trash, a note that cannot be dropped, a kill while
// another message is offered. The mark is in the trash after that run, and
// no run after it says anything of it. So too when the message was changed
// and sent at a run that could not compose the other: its note stayed
// with the mark it no longer holds the message back by.
TEST_F(MailOutboxTest, AHeldMessageDeletedTakesItsMarkToTheTrashWhateverTheRunMeets) {
    struct Case {
        const char* name;
        bool otherComposes;                 // the other outbox message
        bool changedFirst;                  // the held message changed and sent before
        std::function<bool(SendStep)> stop; // the run after the delete
        bool ledgerFixed;                   // its notes cannot be changed in that run
    };
    const Case cases[] = {
        {"another message cannot be composed", false, false, {}, false},
        {"another message cannot be composed, the run killed once the mark is in the trash", false,
         false, [](SendStep at) { return at == SendStep::HeldMarkTrashed; }, false},
        {"another message cannot be composed, the note cannot be dropped", false, false, {}, true},
        {"the run killed while another message is offered", true, false,
         [](SendStep at) { return at == SendStep::Marked; }, false},
        {"changed and sent while another message cannot be composed, then deleted from Sent",
         false,
         true,
         {},
         false},
    };
    const QByteArray damage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int offers = OffersTo(QStringLiteral("a@example.org"));
        QString mark;
        ASSERT_NO_FATAL_FAILURE(MarkFirstUnreadable(damage, mark));
        const QString markName = QFileInfo(mark).fileName();
        EXPECT_EQ(Run().notSent, QStringList{HeldLine(mark)});
        ASSERT_TRUE(ReadFile(Ledger()).contains(markName.toUtf8()));
        const int inTrash = Trashed(mark, damage);
        AddOutbox(kThird, QStringLiteral("c@example.org"), QStringLiteral("C"),
                  QStringLiteral("third"));
        if (!c.otherComposes) {
            ASSERT_TRUE(platform::files::removeFile(email(IdName(kThird, "txt"))));
        }
        if (c.changedFirst) {
            MendBody(kFirst);
            progress.messages.clear();
            EXPECT_EQ(Run().sent, 1);
            EXPECT_FALSE(progress.messages.join(u'\n').contains(markName))
                << progress.messages.join(u'\n').toStdString();
            ASSERT_EQ(CategoryOf(kFirst), 3);
        }
        current().execute(QStringLiteral("delete from EmailMessage where RecordID = ?"), {kFirst});
        {
            const ScopedSendStop stop(c.stop);
            std::optional<platform::files::ScopedRenameFault> fixed;
            if (c.ledgerFixed)
                fixed.emplace([this](const QString& path) {
                    return QFileInfo(path).fileName() == QFileInfo(Ledger()).fileName() ? EROFS : 0;
                });
            Run();
        }
        EXPECT_EQ(Trashed(mark, damage), inTrash + 1);
        EXPECT_FALSE(MarkFiles().contains(markName));

        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            progress.messages.clear();
            const MailRunResult result = Run();
            EXPECT_FALSE(progress.messages.join(u'\n').contains(markName))
                << progress.messages.join(u'\n').toStdString();
            EXPECT_EQ(result.ExitStatus(), c.otherComposes ? 0 : 3);
        }
        EXPECT_EQ(platform::files::kindOf(Ledger()), platform::files::Kind::Missing);
        EXPECT_EQ(Trashed(mark, damage), inTrash + 1);
        EXPECT_EQ(OffersTo(QStringLiteral("a@example.org")), offers + (c.changedFirst ? 2 : 1));
    }
}

// Mailrune killed after the server took a message and before its move to
// Sent was committed (the move waits for Current.mdb, which the test holds):
// the next run moves that message without sending it again, then sends the
// next under the following number.
TEST_F(MailOutboxTest, AMailruneKilledBeforeItsMoveToSentSendsNothingTwice) {
    FreshOutbox();
    db::Database held = current();
    held.beginTrans();
    QProcess mailrune;
    StartProgram(mailrune, {QStringLiteral("/S")});
    const QDeadlineTimer deadline(120000);
    // Its mark says the message is being moved, under number 8.
    auto noted = [&] {
        const QStringList marks = MarkFiles();
        return marks.size() == 1 &&
               ReadFile(email(marks[0]))
                   .startsWith("moving             8\n" + QByteArray::number(kFirst));
    };
    while (!noted() && !deadline.hasExpired() && mailrune.state() != QProcess::NotRunning)
        QThread::msleep(20);
    ASSERT_TRUE(noted()) << mailrune.readAllStandardOutput().toStdString()
                         << mailrune.readAllStandardError().toStdString();
    mailrune.kill();
    ASSERT_TRUE(mailrune.waitForFinished(60000));
    held.rollback();
    EXPECT_EQ(smtp.received().size(), 1);
    EXPECT_EQ(CategoryOf(kFirst), 2);
    EXPECT_EQ(SentCounter(), 7);

    const MailRunResult result = Run();
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(smtp.received().size(), 2);
    EXPECT_EQ(SentNumbers(), (QList<int>{8, 9}));
    EXPECT_EQ(SentCounter(), 9);
    EXPECT_EQ(MarkFiles(), QStringList());
}

// The messages an older Mailrune sent and did not move (its list of sent
// ids) are moved, never sent, and the list goes once they are. A run killed
// at any step of the first one's move leaves the list as it was; the next
// run finishes that move under the number it took and moves the other.
TEST_F(MailOutboxTest, WhatAnOlderMailruneSentIsMovedOnceWhereverARunIsKilled) {
    const QString list = email(QStringLiteral("mailrune-sent.txt"));
    for (const SendStep step : {SendStep::Numbered, SendStep::RowMoved, SendStep::CounterKept}) {
        SCOPED_TRACE(int(step));
        FreshOutbox();
        const qsizetype before = smtp.received().size();
        const QByteArray ids =
            QByteArray::number(kFirst) + '\n' + QByteArray::number(kSecond) + '\n';
        ASSERT_TRUE(platform::files::writeFile(list, ids));
        {
            const ScopedSendStop kill([step](SendStep at) { return at == step; });
            Run();
        }
        EXPECT_EQ(ReadFile(list), ids);
        const MailRunResult result = Run();
        EXPECT_EQ(result.sent, 0);
        EXPECT_EQ(result.ExitStatus(), 0) << result.notSent.join(u'\n').toStdString();
        EXPECT_EQ(smtp.received().size(), before);
        EXPECT_EQ(CategoryOf(kFirst), 3);
        EXPECT_EQ(SentNumbers(), (QList<int>{8, 9}));
        EXPECT_EQ(SentCounter(), 9);
        EXPECT_EQ(MarkFiles(), QStringList());
        EXPECT_EQ(platform::files::kindOf(list), platform::files::Kind::Missing);
    }
}

// Without the bookkeeping row (a run whose login failed never made it) the
// first sent message takes 4097 and the row is made with it, so the next
// message takes 4098.
TEST_F(MailOutboxTest, WithoutTheBookkeepingRowSentMessagesStillTakeANumberEach) {
    FreshOutbox();
    appDb().execute(
        QStringLiteral("delete from ApplicationDB where DatabaseName = 'EmailMessage'"));
    SetServers(1, smtp.port());
    const MailRunResult result = Run();
    EXPECT_TRUE(result.loginFailed);
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(SentNumbers(), (QList<int>{4097, 4098}));
    EXPECT_EQ(SentCounter(), 4098);
}

} // namespace
} // namespace mailtest
