// "Edit Expense" without its window: the checks of OK in their order, what
// a new and a changed item write to the item, its folder and the folder's
// currency row, and the first item of a folder made on the desktop.

#include "viewers/expense/ExpenseEdit.h"

#include "ExpenseFixture.h"
#include "viewers/expense/ExpenseAmount.h"
#include "viewers/expense/ExpenseFolders.h"

using namespace expensetest;
using namespace expense;
namespace ui = platform::ui;

namespace {

const QChar kPoint = QLatin1Char('.');

class ExpenseEditTest : public ExpenseTest {
protected:
    void SetUp() override {
        ExpenseTest::SetUp();
        addTwoFolders();
        addItem(11, 1, 1100, 4.0, QDate(2001, 3, 6), 1);
        setCurrCat(1);
        execOn(
            file("1/AppDB.mdb"),
            QStringLiteral("update ApplicationDB set NewPC = 5000 where DatabaseName = 'Expense'"));
    }
    static ExpenseForm form(int year, qint32 currency, const char* amount = "7.25") {
        return {QDateTime(QDate(year, 6, 1), QTime(10, 0)), 1100, currency,
                QString::fromLatin1(amount)};
    }
    qlonglong items() const {
        return count(QStringLiteral("select count(*) from Expense where RecordID >= 0"));
    }
};

TEST_F(ExpenseEditTest, TheStoredItemAsTheFormShowsIt) {
    viewer::RecordDoc& doc = openExpense();
    const std::optional<ExpenseForm> stored = ReadExpenseForm(doc, 10, kPoint);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->date, QDateTime(QDate(2001, 3, 5), QTime(9, 30)));
    EXPECT_EQ(stored->type, 1101);
    EXPECT_EQ(stored->currency, 1);
    EXPECT_EQ(stored->amountText, QStringLiteral("12.50"));
    EXPECT_FALSE(ReadExpenseForm(doc, 99, kPoint));
    const ExpenseForm fresh = NewExpenseForm(QDateTime(QDate(2002, 1, 1), QTime()), 1, kPoint);
    EXPECT_EQ(fresh.amountText, QStringLiteral("0.00"));
    EXPECT_EQ(fresh.currency, 1);
    EXPECT_EQ(FolderCurrency(doc), 1);
    // Types by name, currencies by number; an unknown currency picks the last.
    const std::vector<NamedNumber> types = ReadTypes(doc);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0], (NamedNumber{QStringLiteral("Hotel"), 1101}));
    const std::vector<NamedNumber> currencies = ReadCurrencies(doc);
    ASSERT_EQ(currencies.size(), 26u);
    EXPECT_EQ(IndexOfNumber(currencies, 77, static_cast<int>(currencies.size()) - 1), 25);
}

// OK: the currency warning first (No saves nothing), then the year, then
// the amount; each refusal keeps the dialog open with nothing written.
TEST_F(ExpenseEditTest, OkChecksInItsOrder) {
    const struct {
        ExpenseForm form;
        std::vector<ui::Button> answers;
        std::vector<QString> told;
        bool saved;
    } cases[] = {
        {form(2001, 4), {ui::Button::No}, {kCurrencyWarning}, false},
        {form(1904, 4),
         {ui::Button::Yes, ui::Button::Ok},
         {kCurrencyWarning, kYearBoundsText},
         false},
        {form(1904, 1), {ui::Button::Ok}, {kYearBoundsText}, false},
        {form(2100, 1), {ui::Button::Ok}, {kYearBoundsText}, false},
        {form(2001, 1, "0.00"), {ui::Button::Ok}, {kAmountBoundsText}, false},
        {form(1905, 1), {}, {}, true},
        {form(2099, 1), {}, {}, true},
    };
    viewer::RecordDoc& doc = openExpense();
    for (const auto& c : cases) {
        const qlonglong before = items();
        const std::size_t asked = m_prompter.asked().size();
        for (const ui::Button answer : c.answers)
            m_prompter.answer(answer);
        const ExpenseSave saved = SaveExpenseForm(doc, c.form, true, 0, 1, kPoint);
        EXPECT_EQ(saved.result == ExpenseSave::Result::Saved, c.saved) << c.form.date.date().year();
        EXPECT_EQ(items(), before + (c.saved ? 1 : 0));
        ASSERT_EQ(m_prompter.asked().size() - asked, c.told.size());
        for (std::size_t i = 0; i < c.told.size(); ++i)
            EXPECT_EQ(m_prompter.asked()[asked + i].text, c.told[i]);
    }
}

TEST_F(ExpenseEditTest, ANewItemGoesIntoTheFolderWithItsCurrency) {
    viewer::RecordDoc& doc = openExpense();
    m_prompter.answer(ui::Button::Yes); // another currency than the folder's
    const ExpenseSave saved = SaveExpenseForm(doc, form(2001, 4, "1.23"), true, 0, 1, kPoint);
    ASSERT_EQ(saved.result, ExpenseSave::Result::Saved);
    EXPECT_EQ(saved.id, 4999);
    EXPECT_EQ(doc.currRecord(), 4999);
    EXPECT_EQ(expenseValue(4999, "Category").toInt(), 1);
    EXPECT_DOUBLE_EQ(expenseValue(4999, "Amt").toDouble(), 1.23);
    // Every row of the folder, its folder row and its currency row carry it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where Category = 1 and "
                                   "Currencies <> 4")),
              0);
    EXPECT_EQ(currencyRow(1, "CurNum").toInt(), 4);
    EXPECT_GT(currencyRow(1, "ModifyDate").toDateTime(), QDateTime::currentDateTime().addSecs(-60));

    // Changing an item keeps its id and its folder.
    const ExpenseSave changed = SaveExpenseForm(doc, form(2002, 4, "9.99"), false, 10, 4, kPoint);
    ASSERT_EQ(changed.result, ExpenseSave::Result::Saved);
    EXPECT_EQ(changed.id, 10);
    EXPECT_DOUBLE_EQ(expenseValue(10, "Amt").toDouble(), 9.99);
    EXPECT_EQ(expenseValue(10, "Type").toInt(), 1100);
    EXPECT_EQ(expenseValue(10, "ExpenseDate").toDateTime().date(), QDate(2002, 6, 1));
}

// Every row of the folder lacking the currency takes it, whatever it held
// (a number below or above it, none, text, a blob, a fraction), items and
// the folder's other rows (a held row) alike, with or without the index by
// currency (a database made before it); rows that hold it and the rows of
// another folder are not written.
TEST_F(ExpenseEditTest, EveryRowOfTheFolderLackingTheCurrencyTakesIt) {
    const struct {
        qint64 id;
        qint32 folder;
        const char* held; // SQL of the value stored; "?" the currency saved
    } rows[] = {
        {30, 1, "2"},
        {31, 1, "9"},
        {32, 1, "NULL"},
        {33, 1, "'x'"},
        {34, 1, "x'04'"},
        {35, 1, "4.5"},
        {36, 1, "?"},
        {37, 2, "9"},
        {38, 2, "NULL"},
        {-2147483000LL, 1, "7"},
        {-2147482999LL, 2, "7"},
    };
    for (const auto& row : rows)
        addItem(static_cast<qint32>(row.id), row.folder, 1100, 1.0, QDate(2001, 3, 7));
    viewer::RecordDoc& doc = openExpense();
    for (const qint32 currency : {4, 5}) {
        const bool indexed = currency == 4;
        SCOPED_TRACE(indexed ? "indexed" : "made before the index");
        for (const auto& row : rows) {
            const QString held = QLatin1String(row.held) == QLatin1String("?")
                                     ? QString::number(currency)
                                     : QLatin1String(row.held);
            execOn(
                file("1/Current.mdb"),
                QStringLiteral("update Expense set Currencies = %1 where RecordID = ?").arg(held),
                {row.id});
        }
        if (!indexed)
            execOn(file("1/Current.mdb"), QStringLiteral("drop index Expense_CategoryCurrencies"));
        const auto modified = [this] { return expenseValue(36, "ModifyDate"); };
        const QVariant untouched = modified();
        m_prompter.answer(ui::Button::Yes); // another currency than the folder's
        ASSERT_EQ(SaveExpenseForm(doc, form(2001, currency), true, 0, 1, kPoint).result,
                  ExpenseSave::Result::Saved);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Expense where Category = 1 and "
                                       "(Currencies is not ? or typeof(Currencies) <> "
                                       "'integer')"),
                        {currency}),
                  0);
        EXPECT_EQ(modified(), untouched);
        EXPECT_EQ(expenseValue(37, "Currencies").toInt(), 9);
        EXPECT_TRUE(expenseValue(38, "Currencies").isNull());
        EXPECT_EQ(expenseValue(-2147482999LL, "Currencies").toInt(), 7);
    }
}

// A folder made on the desktop whose currency row is missing: its first
// item is stored, the row is made, and nothing is told.
TEST_F(ExpenseEditTest, TheFirstItemOfANewFolder) {
    viewer::RecordDoc& doc = openExpense();
    m_prompter.enter(QStringLiteral("Conference"));
    ExpenseFolderList folders(doc, 1);
    folders.add();
    const qint32 folder = *folders.selectedFolder();
    EXPECT_EQ(folder, 49);
    execOn(file("1/Current.mdb"), QStringLiteral("delete from ExpenseCurrency where Category = ?"),
           {folder});
    doc.setCurrCat(folder);
    m_prompter.answer(ui::Button::Yes);
    const ExpenseSave saved = SaveExpenseForm(doc, form(2001, 7), true, 0, kNoCurrency, kPoint);
    ASSERT_EQ(saved.result, ExpenseSave::Result::Saved);
    EXPECT_EQ(expenseValue(saved.id, "Category").toInt(), folder);
    EXPECT_EQ(currencyRow(folder, "CurNum").toInt(), 7);
    EXPECT_EQ(currencyRow(folder, "CatNum").toInt(), folder);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from ExpenseCurrency where Category = ?"), {folder}),
        1);
    EXPECT_EQ(expenseValue(expense::folderRowId(folder), "Currencies").toInt(), 7);
    // Only the currency question was asked: no error.
    EXPECT_EQ(m_prompter.asked().size(), 2u);
}

} // namespace
