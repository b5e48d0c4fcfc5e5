// Expense's list: the items of the current folder with the folder's currency
// on every row and a total row, the six sort codes, and the record commands
// around the total row; printing with Expense's own layout.

#include "ExpenseFixture.h"
#include "platform/db/Transaction.h"
#include "platform/report/QtReportRunner.h"
#include "tests/FolderLengths.h"
#include "viewers/common/ListCount.h"
#include "viewers/common/PrintFlow.h"
#include "viewers/common/RecordList.h"
#include "viewers/expense/ExpenseAmount.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <limits>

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
    // Items 100 on in folder 1, a day apart from 1 January 2002.
    static void fillFolderOne(viewer::RecordDoc& doc, int count,
                              const std::function<double(int)>& amountOf) {
        platform::db::Transaction fill(doc.recordDb());
        for (int i = 0; i < count; ++i)
            doc.recordDb().execute(
                QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                               "Type, Amt, CategoryName, Currencies) values (?, ?, 1, ?, 1100, "
                               "?, '', 1)"),
                {100 + i, kOld, QDateTime(QDate(2002, 1, 1).addDays(i), QTime(9, 30)),
                 amountOf(i)});
        fill.commit();
    }
    // The folder's total as the list showed it before it was kept: every
    // amount stored, read and rounded one by one.
    QString everyAmountAdded(qint32 folder) const {
        platform::db::Database db = platform::db::openDatabase(file("1/Current.mdb"));
        qint64 cents = 0;
        for (platform::db::Recordset amounts = db.openRecordset(
                 platform::db::RecordsetType::Snapshot,
                 QStringLiteral("select Amt from Expense where RecordID >= 0 and Category = ?"),
                 {folder});
             !amounts.isEof(); amounts.moveNext())
            cents += expense::amountCents(amounts.value(0).toDouble());
        return expense::FormatAmount(static_cast<double>(cents) / 100.0);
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
    fillFolderOne(doc, kCount, [](int) { return 1.0; });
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

// Every stored amount is rounded to cents on its own, as its row shows it,
// before the folder's amounts are added: amounts whose double lies just
// below a half cent, a text or a picture the handheld's tables cannot hold
// but a damaged file can, nothing at all; rows that are no item of the
// folder never count.
TEST_F(ExpenseListTest, TheTotalAddsEachAmountAsItsRowShowsIt) {
    const QString add = QStringLiteral(
        "insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, Type, Amt, "
        "CategoryName, Currencies) values (?, ?, ?, ?, 1100, ?, '', 1)");
    const struct {
        qint32 id;
        qint32 folder;
        QVariant amount;
    } rows[] = {
        {30, 1, 2.675},                                   // 268: the double lies below 2.675
        {31, 1, 1.005},                                   // 101: the double lies below 1.005
        {32, 1, 0.125},                                   // 13
        {33, 1, -2.675},                                  // -268
        {34, 1, 7},                                       // 700
        {35, 1, 0.29},                                    // 29: 0.29 * 100 lies below 29
        {36, 1, 0.001},                                   // 0
        {37, 1, QVariant()},                              // 0
        {38, 1, QStringLiteral("abc")},                   // 0
        {39, 1, QByteArray("12")},                        // 1200, read as the list reads it
        {40, 1, std::numeric_limits<double>::infinity()}, // 0
        {41, 2, 50.0},                                    // another folder
        {-2147483000, 1, 60.0},                           // a held record
    };
    for (const auto& row : rows)
        execOn(file("1/Current.mdb"), add, {row.id, kOld, row.folder, kOld, row.amount});
    viewer::RecordDoc& doc = openExpense();
    viewer::RecordList list(doc);
    list.refill(0);
    viewer::RecordListModel& model = *list.model();
    ASSERT_EQ(model.rowCount(), 14);
    // 12.50 and .50 of the fixture's items, and the rows above.
    EXPECT_EQ(model.rowAt(13).texts.at(2), QStringLiteral("33.43"));
    EXPECT_EQ(model.rowAt(13).texts.at(2), everyAmountAdded(1));
    // Rounding the sum of the amounts, or each amount by its double, tells
    // another total: the rows above tell the two ways apart.
    EXPECT_NE(scalarOn(file("1/Current.mdb"),
                       QStringLiteral("select sum(round(Amt * 100)) from Expense where "
                                      "RecordID >= 0 and Category = 1"))
                  .toDouble(),
              3343.0);
}

// A long folder's total is read once and then follows what is written:
// each write moves it by the written item's amount, a write that failed
// leaves it as it was, and anything the program did not follow (another
// program, a statement of its own outside an item's write, another folder)
// has it read again. After every step it is what adding every stored amount
// gives.
TEST_F(ExpenseListTest, ALongFoldersTotalFollowsEveryWrite) {
    viewer::RecordDoc& doc = openExpense();
    fillFolderOne(doc, 300, [](int i) { return (i * 37 % 1000) / 100.0; });
    viewer::RecordList list(doc);
    const auto item = [](double amount) {
        return QVariantMap{{QStringLiteral("ExpenseDate"), QDateTime(QDate(2003, 5, 1), QTime())},
                           {QStringLiteral("Type"), 1101},
                           {QStringLiteral("Amt"), amount},
                           {QStringLiteral("Currencies"), 1}};
    };
    // A fault the database raises where a step of a write stores something.
    const auto fault = [&doc](const QString& on) {
        doc.recordDb().execute(
            QStringLiteral("CREATE TRIGGER Fault %1 BEGIN SELECT RAISE(ABORT, 'disk I/O'); END")
                .arg(on));
    };
    const auto noFault = [&doc] {
        doc.recordDb().tryExecute(QStringLiteral("DROP TRIGGER Fault"));
    };
    qint32 added = 0;
    const struct {
        const char* what;
        std::function<void()> step;
    } steps[] = {
        {"the first read", [] {}},
        {"New", [&] { added = doc.addRecord(item(7.25)); }},
        {"an edit of the amount", [&] { EXPECT_TRUE(doc.updateRecord(added, item(1.005))); }},
        {"an edit of the type alone",
         [&] {
             EXPECT_TRUE(doc.updateRecord(
                 150, {{QStringLiteral("Type"), 1101}, {QStringLiteral("Currencies"), 1}}));
         }},
        {"Delete", [&] { doc.deleteRecord(120); }},
        {"New, the id refused as the bookkeeping stores it",
         [&] {
             execOn(file("1/AppDB.mdb"),
                    QStringLiteral("CREATE TRIGGER Fault BEFORE UPDATE ON ApplicationDB BEGIN "
                                   "SELECT RAISE(ABORT, 'disk I/O'); END"));
             m_prompter.answer(ui::Button::Ok);
             EXPECT_EQ(doc.addRecord(item(40.0)), 0);
             execOn(file("1/AppDB.mdb"), QStringLiteral("DROP TRIGGER Fault"));
         }},
        {"New, the folder's currency refused",
         [&] {
             fault(QStringLiteral("BEFORE UPDATE ON ExpenseCurrency"));
             m_prompter.answer(ui::Button::Ok);
             EXPECT_EQ(doc.addRecord(item(41.0)), 0);
             noFault();
         }},
        {"an edit refused as the item is written",
         [&] {
             fault(QStringLiteral("AFTER UPDATE ON Expense WHEN NEW.RecordID >= 0"));
             m_prompter.answer(ui::Button::Ok);
             EXPECT_FALSE(doc.updateRecord(added, item(42.0)));
             noFault();
         }},
        {"a Delete refused",
         [&] {
             fault(QStringLiteral("BEFORE DELETE ON Expense"));
             EXPECT_THROW(doc.deleteRecord(130), platform::db::DbError);
             noFault();
         }},
        {"Cut and Paste",
         [&] {
             list.refill(140);
             list.cutSelected();
             list.paste();
         }},
        {"another program's write",
         [&] {
             execOn(file("1/Current.mdb"),
                    QStringLiteral("update Expense set Amt = 99.99 where RecordID = 160"));
         }},
        {"a statement of the program's own outside an item's write",
         [&] {
             doc.recordDb().execute(
                 QStringLiteral("update Expense set Amt = 0.5 where RecordID = 161"));
         }},
        {"another folder",
         [&] {
             doc.setCurrCat(2);
             list.refill(0);
             EXPECT_NE(doc.addRecord(item(3.5)), 0);
         }},
        {"back to the first folder, sorted by amount",
         [&] {
             doc.setCurrCat(1);
             doc.setSortCode(30);
         }},
    };
    for (const auto& step : steps) {
        step.step();
        EXPECT_EQ(m_prompter.unanswered(), 0) << step.what;
        list.refill(doc.currRecord());
        QCoreApplication::processEvents();
        viewer::RecordListModel& model = *list.model();
        ASSERT_GT(model.rowCount(), 0) << step.what;
        const viewer::ListRow& total = model.rowAt(model.rowCount() - 1);
        EXPECT_FALSE(total.record) << step.what;
        EXPECT_EQ(total.texts.at(2), everyAmountAdded(doc.currCat())) << step.what;
        // The folder's length, kept beside its items, moved by every write
        // that stood and by none that failed.
        EXPECT_EQ(model.rowCount() - 1,
                  count(QStringLiteral("select count(*) from Expense where RecordID >= 0 and "
                                       "Category = ?"),
                        {doc.currCat()}))
            << step.what;
        const kavritest::FolderLengths lengths = kavritest::folderLengths(doc.recordDb());
        EXPECT_EQ(lengths.kept, lengths.counted) << step.what;
    }
}

// Under a window a long folder's total is read beside its count, off the
// user-interface thread: the total row is the folder's as the list takes it,
// also when another program or the program itself changed an amount after
// the count began.
TEST_F(ExpenseListTest, ALongFoldersTotalReadBesideItsCountIsTheFoldersWhenTaken) {
    viewer::RecordDoc& doc = openExpense();
    fillFolderOne(doc, 300, [](int i) { return (i * 37 % 1000) / 100.0; });
    const struct {
        const char* write;
        std::function<void()> step;
    } cases[] = {
        {"none", [] {}},
        {"another program's",
         [&] {
             execOn(file("1/Current.mdb"),
                    QStringLiteral("update Expense set Amt = 999.99 where RecordID = 150"));
         }},
        {"the program's own",
         [&] {
             doc.recordDb().execute(
                 QStringLiteral("update Expense set Amt = 0.01 where RecordID = 151"));
         }},
    };
    for (const auto& c : cases) {
        viewer::RecordList list(doc);
        list.setCountAfterPaint(true);
        list.refill(0);
        list.painted();
        QCoreApplication::processEvents();
        const viewer::ListCount* count = list.countApartOfList();
        ASSERT_NE(count, nullptr) << c.write;
        // Over before the write: what it read is the folder before it.
        const QDeadlineTimer deadline(10000);
        while (!count->finished() && !deadline.hasExpired())
            QThread::msleep(1);
        c.step();
        while (list.countPending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(list.countPending()) << c.write;
        const viewer::RecordListModel& model = *list.model();
        const viewer::ListRow& total = model.rowAt(model.rowCount() - 1);
        EXPECT_FALSE(total.record) << c.write;
        EXPECT_EQ(total.texts.value(2), everyAmountAdded(1)) << c.write;
    }
}

// A start on the folder's last item, whose first screen shows the total:
// the list counted on the way to its place is the folder's length, with a
// window or without, and the total row the folder's.
TEST_F(ExpenseListTest, AStartOnTheLastItemShowsTheFoldersTotal) {
    viewer::RecordDoc& doc = openExpense();
    fillFolderOne(doc, 300, [](int i) { return (i % 7) * 1.25; });
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "under a window" : "without one");
        viewer::RecordList list(doc);
        list.setCountAfterPaint(window);
        list.refill(399);
        EXPECT_EQ(list.selectedId(), 399);
        if (window)
            list.painted();
        const QDeadlineTimer deadline(10000);
        while (list.countPending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(list.countPending());
        const viewer::RecordListModel& model = *list.model();
        ASSERT_EQ(ids(list).size(), viewertest::listedOn(file("1/Current.mdb"), doc).size() + 1);
        const viewer::ListRow& total = model.rowAt(model.rowCount() - 1);
        EXPECT_FALSE(total.record);
        EXPECT_EQ(total.texts.value(2), everyAmountAdded(1));
    }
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
