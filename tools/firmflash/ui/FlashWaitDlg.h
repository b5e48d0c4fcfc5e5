#pragma once
// The small dialog of the final phase, without buttons.

#include <QDialog>

class CFlashWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFlashWaitDlg(QWidget* parent = nullptr);
};
