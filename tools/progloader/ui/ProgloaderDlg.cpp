/*
 * Lets the person pick a user and queues the package for that user when Install App is pressed.
 * The setup and the package are handed in and kept by the dialog; accept() passes them to
 * queueApplication() with the chosen name and the state of the check box. A problem is shown in a
 * box and leaves the dialog open for another try, so it ends as accepted only after success.
 */
#include "tools/progloader/ui/ProgloaderDlg.h"

#include "platform/ui/Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace ui = platform::ui;

CProgloaderDlg::CProgloaderDlg(progloader::AppQueueSetup setup, QByteArray package, QWidget* parent)
    : QDialog(parent), m_setup(std::move(setup)), m_package(std::move(package)),
      m_users(new QComboBox(this)),
      m_extras(new QCheckBox(QStringLiteral("Save copy in Extras folder"), this)),
      m_install(new QPushButton(QStringLiteral("Install App"), this)) {
    setWindowTitle(progloader::kDisplayName + QStringLiteral(" Auto Install"));
    m_users->setEditable(true);
    m_users->setInsertPolicy(QComboBox::InsertAlphabetically);
    m_users->addItems(m_setup.users); // sorted already
    // The index fits because the box was filled from the same list in the same order. It is -1
    // when the last user is not listed, which leaves no entry selected.
    m_users->setCurrentIndex(progloader::lastUserEntry(m_setup.users, m_setup.lastUser));
    m_users->setMinimumWidth(200);
    m_install->setDefault(true);

    auto* buttons = new QDialogButtonBox(this);
    // The accept role makes the button box emit accepted(), which is connected to accept() below.
    buttons->addButton(m_install, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CProgloaderDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CProgloaderDlg::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please select user you wish to install '%1' to:")
                                     .arg(progloader::kDisplayName),
                                 this),
                      0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("User Name: "), this), 1, 0);
    layout->addWidget(m_users, 1, 1);
    layout->addWidget(m_extras, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
}

void CProgloaderDlg::accept() {
    // The entry chosen from the list; text typed into the field is not a user.
    const int entry = m_users->currentIndex();
    // The index can still point to "Anna" while the field reads "Ann". The texts then differ, the
    // name stays empty, and queueApplication() answers with the request to select a user.
    const QString name = entry >= 0 && m_users->currentText() == m_users->itemText(entry)
                             ? m_users->itemText(entry)
                             : QString();
    if (const auto problem =
            progloader::queueApplication(m_setup, name, m_extras->isChecked(), m_package)) {
        ui::messageBox(ui::prompter(), progloader::kErrorCaption, *problem, ui::ButtonSet::Ok,
                       ui::Icon::Warning);
        return;
    }
    QDialog::accept();
}
