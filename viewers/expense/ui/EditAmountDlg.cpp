/*
 * Runs a small keypad for one amount. Each button passes its press to the AmountKeypad, which
 * holds the text being built, and display() then copies that text into the read-only edit. OK asks
 * the keypad for the finished text; m_result stays empty until that succeeds, so a caller reads
 * amountText() only after exec() has returned Accepted.
 */
#include "viewers/expense/ui/EditAmountDlg.h"

#include "viewers/expense/ExpenseEdit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace expense {

EditAmountDlg::EditAmountDlg(viewer::RecordDoc& doc, const QString& amountText, QChar separator,
                             QWidget* parent)
    : QDialog(parent), m_doc(doc), m_keypad(amountText, separator), m_edit(new QLineEdit),
      m_point(new QPushButton(QStringLiteral("."))),
      m_clear(new QPushButton(QStringLiteral("Clear"))) {
    setWindowTitle(QStringLiteral("Edit Amount"));
    m_edit->setReadOnly(true);
    m_edit->setAlignment(Qt::AlignRight);
    // The amount is entered with the buttons alone.
    m_edit->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    auto* keys = new QGridLayout;
    for (int digit = 0; digit <= 9; ++digit) {
        auto* button = new QPushButton(QString::number(digit));
        // Otherwise a focused key would become the default button, and Enter would press it
        // instead of OK.
        button->setAutoDefault(false);
        m_digits[digit] = button;
        connect(button, &QPushButton::clicked, this, [this, digit] {
            m_keypad.digit(digit);
            display(m_keypad.text());
        });
        // Digits 1 to 9 fill three rows from the top left: 5 goes to row (5 - 1) / 3 = 1, column
        // (5 - 1) % 3 = 1. Zero does not fit the formula and goes below them.
        if (digit > 0)
            keys->addWidget(button, (digit - 1) / 3, (digit - 1) % 3);
    }
    keys->addWidget(m_digits[0], 3, 0);
    keys->addWidget(m_point, 3, 1);
    keys->addWidget(m_clear, 3, 2);
    m_point->setAutoDefault(false);
    m_clear->setAutoDefault(false);
    connect(m_point, &QPushButton::clicked, this, [this] {
        m_keypad.decimalPoint();
        display(m_keypad.text());
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_keypad.clear();
        display(m_keypad.text());
    });
    layout->addLayout(keys);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditAmountDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    display(m_keypad.text());
}

void EditAmountDlg::display(const QString& text) {
    m_edit->setText(text);
    m_edit->selectAll();
}

void EditAmountDlg::accept() {
    const std::optional<QString> amount = m_keypad.accept();
    // Without a value the dialog stays open and m_result is left alone.
    if (!amount) {
        TellError(m_doc, kAmountBoundsText);
        return;
    }
    m_result = *amount;
    QDialog::accept();
}

} // namespace expense
