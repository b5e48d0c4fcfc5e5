// The framework's variation points through a second program besides
// Anniversaries: the second id counter and the row made inside the add, the
// category of the bookkeeping row, a total row that is no record, icons by
// value, a click command, archive with the program's own failure text,
// wildcard search, and text stored with CR LF line ends.

#include "../ViewerFixture.h"
#include "ChoresProgram.h"
#include "viewers/common/CategoryList.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/RecordSearch.h"
#include "viewers/common/ViewerTexts.h"

using namespace viewertest;
namespace ui = platform::ui;

namespace {

class VariationPointsTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        setToDoCounters(5000, 9000);
    }
    void addToDo(qint32 id, const QString& content, int category, int completed = 0,
                 int alarm = 0) {
        execOn(
            file("1/Current.mdb"),
            QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Content, "
                           "Completed, AlarmStatus, Priority, VoiceID) "
                           "values (?, ?, ?, ?, ?, ?, 1, 0)"),
            {id, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), category, content, completed, alarm});
    }
    viewer::RecordDoc& openChores() {
        m_doc = std::make_unique<viewer::RecordDoc>(m_chores, m_prompter);
        EXPECT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        return *m_doc;
    }
    static QVariantMap toDo(const QString& content, int alarm) {
        return {{QStringLiteral("Content"), content},
                {QStringLiteral("AlarmStatus"), alarm},
                {QStringLiteral("Priority"), 1},
                {QStringLiteral("Completed"), 0}};
    }

    ChoresProgram m_chores{ChoresProgram::Files::VoiceRows};
};

// The voice row takes the second counter's id in the add's transaction; a
// tone to-do leaves that counter; a refused voice row leaves both counters
// and no to-do behind.
TEST_F(VariationPointsTest, TheSecondCounterAndTheVoiceRowGoWithTheAdd) {
    viewer::RecordDoc& doc = openChores();
    EXPECT_EQ(doc.newSecondId(), 8999);
    EXPECT_EQ(doc.newSecondId(), 8999); // asking uses nothing up
    EXPECT_EQ(doc.addRecord(toDo(QStringLiteral("Call back"), 2)), 4999);
    EXPECT_EQ(newPc("ToDo"), 4999);
    EXPECT_EQ(newPc("ToDoVoice"), 8999);
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select v.Filename from ToDo t, ToDoVoice v where "
                                      "t.RecordID = 4999 and v.RecordID = t.VoiceID"))
                  .toString(),
              QStringLiteral("00002327.alp"));

    EXPECT_EQ(doc.addRecord(toDo(QStringLiteral("Ring"), 1)), 4998);
    EXPECT_EQ(newPc("ToDoVoice"), 8999);

    execOn(file("1/Current.mdb"), QStringLiteral("drop table ToDoVoice"));
    m_prompter.answer(ui::Button::Ok);
    EXPECT_EQ(doc.addRecord(toDo(QStringLiteral("Lost"), 2)), 0);
    EXPECT_EQ(m_prompter.asked().back().text.section(QStringLiteral("\n\n"), 0, 0),
              m_chores.descriptor().addFailureText);
    EXPECT_EQ(newPc("ToDo"), 4998);
    EXPECT_EQ(newPc("ToDoVoice"), 8999);
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select count(*) from ToDo where Content = 'Lost'"))
                  .toInt(),
              0);
}

// Text typed on the PC with bare line feeds (or a lone CR) is stored with
// CR LF, by an add and by an edit, so the first-line rule keeps every letter.
TEST_F(VariationPointsTest, TypedTextIsStoredWithCrLf) {
    viewer::RecordDoc& doc = openChores();
    const qint32 id = doc.addRecord(toDo(QStringLiteral("Mother's birthday\nbuy flowers"), 0));
    ASSERT_NE(id, 0);
    const QString stored =
        scalarOn(file("1/Current.mdb"),
                 QStringLiteral("select Content from ToDo where RecordID = ?"), {id})
            .toString();
    EXPECT_EQ(stored.toUtf8(), QByteArray("Mother's birthday\r\nbuy flowers"));
    EXPECT_EQ(viewer::firstLine(stored), QStringLiteral("Mother's birthday"));
    ASSERT_TRUE(
        doc.updateRecord(id, {{QStringLiteral("Content"), QStringLiteral("a\rb\r\nc\nd")}}));
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select Content from ToDo where RecordID = ?"), {id})
                  .toString()
                  .toUtf8(),
              QByteArray("a\r\nb\r\nc\r\nd"));
}

// The category of the bookkeeping row chooses the rows; the total row
// follows them, is no record, and no record command acts on it.
TEST_F(VariationPointsTest, CategoryAndTotalRow) {
    addToDo(-2, QStringLiteral("Home"), 2);
    addToDo(-1, QStringLiteral("Garden"), 1);
    addToDo(10, QStringLiteral("Weed"), 1);
    addToDo(11, QStringLiteral("Mow"), 1);
    addToDo(20, QStringLiteral("Dust"), 2);
    viewer::RecordDoc& doc = openChores();
    doc.setCurrCat(1);
    EXPECT_EQ(doc.currCat(), 1);
    viewer::RecordList list(doc);
    list.refill(0);
    ASSERT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.model()->rowAt(0).id, 11);
    EXPECT_EQ(list.model()->rowAt(2).texts,
              (QStringList{QStringLiteral("-----Total-----"), QStringLiteral("2")}));
    EXPECT_FALSE(list.model()->rowAt(2).record);

    list.selectRow(2);
    EXPECT_EQ(doc.currRecord(), 0);
    EXPECT_TRUE(doc.preview().isEmpty());
    // Nothing is asked, copied, cut or archived for the total row.
    list.deleteSelected();
    list.copySelected();
    list.cutSelected();
    list.archiveSelected();
    EXPECT_EQ(list.pasteState(), viewer::PasteState::Empty);
    EXPECT_EQ(list.model()->rowCount(), 3);

    // Deleting the last record keeps the selection on a record, not on the total.
    list.selectRow(1);
    m_prompter.answer(ui::Button::Yes);
    list.deleteSelected();
    EXPECT_EQ(list.selectedId(), 11);
    EXPECT_TRUE(list.recordSelected());

    const std::vector<viewer::CategoryEntry> entries = viewer::readCategoryEntries(doc);
    QStringList names;
    for (const viewer::CategoryEntry& entry : entries)
        names.append(entry.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("All"), QStringLiteral("Garden"),
                                  QStringLiteral("Home"), QStringLiteral("Edit Category")}));
    EXPECT_EQ(viewer::categoryEntryIndex(entries, 2), 2);
    EXPECT_EQ(viewer::categoryEntryIndex(entries, viewer::kAllCategoriesNumber), 0);
    EXPECT_EQ(viewer::categoryEntryIndex(entries, 7), -1);

    doc.setCurrCat(viewer::kAllCategoriesNumber);
    list.refill(0);
    EXPECT_EQ(list.model()->rowCount(), 3); // Dust, Mow and the total
}

// A folder box: the editor's entry first under the program's own text, no
// "All"; the same categories as the Chores box around them.
TEST_F(VariationPointsTest, CategoryBoxEntriesAsTheProgramSays) {
    addToDo(-2, QStringLiteral("Home"), 2);
    addToDo(-1, QStringLiteral("Garden"), 1);
    class FolderChores : public ChoresProgram {
    public:
        FolderChores() : ChoresProgram(Files::VoiceRows), m_folders(ChoresProgram::descriptor()) {
            m_folders.categoryAllEntry = false;
            m_folders.categoryEditText = QStringLiteral("Edit Folder");
            m_folders.categoryEditFirst = true;
        }
        const viewer::ProgramDescriptor& descriptor() const override { return m_folders; }

    private:
        viewer::ProgramDescriptor m_folders;
    };
    auto names = [](const std::vector<viewer::CategoryEntry>& entries) {
        QStringList out;
        for (const viewer::CategoryEntry& entry : entries)
            out.append(entry.name);
        return out;
    };
    FolderChores folders;
    viewer::RecordDoc folderDoc(folders, m_prompter);
    ASSERT_TRUE(folderDoc.open(root(), QStringLiteral("Ann Lee")));
    const std::vector<viewer::CategoryEntry> entries = viewer::readCategoryEntries(folderDoc);
    EXPECT_EQ(names(entries), (QStringList{QStringLiteral("Edit Folder"), QStringLiteral("Garden"),
                                           QStringLiteral("Home")}));
    EXPECT_EQ(entries.front().kind, viewer::CategoryEntry::Kind::Edit);
    EXPECT_EQ(viewer::categoryEntryIndex(entries, 2), 2);
    EXPECT_EQ(viewer::categoryEntryIndex(entries, viewer::kAllCategoriesNumber), -1);
    EXPECT_EQ(names(viewer::categoryBoxEntries(folderDoc)),
              (QStringList{QStringLiteral("Edit Folder")}));

    viewer::RecordDoc& choresDoc = openChores();
    EXPECT_EQ(names(viewer::categoryBoxEntries(choresDoc)),
              (QStringList{QStringLiteral("All"), QStringLiteral("Edit Category")}));
}

// Icons are chosen by the cell's value; a click in the Completed column
// toggles the record and keeps its row selected; elsewhere it only selects.
TEST_F(VariationPointsTest, IconsByValueAndTheClickCommand) {
    addToDo(10, QStringLiteral("Alpha"), 0, 0, 0);
    addToDo(11, QStringLiteral("Bravo"), 0, 1, 1);
    addToDo(12, QStringLiteral("Charlie"), 0, 0, 3);
    viewer::RecordDoc& doc = openChores();
    doc.setCurrCat(viewer::kAllCategoriesNumber);
    viewer::RecordList list(doc);
    list.model()->setIcons({{QStringLiteral("tone"), QStringLiteral("T")},
                            {QStringLiteral("voice"), QStringLiteral("V")},
                            {QStringLiteral("done"), QStringLiteral("D")},
                            {QStringLiteral("not-done"), QStringLiteral("N")}});
    list.refill(0);
    auto icon = [&list](int row, int column) {
        return list.model()->data(list.model()->index(row, column), Qt::DecorationRole).toString();
    };
    // "none" has no picture: nothing is drawn. Alarm status 3 counts as voice.
    EXPECT_EQ((QStringList{icon(0, 1), icon(1, 1), icon(2, 1)}),
              (QStringList{QString(), QStringLiteral("T"), QStringLiteral("V")}));
    EXPECT_EQ((QStringList{icon(0, 2), icon(1, 2), icon(2, 2)}),
              (QStringList{QStringLiteral("N"), QStringLiteral("D"), QStringLiteral("N")}));
    EXPECT_EQ(icon(3, 2), QString()); // the total row

    EXPECT_FALSE(list.clickCell(1, 0));
    EXPECT_EQ(list.selectedId(), 11);
    EXPECT_TRUE(list.clickCell(2, 2));
    EXPECT_EQ(list.selectedId(), 12);
    EXPECT_EQ(icon(2, 2), QStringLiteral("D"));
    EXPECT_TRUE(list.clickCell(2, 2));
    EXPECT_EQ(icon(2, 2), QStringLiteral("N"));
    EXPECT_FALSE(list.clickCell(3, 2)); // the total row is no record
}

// Archiving moves the voice row with the to-do; a record the archive holds
// already is refused with the program's own text and stays where it was.
TEST_F(VariationPointsTest, ArchiveMovesVoiceRowsAndTellsTheProgramsText) {
    viewer::RecordDoc& doc = openChores();
    const qint32 id = doc.addRecord(toDo(QStringLiteral("Voice"), 2));
    ASSERT_TRUE(doc.archiveRecord(id));
    EXPECT_EQ(scalarOn(file("1/Archive.mdb"),
                       QStringLiteral("select count(*) from ToDo t, ToDoVoice v where t.RecordID "
                                      "= ? and v.RecordID = t.VoiceID"),
                       {id})
                  .toInt(),
              1);
    EXPECT_EQ(
        scalarOn(file("1/Current.mdb"), QStringLiteral("select count(*) from ToDoVoice")).toInt(),
        0);

    // On the templates' schema, where nothing keeps an id unique: the move
    // itself refuses to make a second record of the id.
    const qint32 twin = doc.addRecord(toDo(QStringLiteral("Twin"), 0));
    execOn(file("1/Archive.mdb"),
           QStringLiteral("insert into ToDo (RecordID, Content) values (?, 'already')"), {twin});
    m_prompter.answer(ui::Button::Ok);
    EXPECT_FALSE(doc.archiveRecord(twin));
    EXPECT_EQ(m_prompter.asked().back().text,
              QStringLiteral("ERROR: Cannot archive record. Record may already exists.\n\n") +
                  QDir::toNativeSeparators(QFileInfo(file("1/Archive.mdb")).absoluteFilePath()) +
                  QStringLiteral(": already holds a record with this id."));
    EXPECT_EQ(scalarOn(file("1/Archive.mdb"),
                       QStringLiteral("select count(*) from ToDo where RecordID = ?"), {twin})
                  .toInt(),
              1);
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select count(*) from ToDo where RecordID = ?"), {twin})
                  .toInt(),
              1);
}

// Chores keeps typed wildcards (bound all the same); Anniversaries matches
// literally.
TEST_F(VariationPointsTest, SearchMatchesAsTheProgramSays) {
    addToDo(10, QStringLiteral("abc"), 0);
    addToDo(11, QStringLiteral("a*c"), 0);
    addToDo(12, QStringLiteral("it's"), 0);
    viewer::RecordDoc& doc = openChores();
    viewer::RecordSearch search(doc);
    const struct {
        QString text;
        QStringList found;
    } cases[] = {{QStringLiteral("a*c"), {QStringLiteral("a*c"), QStringLiteral("abc")}},
                 {QStringLiteral("a?c"), {QStringLiteral("a*c"), QStringLiteral("abc")}},
                 {QStringLiteral("'"), {QStringLiteral("it's")}},
                 {QStringLiteral("[*]"), {QStringLiteral("a*c")}}};
    for (const auto& c : cases) {
        QStringList found;
        const auto results = search.search(c.text);
        for (const viewer::SearchResult& r : results.value_or(std::vector<viewer::SearchResult>()))
            found.append(r.text);
        EXPECT_EQ(found, c.found) << c.text.toStdString();
    }
    EXPECT_EQ(viewer::RecordSearch::pattern(QStringLiteral("a*c"), viewer::SearchMatch::Literal),
              QStringLiteral("*a[*]c*"));
}

// Records may share a voice row: deleting or archiving one of them leaves
// the row for the other; moving the second as well writes no second copy
// into the archive; Empty Archive removes the archive's voice rows with its
// records.
TEST_F(VariationPointsTest, ASharedVoiceRowStaysWhileARecordNamesIt) {
    for (const qint32 id : {10, 11, 12})
        addToDo(id, QStringLiteral("Shares %1").arg(id), 0, 0, 2);
    execOn(file("1/Current.mdb"), QStringLiteral("update ToDo set VoiceID = 77"));
    execOn(file("1/Current.mdb"),
           QStringLiteral("insert into ToDoVoice (RecordID, ModifyDate, Filename) values (77, ?, "
                          "'0000004d.alp')"),
           {QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
    auto voiceRows = [this](const char* db) {
        return scalarOn(file(db), QStringLiteral("select count(*) from ToDoVoice where RecordID "
                                                 "= 77"))
            .toInt();
    };
    viewer::RecordDoc& doc = openChores();
    doc.deleteRecord(10);
    EXPECT_EQ(voiceRows("1/Current.mdb"), 1);
    ASSERT_TRUE(doc.archiveRecord(11));
    EXPECT_EQ(voiceRows("1/Current.mdb"), 1);
    EXPECT_EQ(voiceRows("1/Archive.mdb"), 1);
    ASSERT_TRUE(doc.archiveRecord(12));
    EXPECT_EQ(voiceRows("1/Current.mdb"), 0);
    EXPECT_EQ(voiceRows("1/Archive.mdb"), 1);

    execOn(file("1/Archive.mdb"),
           QStringLiteral("insert into ToDoVoice (RecordID, ModifyDate, Filename) values (78, ?, "
                          "'0000004e.alp')"),
           {QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
    doc.emptyArchive();
    EXPECT_EQ(scalarOn(file("1/Archive.mdb"), QStringLiteral("select count(*) from ToDo")).toInt(),
              0);
    // Only the rows the archived records named go.
    EXPECT_EQ(scalarOn(file("1/Archive.mdb"), QStringLiteral("select group_concat(RecordID) from "
                                                             "ToDoVoice"))
                  .toString(),
              QStringLiteral("78"));
}

} // namespace
