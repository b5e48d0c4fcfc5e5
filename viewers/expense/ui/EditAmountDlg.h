#pragma once
// "Edit Amount": the amount typed on a keypad of buttons; the edit only
// shows it and never keeps the focus.

#include "viewers/expense/ExpenseAmount.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace viewer {
class RecordDoc;
}

namespace expense {

class EditAmountDlg : public QDialog {
    Q_OBJECT
public:
    EditAmountDlg(viewer::RecordDoc& doc, const QString& amountText, QChar separator,
                  QWidget* parent = nullptr);

    // The amount text handed back by OK.
    QString amountText() const { return m_result; }
    QLineEdit* edit() const { return m_edit; }
    // The button of a digit 0-9, of the point, of Clear.
    QPushButton* digitButton(int digit) const { return m_digits[digit]; }
    QPushButton* pointButton() const { return m_point; }
    QPushButton* clearButton() const { return m_clear; }

    void accept() override;

private:
    void display(const QString& text);

    viewer::RecordDoc& m_doc;
    AmountKeypad m_keypad;
    QString m_result;
    QLineEdit* m_edit;
    QPushButton* m_digits[10] = {};
    QPushButton* m_point;
    QPushButton* m_clear;
};

} // namespace expense
