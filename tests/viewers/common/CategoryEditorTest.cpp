// The category editor over the two ways programs keep categories: the Memo
// table's (names in Filename, at most 20 characters, an empty name refused,
// rename stamps ModifyDate, archive view edits Archive.mdb) and the Sketch
// table's (names in CategoryName, the name dialog asks "Save changes?",
// created rows carry further columns, always Current.mdb). The window runs
// once to show Escape and Close give the frame its position.

#include "viewers/common/CategoryEditor.h"

#include "../ViewerFixture.h"
#include "viewers/common/ui/CategoryEditorDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using namespace viewertest;
namespace ui = platform::ui;

namespace {

// The other way, on the Sketch table: names in CategoryName, the name
// dialog asks before it takes a name, created rows carry further columns,
// always Current.mdb. The cases check the names the category column holds,
// so without a fall-back to the Notes column.
viewer::CategoryEditorSpec sketchSpec() {
    // Starts from the defaults, which settings() uses unchanged for the Memo table. What is not
    // set here, such as noFreeNumberText and cannotDeleteText, is therefore the same for both
    // tables.
    viewer::CategoryEditorSpec s;
    s.table = QStringLiteral("Sketch");
    s.nameColumn = QStringLiteral("CategoryName");
    s.followsArchive = false;
    // Written into each category row the editor creates. NewTakesTheHighestFreeNumber reads three
    // of these columns back.
    s.createdValues = {
        {QStringLiteral("Secret"), 0},        {QStringLiteral("Lock"), 0},
        {QStringLiteral("Notes"), QString()}, {QStringLiteral("Filename"), QString()},
        {QStringLiteral("bNote"), 0},         {QStringLiteral("NoteContent"), QString()}};
    // A renamed row keeps its old ModifyDate, here 1 January 2020 as category() wrote it.
    s.renameSetsModifyDate = false;
    // The name dialog opens empty on a rename instead of with the present name.
    s.renameShowsName = false;
    // 0 means no limit, so a name of 29 characters is taken.
    s.maxNameLength = 0;
    s.emptyNameRefused = false;
    s.confirmSave = true;
    s.editorCaption = QStringLiteral("Edit Cateogry");
    s.nameOkText = QStringLiteral("Save");
    s.cannotRenameText = QStringLiteral("ERROR: Unfiled category cannot be renamed.");
    return s;
}

class CategoryEditorTest : public ViewerTest, public ::testing::WithParamInterface<bool> {
protected:
    bool sketch() const { return GetParam(); }
    viewer::CategoryEditorSpec settings() const {
        return sketch() ? sketchSpec() : viewer::CategoryEditorSpec{};
    }
    QString table() const { return settings().table; }
    // Writes a category row straight into the database, past the editor. An editor already open
    // sees it only after fill(). The old date is what lets a test notice that a rename stamped the
    // row.
    void category(int number, const QString& name, const char* db = "1/Current.mdb") {
        execOn(file(db),
               QStringLiteral(
                   "insert into %1 (RecordID, ModifyDate, Category, %2) values (?, ?, ?, ?)")
                   .arg(table(), settings().nameColumn),
               {viewer::categoryRecordId(number), QDateTime(QDate(2020, 1, 1), QTime()), number,
                name});
    }
    // An ordinary record filed under a category. Its id is positive, whereas category rows have
    // negative ones.
    void record(qint32 id, int number, const char* db = "1/Current.mdb") {
        execOn(file(db),
               QStringLiteral("insert into %1 (RecordID, ModifyDate, Category) values (?, ?, ?)")
                   .arg(table()),
               {id, QDateTime(QDate(2020, 1, 1), QTime()), number});
    }
    // `shown` is the number of the category on show in the frame, not a position in the list.
    // EXPECT_TRUE is used because an ASSERT cannot stand in a function that returns a value.
    std::unique_ptr<viewer::CategoryEditor> editor(qint32 shown = -1,
                                                   const char* db = "1/Current.mdb") {
        auto e = std::make_unique<viewer::CategoryEditor>(settings(), m_prompter);
        EXPECT_TRUE(e->open(file(db), shown));
        return e;
    }
    QStringList names(const viewer::CategoryEditor& e) const {
        QStringList n;
        for (const viewer::CategoryRow& row : e.rows())
            n.append(row.name);
        return n;
    }
    // Answers one name dialog with `name` (Sketch: and Yes to "Save changes?").
    void typeName(const QString& name) {
        // Has to be called before the command, since the prompter gives its scripted answers while
        // the command runs.
        m_prompter.expect(QStringLiteral("category-name"),
                          ui::PromptAnswer{ui::Button::Ok, -1, name});
        if (sketch())
            m_prompter.answer(ui::Button::Yes);
    }
    // Needs at least one question to have been asked, as back() of an empty list is undefined.
    QString lastMessage() const { return m_prompter.asked().back().text; }
};

TEST_P(CategoryEditorTest, NewTakesTheHighestFreeNumber) {
    auto e = editor();
    EXPECT_EQ(e->selected(), -1);
    typeName(QStringLiteral("Work"));
    ASSERT_TRUE(e->newCategory());
    ASSERT_EQ(e->rows().size(), 1u);
    EXPECT_EQ(e->rows()[0].number, 254);
    // The id is the category's number with the top bit set: 254 is 0xFE, giving 0x800000FE. As a
    // signed number that is negative, hence the cast.
    EXPECT_EQ(static_cast<quint32>(e->rows()[0].recordId), 0x800000FEu);
    // Met in another order than their numbers, 254 and 253 taken: 252.
    category(253, QStringLiteral("Aaa"));
    // Reads the rows again so that the editor knows of 253. By name the list is now Aaa (253),
    // Work (254), so a search that relied on the rows being in falling order of number would go
    // wrong.
    e->fill(0);
    typeName(QStringLiteral("Home"));
    ASSERT_TRUE(e->newCategory());
    EXPECT_EQ(e->rows()[static_cast<std::size_t>(e->selected())].number, 252);
    EXPECT_EQ(names(*e), (QStringList{"Aaa", "Home", "Work"}));
    if (sketch()) {
        // 0, an empty text and 0 joined give "00". In SQL a NULL in any of them would make the
        // whole result NULL, so this also shows that Notes was stored as empty text.
        EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                           QStringLiteral("select bNote || Notes || Secret from Sketch where "
                                          "Category = 252 and RecordID < 0"))
                      .toString(),
                  QStringLiteral("00"));
    }
    // Deleted, its number is the first to be used again.
    e->select(2);
    // Position 2 of Aaa, Home, Work is Work, number 254. Once it is deleted the next new category
    // takes 254 again and not 251, the next one down.
    m_prompter.answer(ui::Button::Yes);
    ASSERT_TRUE(e->deleteSelected());
    typeName(QStringLiteral("Again"));
    ASSERT_TRUE(e->newCategory());
    EXPECT_EQ(e->rows()[static_cast<std::size_t>(e->selected())].number, 254);
}

TEST_P(CategoryEditorTest, NoNumberFreeRefusesNewBeforeAskingAName) {
    // Takes all 255 numbers from 0 to 254. The padding makes the names sort like the numbers, c000
    // to c254.
    for (int n = 0; n <= 254; ++n)
        category(n, QStringLiteral("c%1").arg(n, 3, 10, QLatin1Char('0')));
    auto e = editor();
    // Only the message is scripted. A name dialog shown before it would be a question the prompter
    // does not expect.
    m_prompter.answer(ui::Button::Ok);
    EXPECT_FALSE(e->newCategory());
    EXPECT_EQ(lastMessage(), settings().noFreeNumberText);
    EXPECT_EQ(e->rows().size(), 255u);
}

TEST_P(CategoryEditorTest, NamesThatAreTakenOrUnfiled) {
    category(0, QStringLiteral("Unfiled"));
    category(5, QStringLiteral("Work"));
    category(6, QStringLiteral("Business"));
    auto e = editor(5);
    EXPECT_EQ(names(*e), (QStringList{"Business", "Unfiled", "Work"}));
    EXPECT_EQ(e->selected(), 2);
    struct Case {
        const char* name;
        bool rename;
        QString typed;
        bool changed;
    };
    // Names are compared whole and without regard to case. A rename is compared with the
    // category's own name too, so "work" and "Work" are both refused for Work, while "Bus" is no
    // duplicate of "Business". Prefix stands last because it adds a row.
    for (const Case& c : {Case{"CaseOnly", true, QStringLiteral("work"), false},
                          Case{"Unchanged", true, QStringLiteral("Work"), false},
                          Case{"NewDuplicate", false, QStringLiteral("BUSINESS"), false},
                          Case{"Prefix", false, QStringLiteral("Bus"), true}}) {
        SCOPED_TRACE(c.name);
        // Selects Work again before each case, as the rename cases work on the selected entry.
        e->fill(5);
        typeName(c.typed);
        // The message follows the name dialog, and for Sketch its "Save changes?" too. A duplicate
        // then ends the command with false; no second name dialog is scripted.
        if (!c.changed)
            m_prompter.answer(ui::Button::Ok);
        EXPECT_EQ(c.rename ? e->renameSelected() : e->newCategory(), c.changed);
        if (!c.changed) {
            EXPECT_EQ(lastMessage(), QStringLiteral("ERROR: Category already exists!"));
        }
    }
    // Number 0 is protected in either spelling. The name is written directly into the row, because
    // the editor itself refuses to rename it.
    for (const QString& unfiled : {QStringLiteral("UNFILED"), QStringLiteral("Unfiled")}) {
        execOn(file("1/Current.mdb"),
               QStringLiteral("update %1 set %2 = ? where Category = 0 and RecordID < 0")
                   .arg(table(), settings().nameColumn),
               {unfiled});
        e->fill(0);
        // Looks the entry up by its name, since its position depends on what the cases above
        // added.
        const int index = static_cast<int>(names(*e).indexOf(unfiled));
        e->select(index);
        // One Ok for each refusal. No name dialog is scripted, so the rename has to be refused
        // before it asks for a name.
        m_prompter.answer(ui::Button::Ok).answer(ui::Button::Ok);
        EXPECT_FALSE(e->deleteSelected());
        EXPECT_EQ(lastMessage(), settings().cannotDeleteText);
        EXPECT_FALSE(e->renameSelected());
        EXPECT_EQ(lastMessage(), settings().cannotRenameText);
    }
}

TEST_P(CategoryEditorTest, RenameKeepsTheNumberAndSelectsItInItsNewPlace) {
    category(5, QStringLiteral("Work"));
    category(6, QStringLiteral("Home"));
    auto e = editor(5);
    // By name the list is Home, Work, so number 5 is at position 1. As Allotment it moves to
    // position 0 and the selection has to go with it.
    ASSERT_EQ(e->selected(), 1);
    typeName(QStringLiteral("Allotment"));
    ASSERT_TRUE(e->renameSelected());
    EXPECT_EQ(names(*e), (QStringList{"Allotment", "Home"}));
    EXPECT_EQ(e->selected(), 0);
    // Records refer to their category by number, so keeping 5 keeps them filed under the renamed
    // category.
    EXPECT_EQ(e->rows()[0].number, 5);
    const ui::PromptRequest& asked = m_prompter.asked().front();
    EXPECT_EQ(asked.initialText, sketch() ? QString() : QStringLiteral("Work"));
    EXPECT_EQ(asked.maxLength, sketch() ? 0 : 20);
    // The row was written with a date in 2020, so today's date can only come from the rename.
    const bool stamped =
        scalarOn(file("1/Current.mdb"),
                 QStringLiteral("select ModifyDate from %1 where Category = 5").arg(table()))
            .toDateTime()
            .date() == QDate::currentDate();
    EXPECT_EQ(stamped, !sketch());
}

// Memo refuses an empty or too long name and keeps the dialog open; Sketch
// takes any name once "Save changes?" is answered Yes, and No keeps the
// dialog open with what was typed.
TEST_P(CategoryEditorTest, TheNameDialogStaysOpenUntilItTakesAName) {
    auto e = editor();
    const auto typed = [](const char* text) {
        return ui::PromptAnswer{ui::Button::Ok, -1, QString::fromLatin1(text)};
    };
    // The No brings the name dialog back. The questions are numbered from 0: name, save, name,
    // save, so asked()[2] is the second name dialog, which has to show the long text again.
    if (sketch()) {
        m_prompter.expect(QStringLiteral("category-name"), typed("Long name beyond twenty chars"))
            .answer(ui::Button::No)
            .expect(QStringLiteral("category-name"), typed(""))
            .answer(ui::Button::Yes);
        ASSERT_TRUE(e->newCategory());
        EXPECT_EQ(m_prompter.asked()[2].initialText,
                  QStringLiteral("Long name beyond twenty chars"));
        // A list with one empty name, not an empty list: the category was created.
        EXPECT_EQ(names(*e), QStringList{QString()});
    } else {
        // The second text has 21 characters, one more than the limit. No message is scripted
        // between the dialogs, so a refused name simply leads to the next one.
        m_prompter.expect(QStringLiteral("category-name"), typed(""))
            .expect(QStringLiteral("category-name"), typed("Twenty-one characters"))
            .expect(QStringLiteral("category-name"), typed("Work"));
        ASSERT_TRUE(e->newCategory());
        EXPECT_EQ(names(*e), QStringList{QStringLiteral("Work")});
    }
    // Cancel ends the command at once; for Sketch, too, no save question follows.
    m_prompter.expect(QStringLiteral("category-name"), ui::Button::Cancel);
    EXPECT_FALSE(e->newCategory());
}

// Deleting files the category's records as unfiled in the database the
// editor opened only; the entry that moves into the place is selected, or
// the new last one.
TEST_P(CategoryEditorTest, DeleteUnfilesItsRecordsAndSelectsTheNextEntry) {
    category(3, QStringLiteral("A"));
    category(4, QStringLiteral("B"));
    category(5, QStringLiteral("C"));
    record(100, 4);
    // The same category number in the other database. Its record has to stay in category 4, while
    // record 100 in Current.mdb goes to 0.
    record(101, 4, "1/Archive.mdb");
    record(102, 5);
    auto e = editor(4);
    ASSERT_EQ(e->selected(), 1);
    m_prompter.answer(ui::Button::Yes);
    ASSERT_TRUE(e->deleteSelected());
    EXPECT_EQ(names(*e), (QStringList{"A", "C"}));
    // B was at position 1, and C has moved up into it.
    EXPECT_EQ(e->selected(), 1);
    const auto categoryOf = [this](qint32 id, const char* db) {
        return scalarOn(file(db),
                        QStringLiteral("select Category from %1 where RecordID = ?").arg(table()),
                        {id})
            .toInt();
    };
    EXPECT_EQ(categoryOf(100, "1/Current.mdb"), 0);
    EXPECT_EQ(categoryOf(101, "1/Archive.mdb"), 4);
    EXPECT_EQ(categoryOf(102, "1/Current.mdb"), 5);
    // Deletes C, the last entry. Position 1 no longer exists, so the selection falls back to A at
    // 0.
    m_prompter.answer(ui::Button::Yes);
    ASSERT_TRUE(e->deleteSelected());
    EXPECT_EQ(e->selected(), 0);
    // Answering No leaves the row in place, and the command reports false.
    m_prompter.answer(ui::Button::No);
    EXPECT_FALSE(e->deleteSelected());
    EXPECT_EQ(e->rows().size(), 1u);
}

TEST_P(CategoryEditorTest, OpeningSelects) {
    category(5, QStringLiteral("Work"));
    category(6, QStringLiteral("Home"));
    // By name the list is Home (6), Work (5). -1 and 0 select the first entry here, 5 and 6 their
    // own, and 9, which no row has, selects nothing.
    const std::pair<int, int> cases[] = {{-1, 0}, {0, 0}, {5, 1}, {6, 0}, {9, -1}};
    for (const auto& [shown, selected] : cases)
        EXPECT_EQ(editor(shown)->selected(), selected) << shown;
}

// Memo's editor works on the archive in the archive view, Sketch's always on
// Current.mdb.
TEST_P(CategoryEditorTest, TheDatabaseItWorksOn) {
    // The same number with a different name in each database, so the name listed tells which one
    // the editor opened.
    category(5, QStringLiteral("Current"));
    category(5, QStringLiteral("Archived"), "1/Archive.mdb");
    // Just enough of a program to open a document on the table under test. It is declared before
    // the document, which is built on it, and so is destroyed after it.
    struct Program : viewer::RecordProgram {
        explicit Program(const QString& table) { d.appDbRow = d.recordTable = d.listTable = table; }
        const viewer::ProgramDescriptor& descriptor() const override { return d; }
        viewer::ListQuery prepareListQuery(viewer::RecordDoc&) override {
            return {.table = d.recordTable, .where = QStringLiteral("RecordID >= 0")};
        }
        viewer::ListRow listRow(const platform::db::Recordset&,
                                const viewer::RecordDoc&) const override {
            return {};
        }
        QVariantMap printTexts(const platform::db::Recordset&,
                               const viewer::RecordDoc&) const override {
            return {};
        }
        viewer::ProgramDescriptor d;
    } program(table());
    viewer::RecordDoc doc(program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    // Has to come before the editor opens, because open() is where the database is chosen.
    doc.setArchiveView(true);
    viewer::CategoryEditor e(settings(), m_prompter);
    ASSERT_TRUE(e.open(doc, 5));
    EXPECT_EQ(names(e),
              QStringList{sketch() ? QStringLiteral("Current") : QStringLiteral("Archived")});
}

// The window: Escape gives the frame position 0, Close the entry selected.
TEST_P(CategoryEditorTest, EscapeAndClose) {
    category(5, QStringLiteral("Work"));
    category(6, QStringLiteral("Home"));
    viewer::CategoryEditor e(settings(), m_prompter);
    ASSERT_TRUE(e.open(file("1/Current.mdb"), 5));
    {
        viewer::CategoryEditorDlg dialog(e);
        EXPECT_EQ(dialog.windowTitle(), settings().editorCaption);
        EXPECT_EQ(dialog.list()->currentRow(), 1);
        // The timer fires once exec() runs its event loop, so the key reaches a dialog that is
        // already up. Sent before exec(), it would come too early to end it.
        QTimer::singleShot(0, &dialog, [&dialog] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &escape);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    {
        // A new window on the same editor, which lives on between the two.
        viewer::CategoryEditorDlg dialog(e);
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.list()->setCurrentRow(0);
            dialog.findChild<QPushButton*>(QStringLiteral("close"))->click();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        // exec() tells how the window was closed, and Accepted is 1. result() is the position for
        // the frame, here row 0.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(e.selected(), 0);
    }
}

// false is the Memo table and true the Sketch table, the meaning sketch() gives the parameter.
// Each test above runs once for both.
INSTANTIATE_TEST_SUITE_P(Programs, CategoryEditorTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SketchTable" : "MemoTable");
                         });

} // namespace

int main(int argc, char** argv) {
    // Lets the tests run without a display, unless the caller has chosen a platform. It has to be
    // set before QApplication is created, which is when Qt loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The widgets in EscapeAndClose need an application object, and it has to last until the tests
    // have run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
