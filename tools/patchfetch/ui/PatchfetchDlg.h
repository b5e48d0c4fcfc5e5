#pragma once
// "Kavri Desktop 2.0 Installation": one sentence and OK. OK (or Enter) runs the
// post-installation step; Escape leaves everything as it was.

#include "tools/patchfetch/PostInstall.h"

#include <QDialog>

class QPushButton;

namespace patchfetch {

class PatchfetchDlg : public QDialog {
    Q_OBJECT
public:
    PatchfetchDlg(QString autostartFolder, QString installFolder, QWidget* parent = nullptr);
    QPushButton* okButton() const { return m_ok; }
    const PostInstallOutcome& outcome() const { return m_outcome; }

    void accept() override;

protected:
    // Enter is OK, though the button is not the default one.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_autostartFolder;
    QString m_installFolder;
    PostInstallOutcome m_outcome;
    QPushButton* m_ok = nullptr;
};

} // namespace patchfetch
