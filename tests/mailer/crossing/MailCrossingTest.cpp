// Mail between the servers and the handheld: a message Mailrune fetched from
// a real POP3 server (dovecot) reaches the simulated handheld's inbox at the
// next Pivane session, and a message written on the handheld reaches the
// PC's outbox in that session and goes out through a real SMTP server
// (aiosmtpd) at the next Mailrune run, ending in Sent on both sides.

#include "mailer/rune/MailExchange.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/Recordset.h"
#include "sim/SimFixture.h"
#include "sync/link/PdaText.h"
#include "sync/records/EmailPassword.h"
#include "sync/records/MailStore.h"
#include "tests/mailer/proto/support/MailServers.h"
#include "tests/sync/session/SessionFixture.h"

#include <QThread>

namespace sessiontest {
namespace {

using testing_support::DovecotServer;
using testing_support::SmtpSink;

const std::string kMailDb = "Email Message Database";
constexpr quint32 kCounterRecord = 0x80001001;
constexpr quint32 kWrittenOnHandheld = 1001;
const QString kLogin = QStringLiteral("ann");
const QString kPassword = QStringLiteral("s3cret word");

QString textOf(const sim::Bytes& field) {
    return TextFromPdaCut(
        QByteArray(reinterpret_cast<const char*>(field.data()), qsizetype(field.size())));
}

class MailCrossingTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        QString why;
        ASSERT_TRUE(m_pop.start(&why)) << why.toStdString();
        ASSERT_TRUE(m_smtp.start(&why)) << why.toStdString();
        ASSERT_TRUE(QDir(m_programDir.path()).mkpath(QStringLiteral("3/EMail")));
        platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")))
            .execute(QStringLiteral("update UserData set EmailUserName = ?, EmailPassword = ?, "
                                    "EmailPOP3 = ?, EmailSMTP = ?, EmailAddress = ? "
                                    "where UserName = 'Ann Lee'"),
                     {kLogin, EncodeEmailPassword(kPassword),
                      QStringLiteral("127.0.0.1:%1").arg(m_pop.port()),
                      QStringLiteral("127.0.0.1:%1").arg(m_smtp.port()),
                      QStringLiteral("ann@example.org")});
        ASSERT_TRUE(platform::settings::writeValue(
            platform::settings::Hive::CurrentUser, platform::settings::kSharedKey,
            QStringLiteral("LastUser"), QStringLiteral("Ann Lee")));
        // Only the mail synchronises, both ways.
        setAllOptions(0);
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName = "
                               "'EmailMessage'"));

        // The handheld's mailbox: its folder counters, its four folders and
        // one mail its owner wrote and left in the outbox.
        sim::SimDatabase mailbox;
        mailbox.name = kMailDb;
        mailbox.records.push_back(
            mailboxRecord(kCounterRecord, 0, std::vector<QByteArray>(4, QByteArray(4, 0))));
        const char* folders[] = {"Inbox", "Outbox", "Sent", "Draft"};
        for (quint8 n = 1; n <= 4; ++n)
            mailbox.records.push_back(mailboxRecord(
                0x80000000u + n, n, {TextToPda(QString::fromLatin1(folders[n - 1]))}));
        mailbox.records.push_back(mailboxRecord(
            kWrittenOnHandheld, 2,
            {TextToPda(u"20260601120000"), QByteArray(4, 0), TextToPda(u""),
             TextToPda(u"Bob <bob@example.org>"), TextToPda(u""), TextToPda(u""),
             TextToPda(u"From the handheld"), TextToPda(u"Written on the way.\rAnn")}));
        m_handheld.addDatabase(mailbox);
    }

    MailRunResult exchange() { return RunMailExchange(m_programDir.path(), nullptr); }

    std::optional<sim::SimRecord> handheldMail(quint32 id) const {
        const std::optional<sim::SimDatabase> db = m_handheld.database(kMailDb);
        if (db)
            for (const sim::SimRecord& r : db->records)
                if (r.id == id)
                    return r;
        return std::nullopt;
    }
    QVariantMap pcMail(quint32 id) const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        platform::db::Recordset row =
            db.openRecordset(platform::db::RecordsetType::Snapshot,
                             QStringLiteral("select Category, Subject, TimeIndex from EmailMessage "
                                            "where RecordID = ?"),
                             {qint32(id)});
        if (row.isEof())
            return {};
        return {{QStringLiteral("Category"), row.value(0)},
                {QStringLiteral("Subject"), row.value(1)},
                {QStringLiteral("TimeIndex"), row.value(2)}};
    }
    // The ids of the inbox rows with this subject.
    QList<quint32> pcInbox(const QString& subject) const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        QList<quint32> ids;
        for (platform::db::Recordset rows = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select RecordID from EmailMessage where Category = 1 and "
                                "Subject = ?"),
                 {subject});
             !rows.isEof(); rows.moveNext())
            ids << quint32(rows.value(0).toLongLong());
        return ids;
    }

    DovecotServer m_pop{kLogin,
                        kPassword,
                        {"From: Carl <carl@example.org>\r\nTo: ann@example.org\r\n"
                         "Subject: From the server\r\nMessage-ID: <m1@example.org>\r\n\r\n"
                         "Fetched by the PC.\r\n"}};
    SmtpSink m_smtp;
};

TEST_F(MailCrossingTest, MailCrossesFromTheServerToTheHandheldAndBack) {
    const SessionStepsOverride steps(SessionSteps{});

    // The PC fetches the server's mail; the outbox is still empty.
    const MailRunResult fetched = exchange();
    ASSERT_EQ(fetched.received, 1);
    EXPECT_EQ(fetched.sent, 0);
    const QList<quint32> inbox = pcInbox(QStringLiteral("From the server"));
    ASSERT_EQ(inbox.size(), 1);
    const quint32 fetchedId = inbox.first();

    // The session carries it to the handheld's inbox with its body, and the
    // handheld's written mail to the PC's outbox.
    ASSERT_TRUE(runSession());
    expectCommonTail();
    EXPECT_TRUE(m_log.contains(QStringLiteral("EMail Message OK"))) << m_log.toStdString();
    const std::optional<sim::SimRecord> onHandheld = handheldMail(fetchedId);
    ASSERT_TRUE(onHandheld) << commandLog();
    EXPECT_EQ(onHandheld->category, 1);
    ASSERT_GE(onHandheld->fields.size(), 8u);
    EXPECT_EQ(textOf(onHandheld->fields[6]), QStringLiteral("From the server"));
    EXPECT_EQ(textOf(onHandheld->fields[7]), QStringLiteral("Fetched by the PC."));
    EXPECT_TRUE(textOf(onHandheld->fields[2]).contains(QStringLiteral("carl@example.org")));
    EXPECT_EQ(pcMail(kWrittenOnHandheld).value(QStringLiteral("Category")).toInt(), 2);
    EXPECT_TRUE(m_smtp.received().isEmpty());

    // The next run sends the handheld's mail and moves it to Sent. It runs a
    // few seconds after the session, as a person's would: a desktop change
    // within the handheld's two-second date precision of the last sync is
    // not a change to the next session.
    const QDateTime sessionEnd = QDateTime::currentDateTime();
    while (QDateTime::currentDateTime() < sessionEnd.addSecs(kDateToleranceSeconds + 2))
        QThread::msleep(100);
    const MailRunResult sent = exchange();
    EXPECT_EQ(sent.newMessages, 0);
    EXPECT_EQ(sent.sent, 1);
    EXPECT_EQ(sent.ExitStatus(), 0);
    const QList<SmtpSink::Received> got = m_smtp.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].mailFrom, QStringLiteral("ann@example.org"));
    EXPECT_EQ(got[0].receivers, QStringList{QStringLiteral("bob@example.org")});
    EXPECT_TRUE(got[0].data.contains("Subject: From the handheld")) << got[0].data.toStdString();
    EXPECT_TRUE(got[0].data.contains("Written on the way.\r\nAnn")) << got[0].data.toStdString();
    EXPECT_EQ(pcMail(kWrittenOnHandheld).value(QStringLiteral("Category")).toInt(), 3);

    // And the session after that shows it in the handheld's Sent folder.
    m_handheld.clearTranscript();
    ASSERT_TRUE(runSession());
    const std::optional<sim::SimRecord> sentOnHandheld = handheldMail(kWrittenOnHandheld);
    ASSERT_TRUE(sentOnHandheld) << commandLog();
    EXPECT_EQ(sentOnHandheld->category, 3) << m_log.toStdString() << commandLog();
    EXPECT_EQ(m_smtp.received().size(), 1); // sent once
}

// The sample handheld `make run` synchronises says one thing about deleting
// fetched mail on the server wherever a person or Mailrune reads it: the
// handheld's settings that Unitprefs shows (the session copies them over the
// template's), and the Sent folder record whose flag Mailrune follows.
TEST(SampleHandheldTest, ItsTwoDeleteOnServerSettingsAgree) {
    std::string error;
    const std::optional<sim::Fixture> sample = sim::loadFixtureFile(KAVRI_SAMPLE_FIXTURE, &error);
    ASSERT_TRUE(sample) << error;
    std::optional<bool> folderSays;
    for (const sim::SimDatabase& database : sample->databases) {
        // E-mail settings of the handheld's own (records 1006 to 1009 of its
        // setup database) would replace the template's.
        for (const sim::SimRecord& record : database.records) {
            if (database.name == "SySetupDatabase") {
                EXPECT_TRUE(record.id < 1006 || record.id > 1009) << record.id;
            }
            if (database.name == kMailDb && record.id == kDeleteOnServerFolderRecord)
                folderSays = (record.flags & 0x10) != 0;
        }
    }
    ASSERT_TRUE(folderSays);
    // A user's AppDB.mdb as a new user gets it.
    QTemporaryDir folder;
    platform::db::copyDatabaseFile(qEnvironmentVariable("KAVRI_TEST_DATA") +
                                       QStringLiteral("/AppDB.def"),
                                   folder.filePath(QStringLiteral("AppDB.mdb")));
    platform::db::Database appDb =
        platform::db::openDatabase(folder.filePath(QStringLiteral("AppDB.mdb")));
    int rows = 0;
    for (platform::db::Recordset settings = appDb.openRecordset(
             platform::db::RecordsetType::Snapshot,
             QStringLiteral("select SystemValue from SystemSetting where SystemSettingSubItem = "
                            "'DELETEMAIL'"));
         !settings.isEof(); settings.moveNext(), ++rows)
        EXPECT_EQ(settings.value(0).toString() == QStringLiteral("On"), *folderSays);
    EXPECT_GT(rows, 0);
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
