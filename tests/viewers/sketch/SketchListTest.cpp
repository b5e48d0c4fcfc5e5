// Sketch's list (every record, never a category row, in the order of the
// sort codes), its first selection, and its search over titles and notes.

#include "SketchFixture.h"
#include "viewers/common/CategoryList.h"
#include "viewers/common/RecordSearch.h"

using namespace sketchtest;
namespace ui = platform::ui;

namespace {

// Seeds the Sketch table through SQL, opens a document and list over it, and compares what the
// list, the search and the category reader return with rows known in advance. Bookkeeping values
// such as CurrCat, CurrRecord and the sort code are set or read back to show that selection and
// sorting go through them. The helpers that read rows dereference m_list, which is null until
// openSketch() has run, so each test seeds first and opens next.
class SketchListTest : public SketchTest {
protected:
    // Ids rise in the order Boat, Apple, Car, Tom's house, and addSketch stamps 08:00 plus id
    // seconds, so date order differs from title order and a wrong sort shows up. The file names
    // are empty, so no picture files are written.
    void seedSketches() {
        addCategory(1, QStringLiteral("Drawings"));
        addCategory(2, QStringLiteral("Maps"));
        addSketch(0x11, QStringLiteral("Boat"), QString(), 1);
        addSketch(0x12, QStringLiteral("Apple\r\nand pear"), QString(), 2);
        addSketch(0x13, QStringLiteral("Car"), QString(), 0, "1/Current.mdb",
                  QStringLiteral("parked by the river"));
        addSketch(0x14, QStringLiteral("Tom's house"), QString(), 2);
    }
    std::vector<QStringList> shown() const {
        std::vector<QStringList> rows;
        for (int r = 0; r < m_list->model()->rowCount(); ++r)
            rows.push_back(m_list->model()->rowAt(r).texts);
        return rows;
    }
    QStringList titles() const {
        QStringList out;
        for (const QStringList& row : shown())
            out.append(row.value(0));
        return out;
    }
};

TEST_F(SketchListTest, ListsEveryRecordOfEveryCategoryInTheSortCodesOrder) {
    seedSketches();
    // Category 1 holds only Boat, so a list filtered by the current category would show one row
    // instead of four.
    setCurrCat(1);
    setSetting("DATEFORMAT", "1");
    openSketch();
    // No category filters the list, and category rows are never listed.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Apple\r\nand pear"), QStringLiteral("Boat"),
                                     QStringLiteral("Car"), QStringLiteral("Tom's house")}));
    EXPECT_EQ(shown()[1].value(1), QStringLiteral("01/01/20"));

    struct Click {
        int column;
        int code;
        QStringList order;
    };
    const QStringList byDate{QStringLiteral("Boat"), QStringLiteral("Apple\r\nand pear"),
                             QStringLiteral("Car"), QStringLiteral("Tom's house")};
    QStringList byDateDown = byDate;
    std::reverse(byDateDown.begin(), byDateDown.end());
    QStringList byTitleDown = titles();
    std::reverse(byTitleDown.begin(), byTitleDown.end());
    // The titles() calls here run before any click, so they capture the opening order, ascending
    // by title. Clicking the sorted column again flips it between code 1 and 10, or 2 and 20;
    // moving to the other column starts with its ascending code.
    const Click clicks[] = {{0, 10, byTitleDown}, {0, 1, titles()}, {1, 2, byDate},
                            {1, 20, byDateDown},  {1, 2, byDate},   {0, 1, titles()}};
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.code);
        ASSERT_TRUE(m_list->sortByColumn(click.column));
        EXPECT_EQ(m_doc->sortCode(), click.code);
        EXPECT_EQ(titles(), click.order);
    }
}

TEST_F(SketchListTest, FirstSelectionIsTheRecordSelectedLastElseTheFirstRow) {
    seedSketches();
    openSketch();
    // 19 is 0x13, Car. It is written after the document is open, so initialFill() has to pick it
    // up from the table.
    execOn(
        file("1/AppDB.mdb"),
        QStringLiteral("update ApplicationDB set CurrRecord = 19 where DatabaseName = 'Sketch'"));
    m_list->initialFill();
    EXPECT_EQ(m_list->selectedId(), 0x13);

    // No record has id 4711, so the first row in title order, Apple (0x12), is selected and stored
    // back as CurrRecord.
    execOn(
        file("1/AppDB.mdb"),
        QStringLiteral("update ApplicationDB set CurrRecord = 4711 where DatabaseName = 'Sketch'"));
    m_list->initialFill();
    EXPECT_EQ(m_list->selectedId(), 0x12);
    EXPECT_EQ(sketchBookkeeping("CurrRecord"), 0x12);
}

TEST_F(SketchListTest, EmptyTableListsNothingAndCommandsDoNothing) {
    addCategory(1, QStringLiteral("Drawings"));
    openSketch();
    EXPECT_EQ(m_list->model()->rowCount(), 0);
    m_list->copySelected();
    m_list->cutSelected();
    m_list->deleteSelected();
    m_list->archiveSelected();
    m_list->paste();
    // The category row's id has the top bit set and is negative as a qint32, so this condition
    // counts sketches only.
    EXPECT_EQ(count("1/Current.mdb", "RecordID >= 0"), 0);
    EXPECT_EQ(m_prompter.asked().size(), 0U);
}

TEST_F(SketchListTest, SearchFindsTitlesAndNotesAndListsTheTitlesFirstLine) {
    seedSketches();
    openSketch();
    viewer::RecordSearch search(*m_doc);
    struct Case {
        const char* text;
        std::vector<std::pair<QString, qint32>> hits;
    };
    // Hits come in title order, not id order: "a" gives 0x12, 0x11, 0x13. "pear" stands on the
    // second line of its title, yet the hit shows only "Apple".
    const Case cases[] = {
        // Only the note holds it: listed under the record's title.
        {"river", {{QStringLiteral("Car"), 0x13}}},
        {"Tom's", {{QStringLiteral("Tom's house"), 0x14}}},
        {"pear", {{QStringLiteral("Apple"), 0x12}}},
        // The database's wildcards keep their meaning.
        {"B?at", {{QStringLiteral("Boat"), 0x11}}},
        {"a",
         {{QStringLiteral("Apple"), 0x12},
          {QStringLiteral("Boat"), 0x11},
          {QStringLiteral("Car"), 0x13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto results = search.search(QString::fromUtf8(c.text));
        ASSERT_TRUE(results.has_value());
        std::vector<std::pair<QString, qint32>> hits;
        for (const viewer::SearchResult& r : *results)
            hits.emplace_back(r.text, r.id);
        EXPECT_EQ(hits, c.hits);
    }
    // The answer must be queued before the search, because finding nothing raises a message box.
    m_prompter.answer(ui::Button::Ok);
    EXPECT_TRUE(search.search(QStringLiteral("zebra"))->empty());
    EXPECT_EQ(m_prompter.asked().back().text, QStringLiteral("ERROR: No record found."));
}

TEST_F(SketchListTest, AHitInAnotherCategoryMakesThatCategoryCurrent) {
    seedSketches();
    setCurrCat(1);
    openSketch();
    const auto hits = viewer::RecordSearch(*m_doc).search(QStringLiteral("house"));
    ASSERT_EQ(hits->size(), 1U);
    // Tom's house is in category 2, so CurrCat moves from 1 to 2.
    ASSERT_TRUE(sketch::SketchProgram::takeCategoryOf(*m_doc, hits->front().id));
    m_list->refill(hits->front().id);
    EXPECT_EQ(sketchBookkeeping("CurrCat"), 2);
    EXPECT_EQ(m_list->selectedId(), 0x14);
    // New then files into it.
    sketch::SketchEditor editor(*m_doc, scriptedDialog());
    const qint32 id = editor.newSketch();
    EXPECT_EQ(column(id, "Category").toInt(), 2);
}

TEST_F(SketchListTest, CategoryNamesComeFromEitherSide) {
    addCategory(3, QStringLiteral("Maps"));
    // As the handheld sends a category: its name in Notes only.
    addCategory(1, QStringLiteral("Drawings"), true);
    openSketch();
    const std::vector<viewer::CategoryEntry> entries = viewer::readCategoryEntries(*m_doc);
    std::vector<std::pair<QString, qint32>> categories;
    for (const viewer::CategoryEntry& e : entries) {
        // Entries of other kinds are skipped, leaving the stored categories; they come back as
        // Drawings, Maps although Maps was added first.
        if (e.kind == viewer::CategoryEntry::Kind::Category)
            categories.emplace_back(e.name, e.number);
    }
    EXPECT_EQ(categories, (std::vector<std::pair<QString, qint32>>{{QStringLiteral("Drawings"), 1},
                                                                   {QStringLiteral("Maps"), 3}}));
}

} // namespace
