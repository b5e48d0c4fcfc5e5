#include "ProgloaderDlg.h"

#include "platform/ui/Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace progloader {

ProgloaderDlg::ProgloaderDlg(InstallerStart start, QWidget* parent)
    : QDialog(parent), m_start(std::move(start)) {
    setWindowTitle(WindowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(PromptText(), this));
    auto* userRow = new QHBoxLayout;
    userRow->addWidget(new QLabel(QStringLiteral("User Name: "), this));
    m_users = new QComboBox(this);
    // Typed text does not choose a user; only an entry of the list does.
    m_users->setEditable(false);
    m_users->addItems(m_start.users);
    m_users->setCurrentIndex(m_start.selected);
    m_users->setMinimumWidth(220);
    userRow->addWidget(m_users, 1);
    layout->addLayout(userRow);
    m_keepCopy = new QCheckBox(QStringLiteral("Save copy in Extras folder"), this);
    layout->addWidget(m_keepCopy);

    auto* buttons = new QDialogButtonBox(this);
    m_install = buttons->addButton(QStringLiteral("Install App"), QDialogButtonBox::AcceptRole);
    m_install->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto* about =
        buttons->addButton(QStringLiteral("&About Progloader..."), QDialogButtonBox::HelpRole);
    connect(about, &QPushButton::clicked, this, [this] {
        platform::ui::messageBox(platform::ui::prompter(), QStringLiteral("About Progloader"),
                                 QStringLiteral("Progloader Version 1.0"),
                                 platform::ui::ButtonSet::Ok, platform::ui::Icon::Information);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &ProgloaderDlg::OnInstall);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void ProgloaderDlg::OnInstall() {
    const QString user = m_users->currentIndex() >= 0 ? m_users->currentText() : QString();
    const InstallOutcome outcome =
        InstallPackage(m_start.appPath, user, CarriedPackage(), m_keepCopy->isChecked());
    if (!outcome.ok) {
        platform::ui::messageBox(platform::ui::prompter(), kErrorCaption, outcome.message,
                                 platform::ui::ButtonSet::Ok, platform::ui::Icon::Warning);
        return;
    }
    accept();
}

} // namespace progloader
