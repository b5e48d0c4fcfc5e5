#pragma once
// The window of the installation queue: the label, the sorted list of queued
// files and the Add, Remove, Remove All and Close buttons over
// CInstallQueueDlg.

#include "dock/handfitter/InstallQueueDlg.h"

#include <QDialog>

class QListWidget;

class InstallQueueWindow : public QDialog {
    Q_OBJECT
public:
    explicit InstallQueueWindow(CInstallQueueDlg& rules, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }

private:
    void Refill();
    void Run(void (CInstallQueueDlg::*command)());

    CInstallQueueDlg& m_rules;
    QListWidget* m_list = nullptr;
};
