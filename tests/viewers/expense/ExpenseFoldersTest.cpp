// "Edit Folder" without its window: folder numbers from 49 down, names
// refused as duplicates whatever their letter case, the protected Unfiled
// folder, and Delete by the folder's number.

#include "viewers/expense/ExpenseFolders.h"

#include "ExpenseFixture.h"

using namespace expensetest;
using namespace expense;
namespace ui = platform::ui;

namespace {

class ExpenseFoldersTest : public ExpenseTest {
protected:
    QStringList names(const ExpenseFolderList& list) const {
        QStringList out;
        for (const NamedNumber& folder : list.entries())
            out.append(folder.name);
        return out;
    }
    qint32 add(ExpenseFolderList& list, const QString& name) {
        m_prompter.enter(name);
        list.add();
        return list.selectedFolder().value_or(-1);
    }
    int selectName(ExpenseFolderList& list, const QString& name) {
        for (std::size_t i = 0; i < list.entries().size(); ++i) {
            if (list.entries()[i].name == name)
                list.select(static_cast<int>(i));
        }
        return list.selected();
    }
};

TEST_F(ExpenseFoldersTest, NumbersFrom49Down) {
    viewer::RecordDoc& doc = openExpense();
    ExpenseFolderList list(doc, 0);
    EXPECT_EQ(names(list), (QStringList{"Unfiled"}));
    EXPECT_EQ(add(list, QStringLiteral("travel")), 49);
    EXPECT_EQ(expenseValue(expense::folderRowId(49), "CategoryName").toString(),
              QStringLiteral("travel"));
    EXPECT_EQ(expenseValue(expense::folderRowId(49), "Currencies").toInt(), 25);
    EXPECT_EQ(add(list, QStringLiteral("business")), 48);
    EXPECT_EQ(names(list), (QStringList{"business", "travel", "Unfiled"}));

    // The freed number is taken again.
    selectName(list, QStringLiteral("travel"));
    m_prompter.answer(ui::Button::Yes);
    list.deleteSelected();
    EXPECT_EQ(add(list, QStringLiteral("hotels")), 49);

    // Every number from 49 down to 0 taken: New is refused with a message.
    for (qint32 n = 1; n <= 47; ++n)
        addFolder(n, QStringLiteral("f%1").arg(n));
    ExpenseFolderList full(doc, 0);
    EXPECT_FALSE(full.freeFolderNumber());
    m_prompter.enter(QStringLiteral("one more")).answer(ui::Button::Ok);
    full.add();
    EXPECT_EQ(m_prompter.asked().back().text, kNoFreeFolder);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where CategoryName = 'one more'")),
              0);
}

TEST_F(ExpenseFoldersTest, NamesAndTheUnfiledFolder) {
    addFolder(1, QStringLiteral("Travel"));
    viewer::RecordDoc& doc = openExpense();
    ExpenseFolderList list(doc, 1);
    EXPECT_EQ(list.selectedFolder(), 1);

    // A duplicate, also by letter case alone, is refused.
    m_prompter.enter(QStringLiteral("TRAVEL")).answer(ui::Button::Ok);
    list.add();
    EXPECT_EQ(m_prompter.asked().back().text, kFolderExists);
    m_prompter.enter(QStringLiteral("travel")).answer(ui::Button::Ok);
    list.renameSelected();
    EXPECT_EQ(m_prompter.asked().back().text, kFolderExists);
    EXPECT_EQ(expenseValue(expense::folderRowId(1), "CategoryName").toString(),
              QStringLiteral("Travel"));
    // The name dialog takes 14 characters and keeps asking for an empty name.
    m_prompter.enter(QStringLiteral("")).enter(QStringLiteral("Trips"));
    list.renameSelected();
    EXPECT_EQ(m_prompter.asked().back().maxLength, kMaxFolderName);
    EXPECT_EQ(expenseValue(expense::folderRowId(1), "CategoryName").toString(),
              QStringLiteral("Trips"));
    EXPECT_GT(expenseValue(expense::folderRowId(1), "ModifyDate").toDateTime(), kOld);

    for (const char* name : {"Unfiled", "UNFILED", "unfiled"}) {
        execOn(file("1/Current.mdb"),
               QStringLiteral("update Expense set CategoryName = ? where Category = 0"),
               {QString::fromLatin1(name)});
        ExpenseFolderList again(doc, 0);
        selectName(again, QString::fromLatin1(name));
        m_prompter.answer(ui::Button::Ok).answer(ui::Button::Ok);
        again.deleteSelected();
        EXPECT_EQ(m_prompter.asked().back().text, kUnfiledNoDelete);
        again.renameSelected();
        EXPECT_EQ(m_prompter.asked().back().text, kUnfiledNoRename);
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where Category = 0")), 1);
}

// A held record waits as a negative row that is no folder, sorted among
// the folders by its name; Delete still removes the folder chosen.
TEST_F(ExpenseFoldersTest, DeleteGoesByTheFolderNumber) {
    addFolder(1, QStringLiteral("Alpha"));
    addFolder(2, QStringLiteral("Zulu"));
    addItem(10, 1, 0, 1.0, QDate(2001, 3, 5));
    addItem(20, 2, 0, 2.0, QDate(2001, 3, 5));
    execOn(file("1/Current.mdb"),
           QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, CategoryName) "
                          "values (?, ?, 1, 'Undel')"),
           {expense::folderRowId(0x5000), kOld});
    execOn(file("1/Current.mdb"),
           QStringLiteral("update ExpenseCurrency set CurNum = 3 where Category = 2"));
    viewer::RecordDoc& doc = openExpense();
    ExpenseFolderList list(doc, 2);
    EXPECT_EQ(names(list), (QStringList{"Alpha", "Unfiled", "Zulu"}));
    ASSERT_EQ(list.selectedFolder(), 2);
    m_prompter.answer(ui::Button::Yes);
    list.deleteSelected();
    EXPECT_EQ(m_prompter.asked().back().text, kDeleteFolderQuestion);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where Category = 2")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where Category = 1")), 3);
    EXPECT_EQ(currencyRow(2, "CurNum").toInt(), 3);
    EXPECT_EQ(names(list), (QStringList{"Alpha", "Unfiled"}));
    EXPECT_EQ(list.selected(), 1); // the last entry went: the one before it

    // No is no; Esc hands back the first folder by name.
    list.select(0);
    m_prompter.answer(ui::Button::No);
    list.deleteSelected();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where Category = 1")), 3);
    EXPECT_EQ(list.firstFolder(), 1);
}

// A folder goes by its own row. One whose number Unfiled shares (a folder
// row a handheld-overrides session that ended early left with the number 0)
// takes only its row: Unfiled and Unfiled's items stay. A folder of its own
// number takes its items along, and nothing else.
TEST_F(ExpenseFoldersTest, AFolderSharingUnfiledsNumberGoesAlone) {
    addItem(30, 0, 0, 3.0, QDate(2001, 3, 5));
    execOn(file("1/Current.mdb"),
           QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                          "Type, Amt, CategoryName, Currencies) values (?, ?, 0, ?, 0, 0, "
                          "'Stray', 25)"),
           {expense::folderRowId(5), kOld, kOld});
    addFolder(7, QStringLiteral("Trip"));
    addItem(70, 7, 0, 7.0, QDate(2001, 3, 5));
    viewer::RecordDoc& doc = openExpense();
    const qlonglong unfiledRow = expense::folderRowId(0);
    const struct {
        const char* folder;
        QStringList left;
        qlonglong rows; // every row of the table after the delete
    } cases[] = {
        {"Stray", {"Trip", "Unfiled"}, 4},
        {"Trip", {"Unfiled"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ExpenseFolderList list(doc, 0);
        ASSERT_GE(selectName(list, QString::fromLatin1(c.folder)), 0);
        m_prompter.answer(ui::Button::Yes);
        list.deleteSelected();
        EXPECT_EQ(names(list), c.left);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Expense")), c.rows);
        EXPECT_EQ(expenseValue(unfiledRow, "CategoryName").toString(), QStringLiteral("Unfiled"));
        EXPECT_EQ(expenseValue(30, "Category").toInt(), 0);
    }
    EXPECT_FALSE(expenseValue(70, "Category").isValid());
}

} // namespace
