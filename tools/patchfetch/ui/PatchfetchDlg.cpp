#include "PatchfetchDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

namespace patchfetch {

namespace {

// Dialog units of the dialog's font in pixels.
QRect fromUnits(int x, int y, int w, int h) {
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

} // namespace

PatchfetchDlg::PatchfetchDlg(QString autostartFolder, QString installFolder, QWidget* parent)
    : QDialog(parent), m_autostartFolder(std::move(autostartFolder)),
      m_installFolder(std::move(installFolder)) {
    setWindowTitle(QStringLiteral("Kavri Desktop 2.0 Installation"));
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
    m_outcome = RunPostInstall(m_autostartFolder, m_installFolder);
    if (!m_outcome.problem.isEmpty())
        std::fprintf(stderr, "Patchfetch: %s\n", qPrintable(m_outcome.problem));
    QDialog::accept();
}

} // namespace patchfetch
