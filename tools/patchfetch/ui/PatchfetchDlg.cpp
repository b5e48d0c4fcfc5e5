#include "tools/patchfetch/ui/PatchfetchDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CPatchfetchDlg::CPatchfetchDlg(std::function<void()> onOk, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_onOk(std::move(onOk)), m_ok(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QStringLiteral("Kavri Desktop 2.0 Installation"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Kavri Desktop 2.0 Installation will now update Windows system components."),
        this));
    // Enter presses it, as the dialog's OK command.
    m_ok->setDefault(true);
    m_ok->setFixedWidth(75);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    connect(m_ok, &QPushButton::clicked, this, &CPatchfetchDlg::accept);
    setFixedSize(sizeHint());
}

void CPatchfetchDlg::accept() {
    m_onOk();
    QDialog::accept();
}
