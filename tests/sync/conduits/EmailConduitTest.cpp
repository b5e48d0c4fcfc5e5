// The e-mail address book conduit against the simulated handheld and a
// user's databases: the empty address both ways, category records given to
// the writer and to the archive pass, the two-way deletions inside and
// outside the zone, the handheld-overrides routine, the conflict dialog's
// rows, and category deletions that never outlive their routine.

#include "AddressBookFixture.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/CategorySync.h"
#include "sync/session/ui/ConflictDlg.h"

#include <QApplication>
#include <algorithm>

namespace conduittest {
namespace {

const QString kTable = QStringLiteral("Email");

using Choice = ConflictAnswer::Choice;

TEST(EmailRecord, AnEmptyAddressIsNullOnThePcAndOneZeroByteOnTheHandheld) {
    const struct {
        QByteArray field;
        QVariant column;
        QByteArray back;
    } rows[] = {
        {TextToPda(u""), QVariant(), QByteArray(1, '\0')},
        {QByteArray(), QVariant(), QByteArray(1, '\0')},
        {TextToPda(u"ann@example.org"), QStringLiteral("ann@example.org"),
         TextToPda(u"ann@example.org")},
    };
    for (const auto& r : rows) {
        QByteArray body;
        for (const QByteArray& f : {TextToPda(u"Ann"), TextToPda(u""), TextToPda(u"Ann"), r.field})
            ASSERT_TRUE(AppendRecordField(body, f));
        const QVariantMap columns = EmailColumnsFromBody(body);
        EXPECT_EQ(columns.value("Address"), r.column) << r.field.toHex().toStdString();
        // The names stay texts: only the address may be Null.
        EXPECT_FALSE(columns.value("Name2nd").isNull());
        EXPECT_EQ(columns.value("Name2nd").toString(), QString());
        const std::vector<QByteArray> fields = EmailFieldsFromRow(columns);
        ASSERT_EQ(fields.size(), kEmailFieldCount);
        EXPECT_EQ(fields[3], r.back);
        EXPECT_EQ(fields[1], QByteArray(1, '\0'));
    }
}

TEST(EmailRecord, TheConflictDateIsEnglishWhateverTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(EmailConflictDate(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9))),
              u"Mar 05 2026 07:08:09");
    EXPECT_EQ(EmailConflictDate(QDateTime()), QString());
    QLocale::setDefault(previous);
}

// A category record given to the writer is a category row of Current.mdb,
// whatever database the writer was given, and is not counted.
TEST_F(AddressBookTest, AnAddressBookCategoryLandsInCurrentWhateverTheTarget) {
    const sim::SimRecord category = categoryRecord(4, at(0), QStringLiteral("Friends"));
    ASSERT_EQ(
        StoreEmailRecord(g_pArchiveDb.get(), category.id, headerOf(category), bodyOf(category)), 0);
    EXPECT_TRUE(rows(g_pArchiveDb.get(), kTable, "Name1st").empty());
    const std::optional<QVariantMap> stored = row(g_pCurrentDb.get(), kTable, kCategory + 4);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("Name1st").toString(), u"Friends");
    EXPECT_EQ(stored->value("Category").toInt(), 4);
    for (const char* other : {"Name2nd", "NameWhole", "Address"})
        EXPECT_TRUE(stored->value(other).isNull()) << other;
    EXPECT_EQ(g_nStoredOnPcCount, 0);
}

quint32 openEmailDatabase() {
    EnterReadPhase();
    quint32 handle = 0;
    QByteArray info;
    EXPECT_EQ(PdaCmdOpenDatabase("Email Database", &handle, &info), kPdaCmdDone);
    return handle;
}

// The archived listing's category entries go to the category pass, its
// records to Archive.mdb; a listing of categories only archives nothing.
TEST_F(AddressBookTest, TheArchivePassArchivesRecordsAndHandsCategoriesOn) {
    const struct {
        const char* what;
        bool withRecord;
    } cases[] = {{"categories only", false}, {"with an archived record", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimDatabase empty;
        empty.name = kEmailDb;
        m_handheld.addDatabase(empty);
        g_pCurrentDb->execute(QStringLiteral("delete from Email"));
        g_pArchiveDb->execute(QStringLiteral("delete from Email"));
        addToHandheld(kEmailDb, categoryRecord(3, at(0), QStringLiteral("Work")));
        if (c.withRecord) {
            sim::SimRecord old = emailRecord(1005, at(0), "Old", "Friend", "old@example.org", 3);
            old.archived = true;
            addToHandheld(kEmailDb, old);
        }
        addToHandheld(kEmailDb, categoryRecord(1, at(0), QStringLiteral("Home")));

        const quint32 handle = openEmailDatabase();
        ASSERT_EQ(ArchiveEmailRecords(handle, static_cast<int>(CategoryMode::HandheldOverrides)),
                  0);
        const std::map<quint32, QVariant> archived = rows(g_pArchiveDb.get(), kTable, "Name1st");
        EXPECT_EQ(archived.size(), c.withRecord ? 1u : 0u);
        if (c.withRecord) {
            EXPECT_EQ(archived.count(1005), 1u);
        }
        const std::map<quint32, QVariant> current = rows(g_pCurrentDb.get(), kTable, "Name1st");
        EXPECT_EQ(current, (std::map<quint32, QVariant>{{kCategory + 1, QStringLiteral("Home")},
                                                        {kCategory + 3, QStringLiteral("Work")}}));
        nextCase();
    }
}

TEST_F(AddressBookTest, TwoWayFollowsHandheldDeletionsWithoutARecycleCopy) {
    setTableMarks(kTable, 1000, 0x7FFFFF00);
    addEmailRow(g_pCurrentDb.get(), 900, at(1), "Unchanged", "Gone", "gone@example.org");
    addEmailRow(g_pCurrentDb.get(), 901, at(30), "Changed", "Here", "here@example.org");
    addToHandheld(kEmailDb, emailRecord(902, at(-50), "Kept", "Both", ""));
    addEmailRow(g_pCurrentDb.get(), 902, at(-50), "Kept", "Both", QVariant());

    ASSERT_EQ(SyncEmailTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_FALSE(row(g_pCurrentDb.get(), kTable, 900));
    EXPECT_TRUE(rows(g_pRecycleDb.get(), kTable, "Name1st").empty());
    EXPECT_EQ(
        handheld(kEmailDb, 3),
        (std::map<quint32, QString>{{901, QStringLiteral("here@example.org")}, {902, QString()}}));
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << "written back without a delete first";
}

// Outside the unsynchronised zone a record one side lacks was deleted there,
// unless the other side changed it since the last synchronisation: the
// handheld's at all (its dates have whole even seconds, and second 0 reads as
// 1), the desktop's by 3 seconds or more. A deletion on the PC is outright
// (nothing in Recycle.mdb); inside the zone both are new.
TEST_F(AddressBookTest, TwoWayDeletesOutsideTheZoneOnlyWhatTheOtherSideLeftUnchanged) {
    const OneSidedRecord cases[] = {
        {900, OnlyOn::Pc, -50, false},       {901, OnlyOn::Pc, 0, false},
        {902, OnlyOn::Pc, 2, false},         {903, OnlyOn::Pc, 3, true},
        {904, OnlyOn::Pda, -50, false},      {905, OnlyOn::Pda, -2, false},
        {906, OnlyOn::Pda, 0, true},         {907, OnlyOn::Pda, 2, true},
        {0x7FFFFEF0, OnlyOn::Pc, -50, true}, {1001, OnlyOn::Pda, -50, true},
    };
    setTableMarks(kTable, 1000, 0x7FFFFF00);
    for (const auto& c : cases) {
        const QString first = QStringLiteral("N%1").arg(c.id);
        if (c.side == OnlyOn::Pc)
            addEmailRow(g_pCurrentDb.get(), static_cast<qint32>(c.id), at(c.seconds), first, "Pc",
                        "pc@example.org");
        else
            addToHandheld(kEmailDb, emailRecord(c.id, at(c.seconds), first, "Pda", ""));
    }

    ASSERT_EQ(SyncEmailTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    const std::map<quint32, QVariant> onPc = rows(g_pCurrentDb.get(), kTable, "Name1st");
    const std::map<quint32, QString> onPda = handheld(kEmailDb, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(hexId(c.id));
        const QString first = QStringLiteral("N%1").arg(c.id);
        EXPECT_EQ(onPc.count(c.id), c.kept ? 1u : 0u);
        EXPECT_EQ(onPda.count(c.id), c.kept ? 1u : 0u) << m_handheld.formatCommandLog();
        if (c.kept) {
            EXPECT_EQ(onPc.at(c.id).toString(), first);
            EXPECT_EQ(onPda.at(c.id), first);
        }
    }
    EXPECT_TRUE(rows(g_pRecycleDb.get(), kTable, "Name1st").empty());
}

// Handheld overrides desktop: every record whose date differs, whichever side
// is newer, replaces the desktop row (and its Recycle.mdb copy), rows the
// handheld lacks go, the handheld loses nothing, and nothing is sent after
// the last record read.
TEST_F(AddressBookTest, HandheldOverridesReplacesTheDesktopAndTouchesNothingOnTheHandheld) {
    setTableMarks(kTable, 500, 0x7FFFFF00);
    // Same date, different text: not read, the desktop's text stays.
    addToHandheld(kEmailDb, emailRecord(900, at(-50), "Same", "Date", "pda900@example.org"));
    addEmailRow(g_pCurrentDb.get(), 900, at(-50), "Same", "Date", "pc900@example.org");
    // The desktop's copy is newer: the handheld's wins all the same.
    addToHandheld(kEmailDb, emailRecord(901, at(20), "Older", "Pda", "pda901@example.org"));
    addEmailRow(g_pCurrentDb.get(), 901, at(40), "Newer", "Pc", "pc901@example.org");
    addEmailRow(g_pRecycleDb.get(), 901, at(-100), "Recycled", "Copy", "old@example.org");
    addToHandheld(kEmailDb, emailRecord(902, at(-50), "Only", "Pda", QString()));
    addEmailRow(g_pCurrentDb.get(), 903, at(40), "Only", "Pc", "pc903@example.org");
    addEmailRow(g_pCurrentDb.get(), 0x7FFFFEF0, at(40), "New", "Pc", "new@example.org");
    addToHandheld(kEmailDb, categoryRecord(3, at(-100), QStringLiteral("Handheld only")));
    const std::map<quint32, QString> before = handheld(kEmailDb, 3);

    ASSERT_EQ(SyncEmailPdaToPc(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(rows(g_pCurrentDb.get(), kTable, "Address"),
              (std::map<quint32, QVariant>{{900, QStringLiteral("pc900@example.org")},
                                           {901, QStringLiteral("pda901@example.org")},
                                           {902, QVariant()},
                                           {kCategory + 3, QVariant()}}));
    EXPECT_EQ(row(g_pCurrentDb.get(), kTable, kCategory + 3)->value("Name1st").toString(),
              u"Handheld only");
    // What only the desktop held goes to Recycle.mdb; the recycled 901 is
    // another entry than the handheld's, and stays.
    EXPECT_EQ(rows(g_pRecycleDb.get(), kTable, "Name1st"),
              (std::map<quint32, QVariant>{{901, QStringLiteral("Recycled")},
                                           {903, QStringLiteral("Only")},
                                           {0x7FFFFEF0, QStringLiteral("New")}}));
    EXPECT_EQ(handheld(kEmailDb, 3), before);
    EXPECT_EQ(countOf("WriteRecord"), 0u) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();
    for (const std::string& request : requestsNamed("ReadRecord"))
        EXPECT_EQ(request.find(hexId(900)), std::string::npos) << request;
    // It opens with a ping and closes on its last read: no end command, no
    // closing ping or phase switch.
    const std::vector<sim::CommandLogEntry> log = servedLog();
    ASSERT_FALSE(log.empty());
    const auto open = std::find_if(log.cbegin(), log.cend(), [](const sim::CommandLogEntry& e) {
        return e.name == "OpenDatabase";
    });
    ASSERT_NE(open, log.cend());
    EXPECT_TRUE(std::any_of(log.cbegin(), open, [](const sim::CommandLogEntry& e) {
        return e.name == "Ping";
    })) << m_handheld.formatCommandLog();
    EXPECT_EQ(log.back().name, "ReadRecord") << m_handheld.formatCommandLog();
    const auto marks = g_pAppDb->openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("select LastPDA from ApplicationDB where DatabaseName = 'Email'"));
    // The highest handheld-made id the desktop now holds: 903 went.
    EXPECT_EQ(marks.value(0).toLongLong(), 902);
}

// An entry the PC deleted but the handheld changed since comes back; the
// address book drops its Recycle.mdb copy then, the phone book its Archive.mdb
// copy too, each where it is the same record (dated and filed anew as the PC
// put it away).
TEST_F(AddressBookTest, ARestoredEntryLeavesOnlyTheCopiesItsConduitKeeps) {
    const struct {
        const char* what;
        int (*routine)(SessionHost&);
        QString table;
        std::string database;
        bool archiveKept;
    } cases[] = {
        {"address book", &SyncEmailTwoWay, kTable, kEmailDb, true},
        {"phone book", &SyncPhonebookTwoWay, QStringLiteral("Phonebook"), kPhonebookDb, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setTableMarks(c.table, 1000, 0x7FFFFF00);
        const sim::SimRecord record = c.table == kTable
                                          ? emailRecord(900, at(30), "Back", "Again", "b@a.example")
                                          : phoneRecord(900, at(30), "Back", "Again");
        addToHandheld(c.database, record);
        PdaRecordHeader putAway = headerOf(record);
        putAway.modifyDate = PackPdaDateTime(OleDateToPdaDateTime(at(-100)));
        putAway.category = 4;
        for (Database* db : {g_pArchiveDb.get(), g_pRecycleDb.get()})
            ASSERT_EQ((c.table == kTable ? StoreEmailRecord
                                         : StorePhonebookRecord)(db, 900, putAway, bodyOf(record)),
                      0);

        ASSERT_EQ(c.routine(dialog()), 0) << m_handheld.formatCommandLog();
        EXPECT_EQ(rows(g_pCurrentDb.get(), c.table, "Name1st").at(900).toString(), u"Back");
        EXPECT_EQ(rows(g_pRecycleDb.get(), c.table, "Name1st").count(900), 0u);
        EXPECT_EQ(rows(g_pArchiveDb.get(), c.table, "Name1st").count(900), c.archiveKept ? 1u : 0u);
        nextCase();
    }
}

class EmailConflict : public AddressBookTest {
protected:
    void conflict(quint32 id, const QString& pdaAddress, const QString& pcAddress) {
        addToHandheld(kEmailDb, emailRecord(id, at(20), "Ann", "Lee", pdaAddress));
        addEmailRow(g_pCurrentDb.get(), static_cast<qint32>(id), at(10), "Ann", "Lee (PC)",
                    pcAddress);
    }
};

TEST_F(EmailConflict, TheDialogShowsFourRowsAndHandheldTextsWithoutTheirTerminators) {
    setTableMarks(kTable, 1000, 0x7FFFFF00);
    sim::SimRecord pda = emailRecord(800, at(20), "Ann", "Lee", "");
    pda.fields[0] = toSim(QByteArray("Ann\0\0", 5));
    pda.fields[3] = toSim(QByteArray("ann@pda.example\0stale", 21));
    addToHandheld(kEmailDb, pda);
    addEmailRow(g_pCurrentDb.get(), 800, at(10), "Ann", "Lee (PC)", QVariant());
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    prompter.answer(Choice::DoNotSync);
    const ScopedConflictPrompter scoped(prompter);

    ASSERT_EQ(SyncEmailTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(prompter.asked().size(), 1u);
    const ConflictView& view = prompter.asked().front();
    const std::vector<std::array<QString, 3>> expected = {
        {"Modify Date", EmailConflictDate(at(10)), PdaDateForDisplay(packed(at(20)))},
        {"First Name", "Ann", "Ann"},
        {"Last Name", "Lee (PC)", "Lee"},
        {"Email Address", "", "ann@pda.example"},
    };
    ASSERT_EQ(view.rows, 4);
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(expected[r][0].toStdString());
        EXPECT_EQ(view.pcCells.at(r).at(0), expected[r][0]);
        EXPECT_EQ(view.pcCells.at(r).at(1), expected[r][1]);
        EXPECT_EQ(view.pdaCells.at(r).at(0), expected[r][0]);
        EXPECT_EQ(view.pdaCells.at(r).at(1), expected[r][2]);
    }
    // Do Not Sync: both versions stay.
    EXPECT_TRUE(row(g_pCurrentDb.get(), kTable, 800)->value("Address").isNull());
    EXPECT_EQ(handheld(kEmailDb, 1).at(800), u"Lee");
}

TEST_F(EmailConflict, HandheldWinsForAllReplacesEveryLaterConflictWithoutAsking) {
    setTableMarks(kTable, 1000, 0x7FFFFF00);
    for (const quint32 id : {800u, 850u, 870u})
        conflict(id, QStringLiteral("pda%1@example.org").arg(id),
                 QStringLiteral("pc%1@example.org").arg(id));
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    prompter.answer(Choice::PdaOverrides, true);
    const ScopedConflictPrompter scoped(prompter);

    ASSERT_EQ(SyncEmailTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(prompter.asked().size(), 1u);
    for (const quint32 id : {800u, 850u, 870u}) {
        EXPECT_EQ(row(g_pCurrentDb.get(), kTable, id)->value("Address").toString(),
                  QStringLiteral("pda%1@example.org").arg(id));
        EXPECT_EQ(handheld(kEmailDb, 3).at(id), QStringLiteral("pda%1@example.org").arg(id));
    }
    EXPECT_TRUE(rows(g_pRecycleDb.get(), kTable, "Name1st").empty());
}

// The overriding routines do not delete the categories their pass queued;
// the queue is dropped with them, so no later routine deletes them either.
TEST_F(AddressBookTest, CategoryDeletionsNeverOutliveTheirRoutine) {
    setTableMarks(kTable, 1000, 0x7FFFFF00);
    setTableMarks(QStringLiteral("Phonebook"), 1000, 0x7FFFFF00);
    addToHandheld(kEmailDb, categoryRecord(3, at(-100), QStringLiteral("Handheld only")));

    ASSERT_EQ(SyncEmailPcToPda(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_TRUE(PendingCategoryDeletions().empty());
    ASSERT_EQ(SyncPhonebookTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_TRUE(handheldRecord(kEmailDb, kCategory + 3)) << m_handheld.formatCommandLog();
    EXPECT_EQ(countOf("DeleteRecord"), 0u) << m_handheld.formatCommandLog();

    // The two-way routine deletes what its own pass queued: a category the
    // PC deleted since the last synchronisation.
    ASSERT_EQ(SyncEmailTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_FALSE(handheldRecord(kEmailDb, kCategory + 3)) << m_handheld.formatCommandLog();
    EXPECT_TRUE(PendingCategoryDeletions().empty());
}

} // namespace
} // namespace conduittest

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
