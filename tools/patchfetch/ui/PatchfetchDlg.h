#pragma once
// "Kavri Desktop 2.0 Installation": one sentence and OK. OK (or Enter) runs the
// post-installation step, and a step that could not be done is told in a box
// before the dialog closes; Escape leaves everything as it was.

#include "tools/patchfetch/PostInstall.h"

#include <QDialog>

class QPushButton;

namespace patchfetch {

class PatchfetchDlg : public QDialog {
    Q_OBJECT
public:
    PatchfetchDlg(QStringList autostartFolders, QString installFolder, QWidget* parent = nullptr);
    QPushButton* okButton() const { return m_ok; }
    const PostInstallOutcome& outcome() const { return m_outcome; }

    void accept() override;

protected:
    // Enter is OK, though the button is not the default one.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList m_autostartFolders;
    QString m_installFolder;
    PostInstallOutcome m_outcome;
    QPushButton* m_ok = nullptr;
};

} // namespace patchfetch
