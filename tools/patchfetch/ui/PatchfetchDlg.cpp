/*
 * Shows a fixed-size dialog with one sentence and an OK button, and runs the post-installation
 * step when it is accepted. A click and the Enter keys both lead to accept(), which keeps the
 * step's result in m_outcome, shows its problem if there is one and then closes the dialog.
 */
#include "PatchfetchDlg.h"

#include "platform/ui/Prompter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace patchfetch {

namespace {

// Dialog units of the dialog's font in pixels.
QRect fromUnits(int x, int y, int w, int h) {
    // Integer division drops the fraction: 260 by 57 units gives 390 by 92 pixels (57 * 13 / 8 =
    // 92.6).
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

const QString kCaption = QStringLiteral("Kavri Desktop 2.0 Installation");

} // namespace

PatchfetchDlg::PatchfetchDlg(QStringList autostartFolders, QString installFolder, QWidget* parent)
    : QDialog(parent), m_autostartFolders(std::move(autostartFolders)),
      m_installFolder(std::move(installFolder)) {
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-software-update")));
    setFixedSize(fromUnits(0, 0, 260, 57).size());
    auto* text = new QLabel(
        QStringLiteral("Kavri Desktop 2.0 Installation will now update Windows system components."),
        this);
    text->setWordWrap(true);
    text->setGeometry(fromUnits(7, 7, 246, 18));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setGeometry(fromUnits(105, 32, 50, 14));
    // Push buttons in a QDialog are auto-default unless told otherwise; here keyPressEvent()
    // handles Enter instead.
    m_ok->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &PatchfetchDlg::accept);
}

void PatchfetchDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PatchfetchDlg::accept() {
    m_outcome = RunPostInstall(m_autostartFolders, m_installFolder);
    if (!m_outcome.problem.isEmpty()) {
        platform::ui::messageBox(platform::ui::prompter(), kCaption, m_outcome.problem,
                                 platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
    }
    // Closes as accepted even after a problem, so only outcome() tells whether the step succeeded.
    QDialog::accept();
}

} // namespace patchfetch
