// The e-mail address book conduit against the simulated handheld and a
// user's databases: the empty address both ways, category records given to
// the writer and to the archive pass, the two-way deletions, the conflict
// dialog's rows, and category deletions that never outlive their routine.

#include "AddressBookFixture.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/CategorySync.h"
#include "sync/session/ui/ConflictDlg.h"

#include <QApplication>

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
    EXPECT_EQ(settledCountOf("DeleteRecord", 0), 0u) << "written back without a delete first";
}

// An entry the PC deleted but the handheld changed since comes back; the
// address book drops its Recycle.mdb copy then, the phone book its Archive.mdb
// copy too.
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
        for (Database* db : {g_pArchiveDb.get(), g_pRecycleDb.get()})
            db->execute(QStringLiteral("insert into %1 (RecordID, ModifyDate, Category, Name1st) "
                                       "values (900, ?, 0, 'Old copy')")
                            .arg(c.table),
                        {at(-100)});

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
    EXPECT_EQ(settledCountOf("DeleteRecord", 0), 0u) << m_handheld.formatCommandLog();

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
