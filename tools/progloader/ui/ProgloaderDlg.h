#pragma once
// "Tessmaze Auto Install": the user list, "Save copy in Extras folder", and
// "Install App". A failed install is said and the dialog stays open.

#include "tools/progloader/Progloader.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace progloader {

class ProgloaderDlg : public QDialog {
    Q_OBJECT
public:
    explicit ProgloaderDlg(InstallerStart start, QWidget* parent = nullptr);

    QComboBox* users() const { return m_users; }
    QCheckBox* keepCopy() const { return m_keepCopy; }
    QPushButton* installButton() const { return m_install; }

    void OnInstall();

private:
    InstallerStart m_start;
    QComboBox* m_users = nullptr;
    QCheckBox* m_keepCopy = nullptr;
    QPushButton* m_install = nullptr;
};

} // namespace progloader
