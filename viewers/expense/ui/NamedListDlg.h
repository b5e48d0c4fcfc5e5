#pragma once
// The list dialogs of Expense, "Edit Folder" and "Edit Expense Type": the
// entries with New, Delete, Rename and Close over the dialog's rules.

#include "viewers/expense/ExpenseEdit.h"

#include <QDialog>

class QListWidget;

namespace expense {

class NamedListDlg : public QDialog {
    Q_OBJECT
public:
    NamedListDlg(viewer::RecordDoc& doc, NamedListRules& rules, const QString& caption,
                 QWidget* parent = nullptr);

    QListWidget* listBox() const { return m_list; }

    void add();
    void remove();
    void rename();

private:
    void run(void (NamedListRules::*command)());
    void showList();

    viewer::RecordDoc& m_doc;
    NamedListRules& m_rules;
    QListWidget* m_list;
};

} // namespace expense
