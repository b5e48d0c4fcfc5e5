#pragma once
// The program folder of ViewerFixture.h with Expense's own helpers: folders,
// items and types stored as the conduits store them, and an Expense document
// over it that asks the scripted prompter.

#include "../ViewerFixture.h"
#include "viewers/expense/ExpenseProgram.h"

namespace expensetest {

using viewertest::execOn;
using viewertest::scalarOn;

// The user's folders start with folder 0, Unfiled, as every new user's do.
class ExpenseTest : public viewertest::ViewerTest {
protected:
    // Two folders of their own currency with an item each, and two types:
    // Business (1, EUR) holds item 10, a Hotel of 12.50 on 5 March 2001;
    // Travel (2, GBP) holds item 20, a Taxi of 3.00 on 1 April 2001.
    void addTwoFolders() {
        addType(1100, QStringLiteral("Taxi"));
        addType(1101, QStringLiteral("Hotel"));
        addFolder(1, QStringLiteral("Business"), 1);
        addFolder(2, QStringLiteral("Travel"), 2);
        addItem(10, 1, 1101, 12.5, QDate(2001, 3, 5), 1);
        addItem(20, 2, 1100, 3.0, QDate(2001, 4, 1), 2);
    }
    // Folder n as the handheld's categories arrive.
    void addFolder(qint32 number, const QString& name, int currency = 25) {
        execOn(
            file("1/Current.mdb"),
            QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                           "Type, Amt, CategoryName, Currencies) values (?, ?, ?, ?, 0, 0, ?, ?)"),
            {expense::folderRowId(number), kOld, number, kOld, name, currency});
    }
    void addItem(qint32 id, qint32 folder, qint32 type, double amount, QDate date,
                 int currency = 25) {
        execOn(
            file("1/Current.mdb"),
            QStringLiteral("insert into Expense (RecordID, ModifyDate, Category, ExpenseDate, "
                           "Type, Amt, CategoryName, Currencies) values (?, ?, ?, ?, ?, ?, '', ?)"),
            {id, kOld, folder, QDateTime(date, QTime(9, 30)), type, amount, currency});
    }
    void addType(qint32 number, const QString& name) {
        execOn(file("1/Current.mdb"),
               QStringLiteral("insert into ExpenseTypeNumberName (RecordID, ModifyDate, Category, "
                              "TypeNumber, TypeName) values (?, ?, 0, ?, ?)"),
               {number, kOld, number, name});
    }
    void setCurrCat(qint32 folder) {
        execOn(
            file("1/AppDB.mdb"),
            QStringLiteral("update ApplicationDB set CurrCat = ? where DatabaseName = 'Expense'"),
            {folder});
    }
    QVariant expenseValue(qint64 id, const char* column) const {
        return scalarOn(
            file("1/Current.mdb"),
            QStringLiteral("select %1 from Expense where RecordID = ?").arg(QLatin1String(column)),
            {id});
    }
    QVariant currencyRow(qint32 folder, const char* column) const {
        return scalarOn(file("1/Current.mdb"),
                        QStringLiteral("select %1 from ExpenseCurrency where Category = ?")
                            .arg(QLatin1String(column)),
                        {folder});
    }
    qlonglong count(const QString& sql, const QVariantList& params = {}) const {
        return scalarOn(file("1/Current.mdb"), sql, params).toLongLong();
    }

    viewer::RecordDoc& openExpense() {
        m_doc = std::make_unique<viewer::RecordDoc>(m_expense, m_prompter);
        EXPECT_TRUE(m_doc->open(root(), QStringLiteral("Ann Lee")));
        return *m_doc;
    }

    inline static const QDateTime kOld{QDate(2001, 3, 1), QTime(9, 0)};
    expense::ExpenseProgram m_expense;
};

} // namespace expensetest
