#pragma once
// "Edit Expense": the item's date, type (with the type list behind Modify),
// amount (with the keypad behind Modify) and currency. Shows an ExpenseForm
// and hands it to SaveExpenseForm on OK.

#include "viewers/expense/ExpenseEdit.h"

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;

namespace expense {

class EditExpenseDlg : public QDialog {
    Q_OBJECT
public:
    // A new item of the current folder, or the stored one of `id`.
    EditExpenseDlg(viewer::RecordDoc& doc, bool newRecord, qint32 id, QWidget* parent = nullptr);

    // False when the stored item could not be read; the dialog is not shown.
    bool readable() const { return m_readable; }
    ExpenseForm form() const;
    void setForm(const ExpenseForm& form);
    // The item OK stored.
    qint32 savedId() const { return m_savedId; }

    QDateTimeEdit* datePicker() const { return m_date; }
    QComboBox* typeBox() const { return m_types; }
    QComboBox* currencyBox() const { return m_currencies; }
    QLineEdit* amountEdit() const { return m_amount; }

    void accept() override;
    void editAmount();
    void editTypes();

private:
    void fillTypes(qint32 type);

    viewer::RecordDoc& m_doc;
    bool m_new;
    qint32 m_id;
    QChar m_separator;
    qint32 m_folderCurrency = 0;
    bool m_readable = true;
    qint32 m_savedId = 0;
    QDateTimeEdit* m_date;
    QComboBox* m_types;
    QLineEdit* m_amount;
    QComboBox* m_currencies;
    std::vector<NamedNumber> m_typeList;
    std::vector<NamedNumber> m_currencyList;
};

} // namespace expense
