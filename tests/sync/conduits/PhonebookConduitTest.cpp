// The phone book conduit against the simulated handheld and a user's
// databases: its writer, the cleanup of nameless rows after every routine,
// the conflict dialog's rows, categories that cross only through the
// category pass, and the category deletions each routine sends.

#include "AddressBookFixture.h"
#include "sync/profiles/CategorySync.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/session/ui/ConflictDlg.h"

#include <QApplication>
#include <algorithm>

namespace conduittest {
namespace {

const QString kTable = QStringLiteral("Phonebook");

using Choice = ConflictAnswer::Choice;

// --- the writer ----------------------------------------------------------------

TEST_F(AddressBookTest, ThePhonebookWriterStoresNoCategoryAndKeepsEmptyNamesNull) {
    const sim::SimRecord category = categoryRecord(2, at(0), QStringLiteral("Office"));
    for (Database* target : {g_pCurrentDb.get(), g_pArchiveDb.get()})
        EXPECT_EQ(StorePhonebookRecord(target, category.id, headerOf(category), bodyOf(category)),
                  1);
    EXPECT_TRUE(rows(g_pCurrentDb.get(), kTable, "Name1st").empty());
    EXPECT_TRUE(rows(g_pArchiveDb.get(), kTable, "Name1st").empty());
    EXPECT_EQ(g_nStoredOnPcCount, 0);

    const sim::SimRecord nameless = phoneRecord(1001, at(0), QString(), QString(), "555-0100");
    ASSERT_EQ(StorePhonebookRecord(g_pArchiveDb.get(), 1001, headerOf(nameless), bodyOf(nameless)),
              0);
    DeleteEmptyPhonebookRows();
    const std::optional<QVariantMap> stored = row(g_pArchiveDb.get(), kTable, 1001);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->value("Name1st").isNull());
    EXPECT_TRUE(stored->value("Name2nd").isNull());
    EXPECT_EQ(stored->value("Tel").toString(), u"555-0100");
    EXPECT_EQ(g_nStoredOnPcCount, 1);
}

// --- the cleanup -----------------------------------------------------------------

TEST_F(AddressBookTest, OnlyRowsWhoseTwoNamesAreEmptyTextsAreCleanedUp) {
    const QVariant null;
    const QVariant empty = QVariant(QString()); // the empty text, not Null
    const struct {
        qint32 id;
        QVariant first, last;
        bool removed;
    } cases[] = {
        {1, empty, empty, true},
        {2, null, null, false},
        {3, empty, null, false},
        {4, null, empty, false},
        {5, QStringLiteral("Ann"), empty, false},
        {6, empty, QStringLiteral("Lee"), false},
    };
    for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        for (const auto& c : cases)
            addPhoneRow(db, c.id, at(0), c.first, c.last);
    }
    DeleteEmptyPhonebookRows();
    for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        const std::map<quint32, QVariant> left = rows(db, kTable, "RecordID");
        for (const auto& c : cases)
            EXPECT_EQ(left.count(static_cast<quint32>(c.id)), c.removed ? 0u : 1u)
                << db->path().toStdString() << " row " << c.id;
    }
}

enum class Exit { Success, Failure, Early };

struct RoutineExit {
    const char* what;
    int (*routine)(SessionHost&);
    Exit exit;
};

void PrintTo(const RoutineExit& e, std::ostream* out) {
    *out << e.what;
}

class PhonebookExits : public AddressBookTest, public ::testing::WithParamInterface<RoutineExit> {};

// The cleanup runs after every routine that got as far as its records, also
// when the session ended under it; an early exit (no listing) leaves the
// databases as they were.
TEST_P(PhonebookExits, NamelessRowsGoAfterEveryRoutineThatGotPastItsSetUp) {
    const RoutineExit& c = GetParam();
    setTableMarks(kTable, 1000, 0x7FFFFF00);
    addToHandheld(kPhonebookDb, phoneRecord(1001, at(10), "Ann", "Lee"));
    addToHandheld(kPhonebookDb, phoneRecord(1002, at(10), "Bob", "Ray"));
    for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        addPhoneRow(db, 0x7FFFFEF0, at(10), QString(), QString());
        addPhoneRow(db, 0x7FFFFEEF, at(10), QVariant(), QVariant(), "555-0199");
    }
    switch (c.exit) {
    case Exit::Success:
        break;
    case Exit::Failure:
        // Every routine reads or writes record 1001: the handheld falls silent there.
        m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::silence(), 0);
        m_handheld.injectFault(sim::Command::WriteRecord, sim::Fault::silence(), 0);
        m_handheld.injectFault(sim::Command::DeleteRecord, sim::Fault::silence(), 0);
        expectSilences();
        break;
    case Exit::Early:
        m_handheld.injectFault(sim::Command::ListRecords, sim::Fault::refuse(), 0);
        break;
    }

    EXPECT_EQ(c.routine(dialog()), c.exit == Exit::Success ? 0 : 1)
        << m_handheld.formatCommandLog();
    const bool cleaned = c.exit != Exit::Early;
    for (Database* db : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        const std::map<quint32, QVariant> left = rows(db, kTable, "RecordID");
        EXPECT_EQ(left.count(0x7FFFFEF0), cleaned ? 0u : 1u) << db->path().toStdString();
        if (db != g_pCurrentDb.get() || c.exit != Exit::Success) {
            EXPECT_EQ(left.count(0x7FFFFEEF), 1u) << db->path().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, PhonebookExits,
    ::testing::Values(RoutineExit{"TwoWayDone", &SyncPhonebookTwoWay, Exit::Success},
                      RoutineExit{"PdaToPcDone", &SyncPhonebookPdaToPc, Exit::Success},
                      RoutineExit{"PcToPdaDone", &SyncPhonebookPcToPda, Exit::Success},
                      RoutineExit{"TwoWayLinkLost", &SyncPhonebookTwoWay, Exit::Failure},
                      RoutineExit{"PdaToPcLinkLost", &SyncPhonebookPdaToPc, Exit::Failure},
                      RoutineExit{"PcToPdaLinkLost", &SyncPhonebookPcToPda, Exit::Failure},
                      RoutineExit{"TwoWayNoListing", &SyncPhonebookTwoWay, Exit::Early},
                      RoutineExit{"PdaToPcNoListing", &SyncPhonebookPdaToPc, Exit::Early}),
    [](const auto& info) { return std::string(info.param.what); });

// --- asking the user --------------------------------------------------------------

// A conflict whose every compared field differs; the handheld's texts carry
// their terminators, one of them with bytes after it.
class PhonebookConflict : public AddressBookTest {
protected:
    void fill() {
        setTableMarks(kTable, 1000, 0x7FFFFF00);
        addToHandheld(kPhonebookDb, categoryRecord(2, at(-100), QStringLiteral("Office")));
        addCategoryRow(g_pCurrentDb.get(), kTable, 2, at(-100), QStringLiteral("Work"));
        sim::SimRecord pda = phoneRecord(800, at(20), "Ann", "Lee", "555-0101", 2);
        pda.fields[5] = toSim(TextToPda(u"555-0102"));
        pda.fields[8] = toSim(QByteArray("ann@work\0old", 12));
        pda.fields[25] = toSim(TextToPda(u"pda note\r\nsecond line"));
        addToHandheld(kPhonebookDb, pda);
        g_pCurrentDb->execute(
            QStringLiteral("insert into Phonebook (RecordID, ModifyDate, Category, Name1st, "
                           "Name2nd, NameWhole, Tel, ComTel, ComMail, Notes) values (800, ?, 2, "
                           "'Ann', 'Lee', 'Ann Lee (PC)', '555-0109', '555-0108', 'ann@pc', "
                           "'pc note')"),
            {at(10)});
    }
};

TEST_F(PhonebookConflict, TheDialogShowsTheSevenComparedFieldsOfBothSides) {
    fill();
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    prompter.answer(Choice::PdaOverrides);
    const ScopedConflictPrompter scoped(prompter);

    ASSERT_EQ(SyncPhonebookTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    ASSERT_EQ(prompter.asked().size(), 1u);
    const ConflictView& view = prompter.asked().front();
    EXPECT_EQ(view.caption, CConflictDlg::kCaption);
    EXPECT_EQ(view.message, CConflictDlg::kMessage);
    const std::vector<std::array<QString, 3>> expected = {
        {"Modify Date", FormatSyncDateTime(at(10)), PdaDateForDisplay(packed(at(20)))},
        {"Category", "Work", "Office"},
        {"Name", "Ann Lee (PC)", "Ann Lee"},
        {"Tel (Home)", "555-0109", "555-0101"},
        {"Tel (Company)", "555-0108", "555-0102"},
        {"Email Address", "ann@pc", "ann@work"},
        {"Note", "pc note", "pda note\r\nsecond line"},
    };
    ASSERT_EQ(view.rows, 7);
    ASSERT_EQ(view.pcCells.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(expected[r][0].toStdString());
        EXPECT_EQ(view.pcCells[r].at(0), expected[r][0]);
        EXPECT_EQ(view.pcCells[r].at(1), expected[r][1]);
        EXPECT_EQ(view.pdaCells[r].at(0), expected[r][0]);
        EXPECT_EQ(view.pdaCells[r].at(1), expected[r][2]);
    }
    EXPECT_FALSE(expected[0][2].contains(QLatin1Char('#')));
    // The handheld won: its version replaced the row, nothing went to Recycle.
    EXPECT_EQ(row(g_pCurrentDb.get(), kTable, 800)->value("NameWhole").toString(), u"Ann Lee");
    EXPECT_TRUE(rows(g_pRecycleDb.get(), kTable, "RecordID").empty());
}

// "PC overides PDA" for all: the next conflict of the call is neither shown
// nor read from the handheld.
TEST_F(PhonebookConflict, PcWinsForAllReadsNothingMoreFromTheHandheld) {
    fill();
    addToHandheld(kPhonebookDb, phoneRecord(850, at(20), "Cy", "Day", "555-0201"));
    addPhoneRow(g_pCurrentDb.get(), 850, at(10), QStringLiteral("Cy"), QStringLiteral("Day"),
                "555-0209");
    ScriptedConflictPrompter prompter(
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    prompter.answer(Choice::PcOverrides, true);
    const ScopedConflictPrompter scoped(prompter);

    ASSERT_EQ(SyncPhonebookTwoWay(dialog()), 0) << m_handheld.formatCommandLog();
    EXPECT_EQ(prompter.asked().size(), 1u);
    for (const std::string& request : requestsNamed("ReadRecord"))
        EXPECT_EQ(request.find(hexId(850)), std::string::npos) << request;
    EXPECT_EQ(simText(*handheldRecord(kPhonebookDb, 800), 15), u"555-0109");
    EXPECT_EQ(simText(*handheldRecord(kPhonebookDb, 850), 15), u"555-0209");
}

// --- categories ----------------------------------------------------------------------

// A handheld that lists its categories with its records: the routines leave
// them to the category pass, which neither overwrites them with a record
// body nor deletes them as records.
TEST_F(AddressBookTest, CategoriesInThePlainListingAreLeftToTheCategoryPass) {
    setTableMarks(kTable, 1000, 0x7FFFFF00);
    showCategoriesInPlainListing(kPhonebookDb);
    addToHandheld(kPhonebookDb, categoryRecord(1, at(-100), QStringLiteral("Home")));
    addToHandheld(kPhonebookDb, phoneRecord(1001, at(-100), "Ann", "Lee", "", 1));
    // The desktop's copy is newer: as a record it would be sent over the category.
    addCategoryRow(g_pCurrentDb.get(), kTable, 1, at(50), QStringLiteral("Home"));
    addPhoneRow(g_pCurrentDb.get(), 1001, at(-100), QStringLiteral("Ann"), QStringLiteral("Lee"),
                QString(), 1);
    addCategoryRow(g_pRecycleDb.get(), kTable, 1, at(-100), QStringLiteral("Home"));

    for (auto* routine : {&SyncPhonebookPcToPda, &SyncPhonebookPdaToPc, &SyncPhonebookTwoWay}) {
        ASSERT_EQ(routine(dialog()), 0) << m_handheld.formatCommandLog();
        const std::optional<sim::SimRecord> category = handheldRecord(kPhonebookDb, kCategory + 1);
        ASSERT_TRUE(category) << m_handheld.formatCommandLog();
        EXPECT_EQ(category->fields.size(), 1u);
        EXPECT_EQ(simText(*category, 0), u"Home");
        EXPECT_TRUE(row(g_pCurrentDb.get(), kTable, kCategory + 1));
        EXPECT_TRUE(row(g_pRecycleDb.get(), kTable, kCategory + 1));
        for (const std::string& request : requestsNamed("WriteRecord"))
            EXPECT_EQ(request.find(hexId(kCategory + 1)), std::string::npos) << request;
        nextCase();
    }
}

// What each routine does with the handheld categories its own category pass
// queued: the desktop's view wins (all unknown ones go), the handheld's view
// wins (none goes), or both ways (only those the PC deleted since the last
// synchronisation go, newer ones come over). The deletions are sent after the
// records, and a category both sides hold is never deleted.
struct CategoryDeletionCase {
    const char* what;
    int (*routine)(SessionHost&);
    bool oldDeleted; // on the handheld only, unchanged since the last synchronisation
    bool newDeleted; // on the handheld only, made after it
    bool newOnPc;
};

void PrintTo(const CategoryDeletionCase& c, std::ostream* out) {
    *out << c.what;
}

class PhonebookCategoryDeletions : public AddressBookTest,
                                   public ::testing::WithParamInterface<CategoryDeletionCase> {};

TEST_P(PhonebookCategoryDeletions, EachRoutineDeletesWhatItsOwnCategoryPassQueued) {
    const CategoryDeletionCase& c = GetParam();
    constexpr quint32 kOld = kCategory + 3;
    constexpr quint32 kNew = kCategory + 4;
    constexpr quint32 kShared = kCategory + 1;
    constexpr quint32 kPdaRecord = 1001;
    constexpr quint32 kPcRecord = 0x7FFFFEF0;
    setTableMarks(kTable, 1000, 0x7FFFFF00);
    addToHandheld(kPhonebookDb, categoryRecord(1, at(-100), QStringLiteral("Home")));
    addToHandheld(kPhonebookDb, categoryRecord(3, at(-100), QStringLiteral("Old")));
    addToHandheld(kPhonebookDb, categoryRecord(4, at(100), QStringLiteral("New")));
    addCategoryRow(g_pCurrentDb.get(), kTable, 1, at(-100), QStringLiteral("Home"));
    // A record for each side, so that the routine has records to read or send
    // before its category deletions.
    addToHandheld(kPhonebookDb, phoneRecord(kPdaRecord, at(50), "Ann", "Lee"));
    addPhoneRow(g_pCurrentDb.get(), static_cast<qint32>(kPcRecord), at(50), QStringLiteral("Bob"),
                QStringLiteral("Ray"));

    ASSERT_EQ(c.routine(dialog()), 0) << m_handheld.formatCommandLog();

    EXPECT_TRUE(handheldRecord(kPhonebookDb, kShared)) << m_handheld.formatCommandLog();
    EXPECT_EQ(!handheldRecord(kPhonebookDb, kOld), c.oldDeleted) << m_handheld.formatCommandLog();
    EXPECT_EQ(!handheldRecord(kPhonebookDb, kNew), c.newDeleted) << m_handheld.formatCommandLog();
    EXPECT_EQ(row(g_pCurrentDb.get(), kTable, kNew).has_value(), c.newOnPc);
    if (c.newOnPc) {
        EXPECT_EQ(row(g_pCurrentDb.get(), kTable, kNew)->value("Name1st").toString(), u"New");
    }
    // A category the handheld's view keeps is the desktop's too.
    EXPECT_EQ(row(g_pCurrentDb.get(), kTable, kOld).has_value(), !c.oldDeleted);
    EXPECT_TRUE(PendingCategoryDeletions().empty());

    // Every category deletion comes after the last command on a record.
    const std::vector<sim::CommandLogEntry> log = servedLog();
    const auto names = [&log](std::size_t i, quint32 id) {
        return log[i].arguments.find(hexId(id)) != std::string::npos;
    };
    std::size_t lastRecordCommand = 0;
    std::size_t firstCategoryDeletion = log.size();
    std::size_t categoryDeletions = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (names(i, kPdaRecord) || names(i, kPcRecord))
            lastRecordCommand = i;
        if (log[i].name == "DeleteRecord" && (names(i, kOld) || names(i, kNew))) {
            firstCategoryDeletion = std::min(firstCategoryDeletion, i);
            ++categoryDeletions;
        }
    }
    EXPECT_GT(lastRecordCommand, 0u) << m_handheld.formatCommandLog();
    EXPECT_EQ(categoryDeletions, static_cast<std::size_t>(c.oldDeleted) + c.newDeleted);
    if (categoryDeletions != 0) {
        EXPECT_GT(firstCategoryDeletion, lastRecordCommand) << m_handheld.formatCommandLog();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, PhonebookCategoryDeletions,
    ::testing::Values(
        CategoryDeletionCase{"DesktopOverrides", &SyncPhonebookPcToPda, true, true, false},
        CategoryDeletionCase{"HandheldOverrides", &SyncPhonebookPdaToPc, false, false, true},
        CategoryDeletionCase{"TwoWay", &SyncPhonebookTwoWay, true, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace conduittest

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
