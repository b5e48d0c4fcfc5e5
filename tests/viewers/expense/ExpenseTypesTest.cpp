// "Edit Expense Type" without its window: numbers from the type counter,
// duplicates and the protected "other", and Delete moving the type's items
// in every folder to the chosen type, dated now.

#include "viewers/expense/ExpenseTypes.h"

#include "ExpenseFixture.h"

using namespace expensetest;
using namespace expense;
namespace ui = platform::ui;

namespace {

class ExpenseTypesTest : public ExpenseTest {
protected:
    void SetUp() override {
        ExpenseTest::SetUp();
        addType(10, QStringLiteral("Other"));
        addType(1100, QStringLiteral("Taxi"));
        addType(1101, QStringLiteral("Travel"));
        execOn(file("1/AppDB.mdb"),
               QStringLiteral("update ApplicationDB set NewPC = 7000 where DatabaseName = "
                              "'ExpenseTypeNumberName'"));
    }
    qlonglong typeCounter() const {
        return scalarOn(file("1/AppDB.mdb"),
                        QStringLiteral("select NewPC from ApplicationDB where DatabaseName = "
                                       "'ExpenseTypeNumberName'"))
            .toLongLong();
    }
    QString typeName(qint32 number) const {
        return scalarOn(file("1/Current.mdb"),
                        QStringLiteral("select TypeName from ExpenseTypeNumberName where "
                                       "RecordID = ?"),
                        {number})
            .toString();
    }
};

TEST_F(ExpenseTypesTest, NewTypesTakeTheCounter) {
    viewer::RecordDoc& doc = openExpense();
    ExpenseTypeList list(doc, 1100);
    EXPECT_EQ(list.entries()[static_cast<std::size_t>(list.selected())].name,
              QStringLiteral("Taxi"));
    // New opens on the selected type's name; OK at once is a duplicate.
    m_prompter.answer({ui::Button::Ok, -1, QStringLiteral("Taxi")}).answer(ui::Button::Ok);
    list.add();
    EXPECT_EQ(m_prompter.asked().front().initialText, QStringLiteral("Taxi"));
    EXPECT_EQ(m_prompter.asked().back().text, kTypeExists);
    EXPECT_EQ(list.typeNumber(), 1100);
    EXPECT_EQ(typeCounter(), 7000);

    m_prompter.enter(QStringLiteral("Meals"));
    list.add();
    EXPECT_EQ(list.typeNumber(), 6999);
    EXPECT_EQ(typeName(6999), QStringLiteral("Meals"));
    EXPECT_EQ(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select TypeNumber from ExpenseTypeNumberName where "
                                      "RecordID = 6999"))
                  .toInt(),
              6999);
    EXPECT_EQ(typeCounter(), 6999);
    EXPECT_EQ(list.entries()[static_cast<std::size_t>(list.selected())].number, 6999);
    m_prompter.enter(QStringLiteral("")); // an empty name is a name
    list.add();
    EXPECT_EQ(list.typeNumber(), 6998);
    EXPECT_EQ(typeName(6998), QString());
    EXPECT_EQ(typeCounter(), 6998);

    // A change of letter case alone is refused; a new name is stored.
    list.select(3); // Taxi, after "", Meals, Other
    ASSERT_EQ(list.entries()[3].name, QStringLiteral("Taxi"));
    m_prompter.enter(QStringLiteral("TAXI")).answer(ui::Button::Ok);
    list.renameSelected();
    EXPECT_EQ(m_prompter.asked().back().text, kTypeExists);
    m_prompter.enter(QStringLiteral("Cab"));
    list.renameSelected();
    EXPECT_EQ(typeName(1100), QStringLiteral("Cab"));
    EXPECT_EQ(list.entries()[static_cast<std::size_t>(list.selected())].number, 1100);
}

TEST_F(ExpenseTypesTest, OtherIsProtected) {
    viewer::RecordDoc& doc = openExpense();
    for (const char* name : {"other", "Other", "OTHER"}) {
        execOn(file("1/Current.mdb"),
               QStringLiteral("update ExpenseTypeNumberName set TypeName = ? where RecordID = 10"),
               {QString::fromLatin1(name)});
        ExpenseTypeList list(doc, 10);
        m_prompter.answer(ui::Button::Ok).answer(ui::Button::Ok);
        list.deleteSelected();
        EXPECT_EQ(m_prompter.asked().back().text, kOtherNoDelete);
        list.renameSelected();
        EXPECT_EQ(m_prompter.asked().back().text, kOtherNoRename);
    }
    EXPECT_EQ(typeName(10), QStringLiteral("OTHER"));
}

// Every item of the type, in every folder, takes the chosen type and now
// (with its time) as its change date; the folder rows stay as they were.
TEST_F(ExpenseTypesTest, DeleteMovesTheItemsOfEveryFolder) {
    addFolder(1, QStringLiteral("Business"));
    addItem(20, 0, 1100, 1.0, QDate(2001, 3, 5));
    addItem(21, 1, 1100, 2.0, QDate(2001, 3, 6));
    addItem(22, 1, 10, 3.0, QDate(2001, 3, 7));
    viewer::RecordDoc& doc = openExpense();
    ExpenseTypeList list(doc, 1100);

    // Cancel in the move dialog changes nothing.
    m_prompter.answer(ui::Button::Cancel);
    list.deleteSelected();
    EXPECT_EQ(typeName(1100), QStringLiteral("Taxi"));

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    m_prompter.choose(1); // Other, Travel: the deleted type is not offered
    list.deleteSelected();
    const ui::PromptRequest& move = m_prompter.asked().back();
    EXPECT_EQ(move.id, kMoveTypeDialog);
    EXPECT_EQ(move.choices, (QStringList{"Other", "Travel"}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from ExpenseTypeNumberName where "
                                   "RecordID = 1100")),
              0);
    for (const qint32 id : {20, 21}) {
        EXPECT_EQ(expenseValue(id, "Type").toInt(), 1101);
        const QDateTime modified = expenseValue(id, "ModifyDate").toDateTime();
        EXPECT_GE(modified, before) << id;
    }
    EXPECT_EQ(expenseValue(22, "Type").toInt(), 10);
    EXPECT_EQ(expenseValue(22, "ModifyDate").toDateTime(), kOld);
    EXPECT_EQ(expenseValue(expense::folderRowId(1), "ModifyDate").toDateTime(), kOld);
    EXPECT_EQ(list.entries()[static_cast<std::size_t>(list.selected())].name,
              QStringLiteral("Travel"));
}

} // namespace
