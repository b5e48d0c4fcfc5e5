#pragma once
// Dialog 102: the user list, "Save copy in Extras folder", "Install App" and
// Cancel. A failed install is reported and the dialog stays open.

#include "tools/progloader/AppQueue.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

class CProgloaderDlg : public QDialog {
    Q_OBJECT
public:
    CProgloaderDlg(progloader::AppQueueSetup setup, QByteArray package, QWidget* parent = nullptr);

    QComboBox* userBox() const { return m_users; }
    QCheckBox* extrasBox() const { return m_extras; }
    QPushButton* installButton() const { return m_install; }

    void accept() override; // OnInstall

private:
    progloader::AppQueueSetup m_setup;
    QByteArray m_package;
    QComboBox* m_users;
    QCheckBox* m_extras;
    QPushButton* m_install;
};
