#pragma once
// The window of the program list editor: the sorted list of program names
// and the Add, Edit, Delete and Close buttons over CProgramListDlg.

#include "dock/hostfitter/ProgramListDlg.h"

#include <QDialog>

class QListWidget;

class ProgramListWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgramListWindow(CProgramListDlg& rules, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }

private:
    void Refill();
    void Run(void (CProgramListDlg::*command)());

    CProgramListDlg& m_rules;
    QListWidget* m_list = nullptr;
};
