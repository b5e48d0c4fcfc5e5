#pragma once
// Dialog 102: one line and OK. OK (and Enter) runs the post-installation
// step; Escape ends without it.

#include <QDialog>
#include <functional>

class QPushButton;

class CPatchfetchDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPatchfetchDlg(std::function<void()> onOk, QWidget* parent = nullptr);

    QPushButton* okButton() const { return m_ok; }
    void accept() override; // OnOK

private:
    std::function<void()> m_onOk;
    QPushButton* m_ok;
};
