// The category box's entries as a program arranges them ("All" first and
// "Edit Category" last, or "Edit Category" first and no "All"; categories of
// the database on show or always of Current.mdb), the band choosing the
// editor's position among them, and category names that fall back to a
// second column in the editor.

#include "../ViewerFixture.h"
#include "ChoresProgram.h"
#include "viewers/common/CategoryEditor.h"
#include "viewers/common/CategoryList.h"
#include "viewers/common/RecordList.h"
#include "viewers/common/ui/CategoryBand.h"
#include "viewers/common/ui/MainFrame.h"

#include <QApplication>
#include <QComboBox>

using namespace viewertest;

namespace {

// The Memo table's categories with the box of a program that lists no "All",
// puts "Edit Category" first and reads the categories from Current.mdb.
class EditFirstProgram : public ChoresProgram {
public:
    EditFirstProgram() : ChoresProgram(Files::Pictures) {
        m_descriptor.categoryAllEntry = false;
        m_descriptor.categoryEditFirst = true;
        m_descriptor.categoriesFromCurrent = true;
    }
};

class CategoryBoxTest : public ViewerTest, public ::testing::WithParamInterface<bool> {
protected:
    bool editFirst() const { return GetParam(); }
    void SetUp() override {
        ViewerTest::SetUp();
        m_chores = editFirst() ? std::make_unique<EditFirstProgram>()
                               : std::make_unique<ChoresProgram>(ChoresProgram::Files::Pictures);
        for (const auto& [number, name] :
             std::vector<std::pair<int, const char*>>{{3, "Work"}, {1, "Home"}}) {
            execOn(
                file("1/Current.mdb"),
                QStringLiteral("insert into Memo (RecordID, Category, Filename) values (?, ?, ?)"),
                {viewer::categoryRecordId(number), number, QString::fromLatin1(name)});
        }
        execOn(file("1/Archive.mdb"),
               QStringLiteral("insert into Memo (RecordID, Category, Filename) values (?, 7, "
                              "'Archived only')"),
               {viewer::categoryRecordId(7)});
        m_doc = std::make_unique<viewer::RecordDoc>(*m_chores, m_prompter);
        ASSERT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
    }
    QStringList names() {
        QStringList out;
        for (const viewer::CategoryEntry& e : viewer::readCategoryEntries(*m_doc))
            out.append(e.name);
        return out;
    }
    std::unique_ptr<ChoresProgram> m_chores;
};

TEST_P(CategoryBoxTest, EntriesInTheProgramsArrangement) {
    const QStringList current =
        editFirst() ? QStringList{QStringLiteral("Edit Category"), QStringLiteral("Home"),
                                  QStringLiteral("Work")}
                    : QStringList{QStringLiteral("All"), QStringLiteral("Home"),
                                  QStringLiteral("Work"), QStringLiteral("Edit Category")};
    const QStringList archive{QStringLiteral("All"), QStringLiteral("Archived only"),
                              QStringLiteral("Edit Category")};
    EXPECT_EQ(names(), current);
    EXPECT_EQ(viewer::firstCategoryEntry(m_chores->descriptor()), 1);
    m_doc->setArchiveView(true);
    EXPECT_EQ(names(), editFirst() ? current : archive);
}

TEST_P(CategoryBoxTest, TheBandChoosesTheEditorsPosition) {
    viewer::MainFrame frame(*m_doc);
    viewer::CategoryBand band(frame, *m_doc, QStringLiteral("Category:"));
    // Position 1 of the editor's list (by name): "Work".
    band.fillAt(1);
    EXPECT_EQ(band.box()->currentText(), QStringLiteral("Work"));
    EXPECT_EQ(m_doc->currCat(), 3);
    band.fillAt(-1);
    EXPECT_EQ(band.box()->currentIndex(), -1);
    EXPECT_EQ(m_doc->currCat(), 3);
    // A number no entry has: none selected (no "All" to fall back to).
    band.fill(-1);
    EXPECT_EQ(band.box()->currentText(), editFirst() ? QString() : QStringLiteral("All"));
}

INSTANTIATE_TEST_SUITE_P(Box, CategoryBoxTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("EditFirst") : std::string("AllFirst");
});

// A program whose box has an entry of its own for the unfiled records, no
// editor's entry, and a category to fall back to when CurrCat names one the
// box has not (any more).
class UnfiledFirstProgram : public ChoresProgram {
public:
    UnfiledFirstProgram() : ChoresProgram(Files::Pictures) {
        m_descriptor.categoryAllEntry = false;
        m_descriptor.categoryEditText.clear();
        m_descriptor.categoryUnfiledText = QStringLiteral("Unfiled");
        m_descriptor.categoryFallback = 0;
    }
};

TEST_F(ViewerTest, AnUnfiledEntryNoEditorAndAFallBack) {
    for (const auto& [number, name] :
         std::vector<std::pair<int, const char*>>{{3, "Work"}, {1, "Home"}})
        execOn(file("1/Current.mdb"),
               QStringLiteral("insert into Memo (RecordID, Category, Filename) values (?, ?, ?)"),
               {viewer::categoryRecordId(number), number, QString::fromLatin1(name)});
    UnfiledFirstProgram program;
    viewer::RecordDoc doc(program, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    auto names = [&doc] {
        QStringList out;
        for (const viewer::CategoryEntry& e : viewer::readCategoryEntries(doc))
            out.append(e.name);
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"Unfiled", "Home", "Work"}));
    EXPECT_EQ(viewer::firstCategoryEntry(program.descriptor()), 0);

    viewer::MainFrame frame(doc);
    viewer::CategoryBand band(frame, doc, QStringLiteral("Category:"));
    // CurrCat names no category: the fall-back is shown and made current.
    EXPECT_EQ(band.fill(5), 0);
    EXPECT_EQ(band.box()->currentText(), QStringLiteral("Unfiled"));
    EXPECT_EQ(doc.currCat(), 0);
    EXPECT_EQ(band.fill(3), 3);
    EXPECT_EQ(band.box()->currentText(), QStringLiteral("Work"));
    // Positions of the editor's list (by name) pass over the unfiled entry.
    band.fillAt(0);
    EXPECT_EQ(band.box()->currentText(), QStringLiteral("Home"));
    EXPECT_EQ(doc.currCat(), 1);

    // A row of its own for category 0 takes the place of the entry.
    execOn(file("1/Current.mdb"),
           QStringLiteral("insert into Memo (RecordID, Category, Filename) values (?, 0, 'None')"),
           {viewer::categoryRecordId(0)});
    EXPECT_EQ(names(), (QStringList{"Home", "None", "Work"}));
    EXPECT_EQ(band.fill(0), 0);
    EXPECT_EQ(band.box()->currentText(), QStringLiteral("None"));
}

// Categories that came from the handheld carry their name only in a second
// column; the editor lists them by it, in one order with the others.
TEST_F(ViewerTest, CategoryEditorNamesFallBackToASecondColumn) {
    for (const auto& [number, name, notes] : std::vector<std::tuple<int, QString, QString>>{
             {1, QString(), QStringLiteral("Drawings")},
             {2, QStringLiteral("maps"), QStringLiteral("ignored")},
             {3, QStringLiteral("Boats"), QString()}}) {
        execOn(file("1/Current.mdb"),
               QStringLiteral("insert into Sketch (RecordID, Category, Notes, CategoryName) "
                              "values (?, ?, ?, ?)"),
               {viewer::categoryRecordId(number), number, notes, name});
    }
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback);
        viewer::CategoryEditorSpec settings;
        settings.table = QStringLiteral("Sketch");
        settings.nameColumn = QStringLiteral("CategoryName");
        if (fallback)
            settings.fallbackNameColumn = QStringLiteral("Notes");
        viewer::CategoryEditor editor(settings, m_prompter);
        ASSERT_TRUE(editor.open(file("1/Current.mdb"), 0));
        QStringList names;
        for (const viewer::CategoryRow& row : editor.rows())
            names.append(row.name);
        const QStringList withFallback{QStringLiteral("Boats"), QStringLiteral("Drawings"),
                                       QStringLiteral("maps")};
        const QStringList without{QString(), QStringLiteral("Boats"), QStringLiteral("maps")};
        EXPECT_EQ(names, fallback ? withFallback : without);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
