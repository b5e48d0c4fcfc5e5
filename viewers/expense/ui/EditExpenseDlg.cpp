/*
 * Shows one expense item in a date picker, two combo boxes and an amount edit, and stores it on
 * OK. The constructor reads the lists and the form, setForm() puts them into the controls, and
 * form() collects the controls again for SaveExpenseForm. The boxes carry the type and currency
 * numbers as item data, so the names serve for display only. A caller checks readable() before
 * exec() and takes savedId() afterwards, which is 0 unless OK stored the item.
 */
#include "viewers/expense/ui/EditExpenseDlg.h"

#include "platform/db/DbError.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordStamp.h"
#include "viewers/common/ui/CalendarWeeks.h"
#include "viewers/expense/ExpenseAmount.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/expense/ExpenseTypes.h"
#include "viewers/expense/ui/EditAmountDlg.h"
#include "viewers/expense/ui/NamedListDlg.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace expense {

namespace {

// The number goes in as item data, which numberOf() reads back. An index of -1 leaves the box with
// nothing chosen.
void fillBox(QComboBox* box, const std::vector<NamedNumber>& list, int selected) {
    box->clear();
    for (const NamedNumber& entry : list)
        box->addItem(entry.name, entry.number);
    box->setCurrentIndex(selected);
}

// Gives 0 when nothing is chosen, as in an empty box.
qint32 numberOf(const QComboBox* box) {
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

} // namespace

EditExpenseDlg::EditExpenseDlg(viewer::RecordDoc& doc, bool newRecord, qint32 id, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_new(newRecord), m_id(id), m_separator(amountSeparator()),
      m_date(new QDateTimeEdit), m_types(new QComboBox), m_amount(new QLineEdit),
      m_currencies(new QComboBox) {
    setWindowTitle(kEditExpenseCaption);
    m_date->setCalendarPopup(true);
    // By default the picker begins in September 1752 and would move an earlier stored date up to
    // its minimum.
    m_date->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0)),
                             QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
    switch (m_doc.dateFormat()) {
    case 0:
        m_date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        break;
    case 1:
        m_date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        break;
    case 2:
        m_date->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
        break;
    default:
        m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        break;
    }
    m_amount->setReadOnly(true);
    m_amount->setAlignment(Qt::AlignRight);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Enter the date of the expense item.")), 0, 0);
    grid->addWidget(m_date, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Select the type of the expense item.")), 1, 0);
    grid->addWidget(m_types, 1, 1);
    auto* modifyType = new QPushButton(QStringLiteral("Modify"));
    // Keeps Enter on OK while a Modify button has the focus.
    modifyType->setAutoDefault(false);
    grid->addWidget(modifyType, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Enter the amount of the expense item.")), 2, 0);
    grid->addWidget(m_amount, 2, 1);
    auto* modifyAmount = new QPushButton(QStringLiteral("Modify"));
    modifyAmount->setAutoDefault(false);
    grid->addWidget(modifyAmount, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Select the currency type of the expense item.")), 3,
                    0);
    grid->addWidget(m_currencies, 3, 1);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditExpenseDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(modifyType, &QPushButton::clicked, this, &EditExpenseDlg::editTypes);
    connect(modifyAmount, &QPushButton::clicked, this, &EditExpenseDlg::editAmount);
    layout->addWidget(buttons);

    std::optional<ExpenseForm> form;
    // The readings share one try because the form is of use only together with its lists. If one
    // of them throws, form stays empty, setForm() is skipped and readable() returns false.
    try {
        m_folderCurrency = FolderCurrency(m_doc);
        m_typeList = ReadTypes(m_doc);
        m_currencyList = ReadCurrencies(m_doc);
        form = m_new ? NewExpenseForm(QDateTime::currentDateTime(), m_folderCurrency, m_separator)
                     : ReadExpenseForm(m_doc, m_id, m_separator);
    } catch (const platform::db::DbError&) {
        form.reset();
    }
    m_readable = form.has_value();
    if (form)
        setForm(*form);
    m_amount->selectAll();
    m_date->setFocus();

    viewer::startWeeksWhenOpened(m_date->calendarWidget(), m_doc.readStartOfWeek());
}

// The amount goes out as the text shown; accept() passes m_separator along with it.
ExpenseForm EditExpenseDlg::form() const {
    ExpenseForm form;
    form.date = m_date->dateTime();
    form.type = numberOf(m_types);
    form.currency = numberOf(m_currencies);
    form.amountText = m_amount->text();
    return form;
}

// Works from m_typeList and m_currencyList, which must have been read before. An invalid date
// leaves the picker as it is.
void EditExpenseDlg::setForm(const ExpenseForm& form) {
    if (form.date.isValid())
        m_date->setDateTime(form.date);
    // A new item's type is the first; a currency not listed picks the last.
    fillBox(m_types, m_typeList, IndexOfNumber(m_typeList, m_new ? -1 : form.type, 0));
    // With three currencies the fallback is index 2; with none it is -1, which leaves the box
    // without a choice.
    fillBox(
        m_currencies, m_currencyList,
        IndexOfNumber(m_currencyList, form.currency, static_cast<int>(m_currencyList.size()) - 1));
    m_amount->setText(form.amountText);
}

// Reads the types again and selects the given one, or the first when it is gone. If the reading
// throws, m_typeList has not been assigned yet, so the list and the box keep their former entries.
void EditExpenseDlg::fillTypes(qint32 type) {
    try {
        m_typeList = ReadTypes(m_doc);
    } catch (const platform::db::DbError&) {
        return;
    }
    fillBox(m_types, m_typeList, IndexOfNumber(m_typeList, type, 0));
}

// The order of steps matters: the stamps are compared before the list opens, because a type
// deleted in it can alter this item's row and the two stamps would then differ through the user's
// own doing.
void EditExpenseDlg::editTypes() {
    try {
        const qint32 shown = numberOf(m_types);
        // Deleting a type in the list moves its items to another type, this
        // item too: a change made from this dialog, not one another program
        // made meanwhile, so OK is not to ask about it. A change someone else
        // made before the list opened still is.
        const bool unchanged =
            !m_new &&
            m_doc.openedStamp(m_id) ==
                viewer::recordStamp(m_doc.recordDb(), m_doc.descriptor().recordTable, m_id);
        // Declared before the dialog, which keeps a reference to it and so must be destroyed
        // first.
        ExpenseTypeList types(m_doc, shown);
        NamedListDlg dialog(m_doc, types, kEditTypeCaption, this);
        // The list may have changed however it was left: a type deleted
        // there is never offered (or stored) here again.
        fillTypes(dialog.exec() == QDialog::Accepted ? types.typeNumber() : shown);
        // Comes after the list is left, so that the state taken as opened includes what a deletion
        // did to this item.
        if (unchanged)
            m_doc.editOpened(m_id);
    } catch (const platform::db::DbError&) {
        // The type list could not be read; the item's type stays as it is.
    }
}

// The keypad starts from the amount shown, and leaving it with Cancel keeps that amount. Nothing
// is stored before this dialog's own OK.
void EditExpenseDlg::editAmount() {
    EditAmountDlg keypad(m_doc, m_amount->text(), m_separator, this);
    if (keypad.exec() == QDialog::Accepted)
        m_amount->setText(keypad.amountText());
}

// Only Refused keeps the dialog open, with the input still in its controls. Failed closes it like
// Saved does, but m_savedId stays 0, which tells the caller that no item was stored.
void EditExpenseDlg::accept() {
    const ExpenseSave outcome =
        SaveExpenseForm(m_doc, form(), m_new, m_id, m_folderCurrency, m_separator);
    switch (outcome.result) {
    case ExpenseSave::Result::Saved:
        m_savedId = outcome.id;
        QDialog::accept();
        break;
    case ExpenseSave::Result::Failed:
        QDialog::accept();
        break;
    case ExpenseSave::Result::Refused:
        break;
    }
}

} // namespace expense
