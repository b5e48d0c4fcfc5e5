// Expense's list: the items of the current folder with the folder's currency
// on every row and a total row, the six sort codes, and the record commands
// around the total row; printing with Expense's own layout.

#include "ExpenseFixture.h"
#include "platform/db/Transaction.h"
#include "platform/report/QtReportRunner.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/RecordList.h"

#include <QApplication>

using namespace expensetest;
namespace ui = platform::ui;

namespace {

class ExpenseListTest : public ExpenseTest {
protected:
    void SetUp() override {
        ExpenseTest::SetUp();
        addTwoFolders();
        addType(1102, QStringLiteral("Airfare"));
        // An item's own currency differs from its folder's: the folder's shows.
        execOn(file("1/Current.mdb"),
               QStringLiteral("update Expense set Currencies = 4 where RecordID = 10"));
        addItem(11, 1, 1100, 0.5, QDate(2001, 3, 4), 1);
        setSetting("DATEFORMAT", "0");
        setCurrCat(1);
    }
    std::vector<qint32> ids(viewer::RecordList& list) const {
        std::vector<qint32> out;
        for (int row = 0; row < list.model()->rowCount(); ++row)
            out.push_back(list.model()->rowAt(row).id);
        return out;
    }
};

TEST_F(ExpenseListTest, ItemsOfTheFolderAndTheirTotal) {
    viewer::RecordDoc& doc = openExpense();
    viewer::RecordList list(doc);
    list.refill(0);
    ASSERT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.model()->rowAt(0).texts, (QStringList{"Taxi", "01/03/04", ".50", "EUR"}));
    EXPECT_EQ(list.model()->rowAt(1).texts, (QStringList{"Hotel", "01/03/05", "12.50", "EUR"}));
    const viewer::ListRow& total = list.model()->rowAt(2);
    EXPECT_EQ(total.texts, (QStringList{"-----Total-----", "", "13.00", "EUR"}));
    EXPECT_FALSE(total.record);
    EXPECT_EQ(total.id, 0);

    // Highlighting the total makes no record current; Delete asks nothing.
    list.selectRow(2);
    EXPECT_EQ(doc.currRecord(), 0);
    list.deleteSelected();
    EXPECT_EQ(list.model()->rowCount(), 3);

    // An empty folder shows no rows at all.
    doc.setCurrCat(0);
    list.refill(0);
    EXPECT_EQ(list.model()->rowCount(), 0);
}

// A long folder's list reads its items as the view asks for them; its total
// row comes after the last item, over every item.
TEST_F(ExpenseListTest, ALongFolderTotalsEveryItemAfterTheLast) {
    viewer::RecordDoc& doc = openExpense();
    constexpr int kCount = 600;
    {
        platform::db::Transaction fill(doc.recordDb());
        for (int i = 0; i < kCount; ++i)
            doc.recordDb().execute(
                QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                               "Type, Amt, CategoryName, Currencies) values (?, ?, 1, ?, 1100, "
                               "1.0, '', 1)"),
                {100 + i, kOld, QDateTime(QDate(2002, 1, 1).addDays(i), QTime(9, 30))});
        fill.commit();
    }
    viewer::RecordList list(doc);
    list.refill(0);
    viewer::RecordListModel& model = *list.model();
    // The total comes with the folder's length, counted once its first
    // page is shown.
    EXPECT_FALSE(model.rowAt(model.rowCount() - 1).texts.value(0).startsWith(u'-'));
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), kCount + 3);
    EXPECT_TRUE(model.rowAt(kCount + 1).record);
    const viewer::ListRow& total = model.rowAt(kCount + 2);
    EXPECT_FALSE(total.record);
    EXPECT_EQ(total.texts, (QStringList{"-----Total-----", "", "613.00", "EUR"}));
}

TEST_F(ExpenseListTest, EachSortCode) {
    addItem(12, 1, 1100, 7.0, QDate(2001, 3, 4));
    viewer::RecordDoc& doc = openExpense();
    viewer::RecordList list(doc);
    // Types sort by number (Taxi 1100 before Hotel 1101); a second click
    // reverses only the first key.
    const struct {
        int sortCode;
        std::vector<qint32> ids;
    } cases[] = {
        {1, {11, 12, 10, 0}},  {10, {10, 11, 12, 0}}, {2, {11, 12, 10, 0}},
        {20, {10, 11, 12, 0}}, {3, {11, 12, 10, 0}},  {30, {10, 12, 11, 0}},
    };
    for (const auto& c : cases) {
        doc.setSortCode(c.sortCode);
        list.refill(0);
        EXPECT_EQ(ids(list), c.ids) << "sort code " << c.sortCode;
    }
    // The headers: Type 1/10, Date 2/20, Amount 3/30; Currency sorts nothing.
    doc.setSortCode(2);
    EXPECT_TRUE(list.sortByColumn(2));
    EXPECT_EQ(doc.sortCode(), 3);
    EXPECT_TRUE(list.sortByColumn(2));
    EXPECT_EQ(doc.sortCode(), 30);
    EXPECT_FALSE(list.sortByColumn(3));
    EXPECT_EQ(doc.sortCode(), 30);
}

TEST_F(ExpenseListTest, CutAndPasteIntoAFolderOfAnotherCurrency) {
    viewer::RecordDoc& doc = openExpense();
    viewer::RecordList list(doc);
    list.refill(10);
    list.cutSelected();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where RecordID = 10")), 0);
    doc.setCurrCat(2);
    list.paste();
    const qint32 pasted = list.selectedId();
    ASSERT_NE(pasted, 0);
    EXPECT_EQ(expenseValue(pasted, "Category").toInt(), 2);
    EXPECT_EQ(expenseValue(pasted, "Type").toInt(), 1101);
    EXPECT_DOUBLE_EQ(expenseValue(pasted, "Amt").toDouble(), 12.5);
    EXPECT_EQ(expenseValue(pasted, "ExpenseDate").toDateTime(),
              QDateTime(QDate(2001, 3, 5), QTime(9, 30)));
    // The pasted currency becomes the folder's; the folder's other items
    // keep theirs, but every row shows the folder's.
    EXPECT_EQ(expenseValue(pasted, "Currencies").toInt(), 4);
    EXPECT_EQ(expenseValue(expense::folderRowId(2), "Currencies").toInt(), 4);
    EXPECT_EQ(currencyRow(2, "CurNum").toInt(), 4);
    EXPECT_EQ(expenseValue(20, "Currencies").toInt(), 2);
    ASSERT_EQ(list.model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.model()->rowAt(row).texts.at(3), QStringLiteral("CHF"));
    EXPECT_EQ(list.model()->rowAt(2).texts.at(2), QStringLiteral("15.50"));
}

// Print: the type's name and the date text go into the items' rows, the
// formula names the folder, and the real runner prints them.
TEST_F(ExpenseListTest, PrintsTheFolderWithItsOwnLayout) {
    setSetting("DATEFORMAT", "2");
    viewer::RecordDoc& doc = openExpense();
    viewer::RecordList list(doc);
    list.refill(10);
    EXPECT_EQ(viewer::printFormula(doc, viewer::PrintChoice::AllRecords),
              QStringLiteral("{Expense.RecordID} > 0 AND {Expense.Category} = 1"));
    EXPECT_EQ(viewer::printFormula(doc, viewer::PrintChoice::HighlightedRecord),
              QStringLiteral("{Expense.RecordID} = 10"));
    platform::report::QtReportRunner runner;
    runner.setPdfOutput(file("out.pdf"));
    m_prompter.choose(0, ui::Button::Ok);
    ASSERT_EQ(viewer::printRecords(doc, runner, platform::report::Destination::Printer,
                                   viewertest::templateFolder()),
              viewer::PrintOutcome::Printed)
        << runner.lastError().toStdString();
    EXPECT_EQ(expenseValue(10, "CategoryName").toString(), QStringLiteral("Hotel"));
    EXPECT_EQ(expenseValue(10, "strExpenseDate").toString(), QStringLiteral("03/05/01"));
    EXPECT_EQ(expenseValue(expense::folderRowId(1), "CategoryName").toString(),
              QStringLiteral("Business"));
    const QString rendered = runner.lastRenderedText();
    for (const char* expected : {"Hotel", "03/05/01", "Taxi", "03/04/01"})
        EXPECT_TRUE(rendered.contains(QString::fromLatin1(expected))) << expected << " in\n"
                                                                      << rendered.toStdString();
    EXPECT_FALSE(rendered.contains(QStringLiteral("04/01/01"))) << rendered.toStdString();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
