// The e-mail message conduit: the mail date and address list conversions,
// the writer's body files and its message-id match, the folder rows and the
// folder counter record, handheld overrides, the resend tolerance, the
// two-way deletions outside the zone, the conflict rows, and mails of three
// folders crossing both ways with their bodies.

#include "PictureConduitFixture.h"
#include "platform/db/Transaction.h"
#include "sync/conduits/Email.h"
#include "sync/conduits/EmailFolderCounters.h"
#include "sync/conduits/EmailMessage.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/MailStore.h"
#include "sync/session/ConduitDispatch.h"
#include "sync/session/ui/ConflictDlg.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <sqlite3.h>

namespace conduittest {
namespace {

inline const std::string kMailDb = "Email Message Database";
constexpr quint32 kCounterRecord = kMailFolderCounterRecordId;
constexpr quint32 kPcMade = 0x7FFFFFF0;

QByteArray le32(qint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

struct Mail {
    QString date; // handheld mail date text
    qint32 timeIndex = 0;
    QString from;
    QString to;
    QString subject;
    QString body;
    QString messageId; // a ninth field when not empty
};

std::vector<QByteArray> mailFields(const Mail& m) {
    std::vector<QByteArray> f{m.date.isEmpty() ? QByteArray() : TextToPda(m.date),
                              le32(m.timeIndex),
                              TextToPda(m.from),
                              TextToPda(m.to),
                              TextToPda(u""),
                              TextToPda(u""),
                              TextToPda(m.subject),
                              TextToPda(m.body)};
    if (!m.messageId.isEmpty())
        f.push_back(TextToPda(m.messageId));
    return f;
}

PdaRecordHeader mailHeader(quint32 id, const QDateTime& date, quint8 folder,
                           const std::vector<QByteArray>& fields) {
    PdaRecordHeader h;
    h.recordId = id;
    h.modifyDate = packed(date);
    h.category = folder;
    h.fieldCount = static_cast<quint16>(fields.size());
    return h;
}

QByteArray mailBody(const std::vector<QByteArray>& fields) {
    QByteArray body;
    for (const QByteArray& f : fields)
        EXPECT_TRUE(AppendRecordField(body, f));
    return body;
}

class EmailMessageTest : public PictureConduitTest {
protected:
    void SetUp() override {
        PictureConduitTest::SetUp();
        if (HasFatalFailure())
            return;
        resetHandheld();
    }

    // The mailbox with its counter record (all counters 0, as the desktop's)
    // and its four folder records, which the handheld gives in the archived
    // listing only.
    void resetHandheld() {
        addEmptyPdaDatabase(kMailDb);
        addPdaRecord(kMailDb,
                     {kCounterRecord, at(-500), std::vector<QByteArray>(4, QByteArray(4, 0))});
        const char* names[] = {"Inbox", "Outbox", "Sent", "Draft"};
        for (quint8 n = 1; n <= 4; ++n)
            addPdaRecord(kMailDb, {kCategoryRecordBase + n,
                                   at(-500),
                                   {TextToPda(QString::fromLatin1(names[n - 1]))},
                                   static_cast<quint8>(n == 3 ? 0x10 : 0),
                                   false,
                                   n});
    }

    void addPdaMail(quint32 id, const QDateTime& date, quint8 folder, const Mail& mail) {
        addPdaRecord(kMailDb, {id, date, mailFields(mail), 0, false, folder});
    }

    static void addPcMail(qint32 id, const QDateTime& date, int folder, const QString& subject,
                          const QString& body, const QString& messageId = QString()) {
        const QString file = EmailBodyFileName(static_cast<quint32>(id));
        g_pCurrentDb->execute(
            QStringLiteral("insert into EmailMessage (RecordID, ModifyDate, Category, MailDate, "
                           "TimeIndex, MailFrom, MailTo, Subject, Body, MessageID) values "
                           "(?, ?, ?, ?, 3, 'me@example.org', 'you@example.org', ?, ?, ?)"),
            {id, date, folder, QDateTime(QDate(2026, 5, 4), QTime(9, 30, 16)), subject, file,
             messageId.isEmpty() ? QString(QLatin1String("")) : messageId});
        ASSERT_TRUE(WriteEmailBody(g_strUserFolder, file, body));
    }

    static std::optional<QString> bodyFile(quint32 id) {
        return ReadEmailBody(g_strUserFolder, EmailBodyFileName(id));
    }
    static bool bodyFileExists(quint32 id) {
        return platform::files::isFile(EmailBodyFolder(g_strUserFolder) + EmailBodyFileName(id));
    }
    static QVariant column(quint32 id, const char* name) {
        const std::optional<QVariantMap> row = pcRow(g_pCurrentDb.get(), kEmailMessageTable, id);
        return row ? row->value(QString::fromLatin1(name)) : QVariant(QStringLiteral("<none>"));
    }
    std::optional<QByteArray> pdaMailField(quint32 id, std::size_t index) const {
        return pdaField(kMailDb, id, index);
    }
};

// --- Conversions -----------------------------------------------------------------------------

TEST(MailDate, ClampsEachPartAndFallsBackToNow) {
    const QDateTime now(QDate(2026, 7, 8), QTime(10, 11, 12));
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"20260304050607", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))},
        {"2026", QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
        {"20261304050607", QDateTime(QDate(2026, 1, 4), QTime(5, 6, 7))},
        {"20260300050607", QDateTime(QDate(2026, 3, 1), QTime(5, 6, 7))},
        {"20260304246060", QDateTime(QDate(2026, 3, 4), QTime(0, 0))},
        {"2026030405", QDateTime(QDate(2026, 3, 4), QTime(5, 0))},
        {"", now},
        {"202", now},
        {"20230231", QDateTime()}, // no such day: the column stays Null
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MailDateFromPda(QString::fromLatin1(c.text), now), c.expected);
    }
    EXPECT_EQ(MailDateToJetText(u"20260304050607", now), u"03 04 2026 05:06:07");
    EXPECT_EQ(MailDateToDisplayText(u"20230231", now), QString());
    EXPECT_EQ(MailDateToDisplayText(u"20260304050607", now),
              FormatSyncDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))));

    PdaDateTime t = OleDateToPdaDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(FormatPdaMailDate(t), u"20260102030405");
}

TEST(MailAddressList, LinesOnTheHandheldAndCommasOnThePc) {
    EXPECT_EQ(AddressListFromPda(TextFromPda("ann@example.org\rbob@example.org\0")),
              u"ann@example.org,bob@example.org");
    const struct {
        const char* pc;
        const char* pda; // the zero byte that ends it not written
    } cases[] = {
        {"ann@example.org,bob@example.org", "ann@example.org\r\nbob@example.org"},
        {"Ann<ann@example.org>", "Ann <ann@example.org>"},
        {"Ann     <ann@example.org>", "Ann <ann@example.org>"},
        {"  ann@example.org \t ", "ann@example.org"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pc);
        EXPECT_EQ(AddressListToPda(TextToPda(QString::fromLatin1(c.pc))), QByteArray(c.pda) + '\0');
    }
}

// --- The writer ---------------------------------------------------------------------------------

TEST_F(EmailMessageTest, TheWriterStoresTheRowAndItsBodyFileWhole) {
    const struct {
        const char* what;
        quint8 folder;
        QDateTime mailDate;
    } cases[] = {
        {"received: the mail's own date", 1, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))},
        {"sent: the mail's own date", 3, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))},
        {"outbox: the handheld's date", 2, at(10)},
        {"draft: the handheld's date", 4, at(10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Mail mail{"20260304050607",
                        12,
                        "ann@example.org\rbob@example.org",
                        "me@example.org",
                        "Hello",
                        "line one\rline two",
                        c.folder == 1 ? "<id1@example.org>" : ""};
        const std::vector<QByteArray> fields = mailFields(mail);
        g_nStoredOnPcCount = 0;
        ASSERT_EQ(StoreEmailMessageRecord(g_pCurrentDb.get(), 1001,
                                          mailHeader(1001, at(10), c.folder, fields),
                                          mailBody(fields)),
                  0);
        EXPECT_EQ(g_nStoredOnPcCount, 1);
        EXPECT_EQ(column(1001, "MailDate").toDateTime(), c.mailDate);
        EXPECT_EQ(column(1001, "TimeIndex").toInt(), 12);
        EXPECT_EQ(column(1001, "MailFrom").toString(), u"ann@example.org,bob@example.org");
        EXPECT_EQ(column(1001, "Body").toString(), u"000003e9.txt");
        EXPECT_EQ(column(1001, "MessageID").toString(), c.folder == 1 ? u"<id1@example.org>" : u"");
        EXPECT_EQ(bodyFile(1001), u"line one\r\nline two");
    }
}

TEST_F(EmailMessageTest, TheBodyFolderIsFoundWhateverItsSpelling) {
    ASSERT_TRUE(QDir(g_strUserFolder).mkpath(QStringLiteral("Email")));
    const std::vector<QByteArray> fields = mailFields({"", 0, "a", "b", "s", "text", ""});
    ASSERT_EQ(StoreEmailMessageRecord(g_pCurrentDb.get(), 7, mailHeader(7, at(0), 3, fields),
                                      mailBody(fields)),
              0);
    EXPECT_TRUE(QFile::exists(g_strUserFolder + QStringLiteral("Email/00000007.txt")));
    EXPECT_FALSE(QDir(g_strUserFolder).entryList(QDir::Dirs).contains(QStringLiteral("EMail")));
}

// A body that cannot be written fails the store: the old row and file stay,
// and a routine keeps the record for the next session.
TEST_F(EmailMessageTest, AnUnwritableBodyFileFailsTheStore) {
    addPcMail(1001, at(-100), 1, "old subject", "old body");
    // A folder where the body file goes: nothing can be renamed over it.
    const QString path = EmailBodyFolder(g_strUserFolder) + EmailBodyFileName(1001);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    const Mail mail{"", 0, "a", "b", "new subject", "new", ""};
    const std::vector<QByteArray> fields = mailFields(mail);
    g_nStoredOnPcCount = 0;
    EXPECT_EQ(StoreEmailMessageRecord(g_pCurrentDb.get(), 1001, mailHeader(1001, at(10), 1, fields),
                                      mailBody(fields)),
              1);
    EXPECT_EQ(column(1001, "Subject").toString(), u"old subject");
    EXPECT_EQ(g_nStoredOnPcCount, 0);

    addPdaMail(1001, at(10), 1, mail);
    EXPECT_EQ(SyncEmailMessagePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_TRUE(dialog().LogText().contains(u"EmailMessage record 1001 not stored on the PC"))
        << dialog().LogText().toStdString();
    EXPECT_EQ(column(1001, "Subject").toString(), u"old subject");
}

// A received mail the desktop mailer fetched too: one row, which takes the
// handheld's id and dates and keeps its columns and its body under the new
// name; sent back, the desktop's body goes.
TEST_F(EmailMessageTest, AFetchedMailTakesTheHandheldsIdAndKeepsItsBody) {
    for (int (*routine)(SessionHost&) : {&SyncEmailMessagePdaToPc, &SyncEmailMessageTwoWay}) {
        nextCase();
        g_pCurrentDb->execute(QStringLiteral("delete from EmailMessage"));
        resetHandheld();
        setMarksOf(kEmailMessageTable, 1000, 0x7FFFFF00);
        addPcMail(static_cast<qint32>(kPcMade), at(-100), 1, "desktop subject",
                  "desktop body\r\nsecond line", "<m1@example.org>");
        addPdaMail(1005, at(20), 1,
                   {"20260304050607", 4, "ann@example.org", "me@example.org", "changed subject",
                    "handheld body", "<m1@example.org>"});
        g_nStoredOnPcCount = 0;

        ASSERT_EQ(routine(dialog()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(pcIdsOf(g_pCurrentDb.get(), kEmailMessageTable).count(kPcMade), 0u);
        EXPECT_EQ(column(1005, "Subject").toString(), u"desktop subject");
        EXPECT_EQ(column(1005, "Body").toString(), u"000003ed.txt");
        EXPECT_EQ(column(1005, "MailDate").toDateTime(),
                  QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        EXPECT_EQ(column(1005, "ModifyDate").toDateTime(), at(20));
        EXPECT_EQ(bodyFile(1005), u"desktop body\r\nsecond line");
        EXPECT_FALSE(bodyFileExists(kPcMade));
        EXPECT_EQ(g_nStoredOnPcCount, 0);

        sim::SimDatabase mailbox = *m_handheld.database(kMailDb);
        mailbox.remove(1005);
        m_handheld.addDatabase(mailbox);
        ASSERT_EQ(SyncEmailMessagePcToPda(dialog()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(pdaMailField(1005, 7), TextToPda(u"desktop body\rsecond line"));
    }
}

// --- Folders and the counter record ---------------------------------------------------------

TEST_F(EmailMessageTest, FoldersComeFromTheHandheldAndTheCounterRecordIsNeverAMessage) {
    const std::vector<sim::Bytes> counters =
        m_handheld.database(kMailDb)->find(kCounterRecord)->fields;
    for (int (*routine)(SessionHost&) :
         {&SyncEmailMessagePdaToPc, &SyncEmailMessagePcToPda, &SyncEmailMessageTwoWay}) {
        nextCase();
        // Shown in the plain listing too, as some handhelds do.
        sim::SimDatabase mailbox = *m_handheld.database(kMailDb);
        mailbox.categoriesInPlainListing = true;
        m_handheld.addDatabase(mailbox);
        ASSERT_EQ(routine(dialog()), 0) << m_handheld.formatCommandLog();
        const std::optional<sim::SimRecord> counter = pdaRecord(kMailDb, kCounterRecord);
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->fields, counters);
        for (quint8 n = 1; n <= 4; ++n) {
            const std::optional<sim::SimRecord> folder =
                pdaRecord(kMailDb, kCategoryRecordBase + n);
            ASSERT_TRUE(folder) << int(n);
            EXPECT_EQ(folder->fields.size(), 1u) << "never written over as a message";
        }
        EXPECT_EQ(column(kCategoryRecordBase + 2, "MailFrom").toString(), u"Outbox");
        EXPECT_TRUE(column(kCategoryRecordBase + 3, "Secret").toBool());
        for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()})
            EXPECT_EQ(pcIdsOf(db, kEmailMessageTable).count(static_cast<qint32>(kCounterRecord)),
                      0u);
    }
    const std::vector<QByteArray> fields = mailFields({"", 0, "a", "b", "s", "text", ""});
    EXPECT_EQ(StoreEmailMessageRecord(g_pCurrentDb.get(), kCounterRecord,
                                      mailHeader(kCounterRecord, at(0), 0, fields),
                                      mailBody(fields)),
              1);
    EXPECT_EQ(
        pcIdsOf(g_pCurrentDb.get(), kEmailMessageTable).count(static_cast<qint32>(kCounterRecord)),
        0u);
}

// Without the counter record the one-way routines move nothing; both ways
// goes on without the counters.
TEST_F(EmailMessageTest, WithoutTheCounterRecordOnlyBothWaysGoesOn) {
    const struct {
        const char* what;
        int (*routine)(SessionHost&);
        int result;
    } cases[] = {{"handheld overrides", &SyncEmailMessagePdaToPc, 1},
                 {"desktop overrides", &SyncEmailMessagePcToPda, 1},
                 {"both ways", &SyncEmailMessageTwoWay, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        resetHandheld();
        sim::SimDatabase mailbox = *m_handheld.database(kMailDb);
        mailbox.remove(kCounterRecord);
        m_handheld.addDatabase(mailbox);
        g_pCurrentDb->execute(QStringLiteral("delete from EmailMessage"));
        setMarksOf(kEmailMessageTable, 1000, 0x7FFFFF00);
        addPdaMail(1001, at(10), 1, {"", 0, "a", "b", "from the handheld", "x", ""});
        addPcMail(static_cast<qint32>(kPcMade), at(10), 2, "from the desktop", "y");
        EXPECT_EQ(c.routine(dialog()), c.result) << m_handheld.formatCommandLog();
        const bool moved = c.result == 0;
        EXPECT_EQ(pcRow(g_pCurrentDb.get(), kEmailMessageTable, 1001).has_value(), moved);
        EXPECT_EQ(pdaRecord(kMailDb, kPcMade).has_value(), moved);
    }
}

// The archive pass keeps the Current.mdb row: only the Recycle.mdb copy goes.
TEST_F(EmailMessageTest, ArchivingAMailKeepsItsCurrentRow) {
    addPcMail(1001, at(-100), 3, "old", "old body");
    g_pRecycleDb->execute(QStringLiteral("insert into EmailMessage (RecordID, ModifyDate, "
                                         "Category) values (1001, ?, 3)"),
                          {at(-200)});
    addPdaRecord(kMailDb, {1001, at(10), mailFields({"", 0, "a", "b", "archived", "kept", ""}),
                           sim::kFlagArchive, true, 3});
    ASSERT_EQ(ArchiveEmailMessageRecords(*m_handheld.databaseHandle(kMailDb)), 0);
    EXPECT_EQ(pcRow(g_pArchiveDb.get(), kEmailMessageTable, 1001)->value("Subject").toString(),
              u"archived");
    EXPECT_EQ(column(1001, "Subject").toString(), u"old");
    EXPECT_FALSE(pcRow(g_pRecycleDb.get(), kEmailMessageTable, 1001));
    EXPECT_FALSE(pdaRecord(kMailDb, 1001)) << m_handheld.formatCommandLog();
}

// The handheld's version replaces the Current.mdb row; the mail the user
// deleted earlier stays in Recycle.mdb.
TEST_F(EmailMessageTest, HandheldOverridesLeavesTheRecycledCopy) {
    nextCase();
    resetHandheld();
    addPdaMail(1001, at(10), 3, {"", 0, "a", "b", "handheld subject", "x", ""});
    g_pRecycleDb->execute(QStringLiteral("insert into EmailMessage (RecordID, ModifyDate, "
                                         "Category, Subject) values (1001, ?, 3, 'recycled')"),
                          {at(-200)});
    ASSERT_EQ(SyncEmailMessagePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(column(1001, "Subject").toString(), u"handheld subject");
    const std::optional<QVariantMap> recycled = pcRow(g_pRecycleDb.get(), kEmailMessageTable, 1001);
    ASSERT_TRUE(recycled);
    EXPECT_EQ(recycled->value("Subject").toString(), u"recycled");
}

// Every mail whose date differs, whichever side is newer, replaces the
// desktop row; a mail of the same date is not read; rows the handheld lacks
// go to Recycle.mdb (the body file stays); the folder rows stay; no message
// is written or deleted on the handheld (only the counter record is
// rewritten).
TEST_F(EmailMessageTest, HandheldOverridesReplacesTheDesktopAndSendsNoMessage) {
    nextCase();
    resetHandheld();
    g_pCurrentDb->execute(QStringLiteral("delete from EmailMessage"));
    addPdaMail(900, at(-50), 3, {"", 0, "a", "b", "handheld same date", "x", ""});
    addPcMail(900, at(-50), 3, "desktop same date", "y");
    addPdaMail(901, at(20), 3, {"", 0, "a", "b", "handheld older", "x", ""});
    addPcMail(901, at(40), 3, "desktop newer", "y");
    addPdaMail(902, at(-50), 4, {"", 0, "a", "b", "handheld only", "x", ""});
    addPcMail(903, at(40), 3, "desktop only", "y");
    addPcMail(static_cast<qint32>(kPcMade), at(40), 2, "desktop new", "y");
    g_pCurrentDb->execute(QStringLiteral("insert into EmailMessage (RecordID, ModifyDate, "
                                         "Category, MailFrom) values (?, ?, 1, 'Inbox')"),
                          {static_cast<qint32>(kCategoryRecordBase + 1), at(-500)});

    ASSERT_EQ(SyncEmailMessagePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(column(900, "Subject").toString(), u"desktop same date");
    EXPECT_EQ(column(901, "Subject").toString(), u"handheld older");
    EXPECT_EQ(column(902, "Subject").toString(), u"handheld only");
    for (const quint32 id : {903u, kPcMade}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(pcRow(g_pCurrentDb.get(), kEmailMessageTable, id));
        EXPECT_TRUE(pcRow(g_pRecycleDb.get(), kEmailMessageTable, id));
        EXPECT_TRUE(bodyFileExists(id));
    }
    EXPECT_TRUE(pcRow(g_pCurrentDb.get(), kEmailMessageTable, kCategoryRecordBase + 1));
    EXPECT_EQ(pdaMailField(901, 6), TextToPda(u"handheld older"));
    EXPECT_FALSE(pdaMailField(903, 6));
    EXPECT_FALSE(pdaMailField(kPcMade, 6));
    const std::string counter = QString::asprintf("0x%08X", kCounterRecord).toStdString();
    for (const char* command : {"WriteRecord", "DeleteRecord"}) {
        for (const std::string& request : requestsNamed(command))
            EXPECT_NE(request.find(counter), std::string::npos) << command << " " << request;
    }
    for (const std::string& request : requestsNamed("ReadRecord"))
        EXPECT_EQ(request.find("0x00000384"), std::string::npos) << request;
}

// --- Desktop overrides handheld -------------------------------------------------------------

TEST_F(EmailMessageTest, DesktopOverridesResendsOnlyFromThreeSecondsApart) {
    const struct {
        int pcSeconds;
        bool sent;
    } cases[] = {{0, false}, {2, false}, {-2, false}, {3, true}, {-3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pcSeconds);
        nextCase();
        resetHandheld();
        g_pCurrentDb->execute(QStringLiteral("delete from EmailMessage"));
        // Second 0 of a handheld date reads as second 1.
        addPdaMail(1001, at(10), 3, {"", 0, "a", "b", "handheld subject", "x", ""});
        addPcMail(1001, at(10 + c.pcSeconds), 3, "desktop subject", "y");
        ASSERT_EQ(SyncEmailMessagePcToPda(dialog()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(pdaMailField(1001, 6),
                  TextToPda(c.sent ? u"desktop subject" : u"handheld subject"));
    }
}

// --- Both ways: outside the zone --------------------------------------------------------------

// Outside the unsynchronised zone a mail one side lacks was deleted there,
// unless the other side changed it since the last synchronisation: the
// handheld's at all, the desktop's by 3 seconds or more. A deletion on the PC
// is outright (nothing in Recycle.mdb, the body file stays); a mail back from
// the handheld loses its Recycle.mdb and Archive.mdb copies of the same mail
// (as the PC put it away, dated anew); inside the zone both are new.
TEST_F(EmailMessageTest, BothWaysDeletesOutsideTheZoneOnlyWhatTheOtherSideLeftUnchanged) {
    const OneSidedRecord cases[] = {
        {900, OnlyOn::Pc, -50, false},       {901, OnlyOn::Pc, 2, false},
        {902, OnlyOn::Pc, 3, true},          {904, OnlyOn::Pda, -50, false},
        {905, OnlyOn::Pda, -2, false},       {906, OnlyOn::Pda, 2, true},
        {0x7FFFFEF0, OnlyOn::Pc, -50, true}, {1001, OnlyOn::Pda, -50, true},
    };
    nextCase();
    resetHandheld();
    setMarksOf({kEmailMessageTable}, 1000, 0x7FFFFF00);
    for (const auto& c : cases) {
        const QString subject = QStringLiteral("S%1").arg(c.id);
        if (c.side == OnlyOn::Pc) {
            addPcMail(static_cast<qint32>(c.id), at(c.seconds), 3, subject, "body");
        } else {
            const Mail mail{"", 0, "a", "b", subject, "x", ""};
            // Only an id the PC has known can have copies there.
            if (c.id > 1000) {
                addPdaMail(c.id, at(c.seconds), 3, mail);
                continue;
            }
            // The handheld holds it as the PC last sent it: the copies' fields.
            const std::vector<QByteArray> fields = mailFields(mail);
            for (Database* db : {g_pRecycleDb.get(), g_pArchiveDb.get()})
                ASSERT_EQ(StoreConduitRecord(EmailMessageConduit(), db, c.id,
                                             mailHeader(c.id, at(-200), 3, fields),
                                             mailBody(fields)),
                          StoreResult::Stored);
            bool unread = false;
            const std::optional<QVariantMap> copy =
                selectRow(g_pArchiveDb.get(), kEmailMessageTable, c.id, &unread);
            ASSERT_TRUE(copy);
            const std::optional<std::vector<QByteArray>> sent =
                EmailMessageConduit().fieldsFromRow(*copy);
            ASSERT_TRUE(sent);
            addPdaRecord(kMailDb, {c.id, at(c.seconds), *sent, 0, false, 3});
        }
    }

    ASSERT_EQ(SyncEmailMessageTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString subject = QStringLiteral("S%1").arg(c.id);
        const std::optional<QByteArray> onPda = pdaMailField(c.id, 6);
        EXPECT_EQ(onPda.has_value(), c.kept) << m_handheld.formatCommandLog();
        EXPECT_EQ(column(c.id, "Subject").toString(), c.kept ? subject : QStringLiteral("<none>"));
        if (c.kept) {
            EXPECT_EQ(*onPda, TextToPda(subject));
        }
        if (c.side == OnlyOn::Pc) {
            EXPECT_FALSE(pcRow(g_pRecycleDb.get(), kEmailMessageTable, c.id));
            EXPECT_TRUE(bodyFileExists(c.id));
            // Sent back over nothing: the handheld had no copy to delete first.
            const std::string id = QString::asprintf("0x%08X", c.id).toStdString();
            for (const std::string& request : requestsNamed("DeleteRecord"))
                EXPECT_EQ(request.find(id), std::string::npos) << request;
        } else if (c.id <= 1000) {
            // A mail the PC deleted earlier keeps its copies only while it stays deleted.
            EXPECT_EQ(pcRow(g_pRecycleDb.get(), kEmailMessageTable, c.id).has_value(), !c.kept);
            EXPECT_EQ(pcRow(g_pArchiveDb.get(), kEmailMessageTable, c.id).has_value(), !c.kept);
        }
    }
}

// --- Both ways: the conflict rows -----------------------------------------------------------

TEST_F(EmailMessageTest, ConflictsAreAskedForTheFourFoldersOnlyWithFiveRows) {
    setMarksOf(kEmailMessageTable, 1000, 0x7FFFFF00);
    // A draft with neither sender nor subject on both sides.
    addPdaMail(900, at(20), 4, {"", 0, "", "", "", "pda draft", ""});
    addPcMail(900, at(10), 4, "", "pc draft");
    g_pCurrentDb->execute(QStringLiteral(
        "update EmailMessage set MailFrom = '  ', MailTo = '' where RecordID = 900"));
    // Folder 5 on the handheld, 0 on the desktop: left alone without asking.
    addPdaMail(901, at(20), 5, {"", 0, "a", "b", "pda 901", "x", ""});
    addPcMail(901, at(10), 1, "pc 901", "y");
    addPdaMail(902, at(20), 1, {"", 0, "a", "b", "pda 902", "x", ""});
    addPcMail(902, at(10), 0, "pc 902", "y");
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    prompter.answer(ConflictAnswer::Choice::PdaOverrides);
    const ScopedConflictPrompter scoped(prompter);

    ASSERT_EQ(SyncEmailMessageTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(prompter.asked().size(), 1u);
    const ConflictView& view = prompter.asked().front();
    EXPECT_EQ(view.rows, 5);
    EXPECT_EQ(view.rowHeightTwips, (std::vector<int>{290, 290, 290, 570, 290}));
    EXPECT_EQ(view.pcCells,
              (std::vector<std::vector<QString>>{{"Modify Date", EmailConflictDate(at(10))},
                                                 {"Folder", "Draft"},
                                                 {"From", "[Default User]"},
                                                 {"To", " "},
                                                 {"Subject", "[No Subject]"}}));
    EXPECT_EQ(view.pdaCells.at(1), (std::vector<QString>{"Folder", "Draft"}));
    EXPECT_EQ(view.pdaCells.at(2), (std::vector<QString>{"From", "[Default User]"}));
    EXPECT_EQ(view.pdaCells.at(3), (std::vector<QString>{"To", " "}));
    EXPECT_EQ(view.pdaCells.at(4), (std::vector<QString>{"Subject", "[No Subject]"}));
    EXPECT_EQ(bodyFile(900), u"pda draft");
    EXPECT_EQ(column(901, "Subject").toString(), u"pc 901");
    EXPECT_EQ(pdaMailField(901, 6), TextToPda(u"pda 901"));
    EXPECT_EQ(column(902, "Subject").toString(), u"pc 902");
    EXPECT_EQ(pdaMailField(902, 6), TextToPda(u"pda 902"));
}

TEST_F(EmailMessageTest, TheDispatcherRunsTheConduitAsTheEmailGroupsLastMember) {
    addPdaMail(1001, at(10), 1, {"", 0, "a", "b", "subject", "body", ""});
    // The group begins with the address book, as in a session: its one OK
    // line speaks for what failed since then, not for a step of an earlier
    // test.
    sim::SimDatabase addressBook;
    addressBook.name = "Email Database";
    m_handheld.addDatabase(addressBook);
    ASSERT_EQ(RunConduitDispatch(dialog(), ConduitId::Email), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(RunConduitDispatch(dialog(), ConduitId::EmailMessage), 0)
        << m_handheld.formatCommandLog();
    EXPECT_EQ(bodyFile(1001), u"body");
    EXPECT_TRUE(dialog().LogText().contains(u"EMail Message OK"))
        << dialog().LogText().toStdString();
    EXPECT_EQ(countOf("Status"), 1u);
    EXPECT_EQ(requestsNamed("Status").front().substr(0, 4), "0x64")
        << m_handheld.formatCommandLog();
}

// --- End to end -----------------------------------------------------------------------------

// Received, sent and draft mails with bodies of several lines go to the PC
// (CR LF in the body files), back to an emptied handheld (CR, the same bytes)
// and to an emptied PC again (the same files).
TEST_F(EmailMessageTest, MailsOfThreeFoldersCrossBothWaysWithTheirBodies) {
    const struct {
        quint32 id;
        quint8 folder;
        Mail mail;
    } mails[] = {
        {1001,
         1,
         {"20260304050606", 7, "Ann <ann@example.org>", "me@example.org", "Received",
          "Dear me,\r\rsee you.\rAnn", "<r1@example.org>"}},
        {1002,
         3,
         {"20260305060708", 8, "me@example.org", "ann@example.org", "Sent", "Thanks\r-- me", ""}},
        // A draft is dated by its record: its date text says the same.
        {1003, 4, {"20260601120010", 9, "", "bob@example.org", "Draft", "To do:\r\r- write", ""}},
    };
    for (const auto& m : mails)
        addPdaMail(m.id, at(10), m.folder, m.mail);
    const std::optional<sim::SimDatabase> original = m_handheld.database(kMailDb);

    ASSERT_EQ(SyncEmailMessagePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    std::map<quint32, QString> files;
    for (const auto& m : mails) {
        SCOPED_TRACE(m.id);
        const std::optional<QString> file = bodyFile(m.id);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file,
                  QString(m.mail.body).replace(QStringLiteral("\r"), QStringLiteral("\r\n")));
        files[m.id] = *file;
    }

    resetHandheld();
    ASSERT_EQ(SyncEmailMessagePcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    for (const auto& m : mails) {
        SCOPED_TRACE(m.id);
        const std::optional<sim::SimRecord> back = pdaRecord(kMailDb, m.id);
        ASSERT_TRUE(back);
        const sim::SimRecord& before = *original->find(m.id);
        EXPECT_EQ(back->category, m.folder);
        ASSERT_EQ(back->fields.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            if (i == 1) // the order number goes as decimal text
                EXPECT_EQ(fromSim(back->fields[i]), QByteArray::number(m.mail.timeIndex));
            else
                EXPECT_EQ(back->fields[i], before.fields[i]) << "field " << i;
        }
    }

    g_pCurrentDb->execute(QStringLiteral("delete from EmailMessage"));
    for (const auto& m : mails)
        QFile::remove(EmailBodyFolder(g_strUserFolder) + EmailBodyFileName(m.id));
    ASSERT_EQ(SyncEmailMessagePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    for (const auto& m : mails)
        EXPECT_EQ(bodyFile(m.id), files[m.id]) << m.id;
}

TEST_F(EmailMessageTest, AMissingBodyFileSendsAnEmptyBodyAndANulEndsIt) {
    addPcMail(1001, at(10), 2, "no file", "x");
    QFile::remove(EmailBodyFolder(g_strUserFolder) + EmailBodyFileName(1001));
    addPcMail(1002, at(10), 2, "with a NUL", "x");
    QFile file(EmailBodyFolder(g_strUserFolder) + EmailBodyFileName(1002));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("kept\0cut", 8));
    file.close();
    ASSERT_EQ(SyncEmailMessagePcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(pdaMailField(1001, 7), QByteArray(1, '\0'));
    EXPECT_EQ(pdaMailField(1002, 7), TextToPda(u"kept"));
}

// A body that is a folder is not sent; the log names the file and why.
TEST_F(EmailMessageTest, AnUnreadableBodyIsNamedWithTheReason) {
    addPcMail(1001, at(10), 2, "folder body", "x");
    const QString path = EmailBodyFolder(g_strUserFolder) + EmailBodyFileName(1001);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(SyncEmailMessagePcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_FALSE(pdaMailField(1001, 7));
    EXPECT_TRUE(dialog().LogText().contains(
        QStringLiteral("EmailMessage record 1001 has an unreadable body file; not sent, the "
                       "handheld keeps its copy: ") +
        path + QStringLiteral(": a folder, not a file")))
        << dialog().LogText().toStdString();
}

// A full disk fails the store even for a body of a few bytes: no row names a
// body that is not there, and the next session with room stores the mail.
TEST_F(EmailMessageTest, AFullDiskKeepsTheMailForTheNextSession) {
    const Mail mail{"", 0, "a", "b", "short", "a short body", ""};
    addPdaMail(1002, at(10), 1, mail);
    {
        platform::files::ScopedWriteFault full([](const QString&) { return ENOSPC; });
        EXPECT_EQ(SyncEmailMessagePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    }
    EXPECT_TRUE(dialog().LogText().contains(u"EmailMessage record 1002 not stored on the PC"))
        << dialog().LogText().toStdString();
    EXPECT_EQ(column(1002, "Subject").toString(), u"<none>");
    EXPECT_FALSE(bodyFileExists(1002));

    EXPECT_EQ(SyncEmailMessagePdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(column(1002, "Subject").toString(), u"short");
    EXPECT_EQ(bodyFile(1002), u"a short body");
}

// A handheld mail the PC did not keep is not counted or said as
// synchronised, whichever way the conduit runs and wherever the store
// failed: its body file, or the commit of the records stored with it.
TEST_F(EmailMessageTest, AMailNotKeptOnThePcIsNeitherCountedNorSaidOk) {
    const struct {
        const char* name;
        int option;     // 2 the handheld overrides, 3 both ways
        bool bodyFails; // else the batch's commit fails
    } cases[] = {
        {"body file, handheld overrides", 2, true},
        {"body file, both ways", 3, true},
        {"commit, handheld overrides", 2, false},
        {"commit, both ways", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialog().ClearLog();
        resetHandheld();
        g_pCurrentDb->execute(QStringLiteral("delete from EmailMessage"));
        g_pAppDb->execute(QStringLiteral("update ApplicationDB set SyncOption = ? where "
                                         "DatabaseName = 'EmailMessage'"),
                          {c.option});
        addPdaMail(1001, at(10), 1, {"", 0, "a", "b", "kept", "on the handheld", ""});
        {
            std::optional<platform::files::ScopedWriteFault> full;
            std::optional<platform::db::ScopedCommitFault> refused;
            if (c.bodyFails)
                full.emplace([](const QString&) { return ENOSPC; });
            else
                refused.emplace([](const QString& path) {
                    return path.endsWith(QStringLiteral("Current.mdb"), Qt::CaseInsensitive)
                               ? SQLITE_FULL
                               : SQLITE_OK;
                });
            RunConduitDispatch(dialog(), ConduitId::EmailMessage);
        }
        const QStringList lines =
            dialog().LogText().split(QRegularExpression(QStringLiteral("\\r?\\n")));
        EXPECT_TRUE(lines.contains(QStringLiteral("EMail Message Sync To PC: 0")))
            << dialog().LogText().toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("EMail Message Sync to PDA: 0")))
            << dialog().LogText().toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("EMail Message OK")))
            << dialog().LogText().toStdString();
        EXPECT_EQ(column(1001, "Subject").toString(), u"<none>");
        EXPECT_TRUE(pdaRecord(kMailDb, 1001)) << m_handheld.formatCommandLog();
    }
}

} // namespace
} // namespace conduittest

CONDUIT_TEST_MAIN
