#include "dock/rosterkeep/ui/RestoreUserDlg.h"

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "dock/rosterkeep/UserManager.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace rosterkeep {

namespace {

constexpr int kKeyRole = Qt::UserRole;

} // namespace

RestoreUserDlg::RestoreUserDlg(const QString& programFolder, platform::db::Database& profile,
                               platform::ui::Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_backups(programFolder, prompter), m_profile(profile),
      m_prompter(prompter) {
    setWindowTitle(kRestoreCaption);
    m_list = new QListWidget;
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QVBoxLayout;
    const struct {
        const char* name;
        const char* text;
        void (RestoreUserDlg::*slot)();
    } commands[] = {{"restore", "&Restore", &RestoreUserDlg::OnRestoreUser},
                    {"delete", "&Delete", &RestoreUserDlg::OnDeleteBackup},
                    {"close", "Close", &RestoreUserDlg::accept}};
    for (const auto& command : commands) {
        auto* button = new QPushButton(tr(command.text), this);
        button->setObjectName(QString::fromLatin1(command.name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, command.slot);
        buttons->addWidget(button);
    }
    Button(QStringLiteral("close"))->setDefault(true);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    m_failed = m_backups.Open() == UserBackups::Opened::Failed;
    Fill();
    m_list->setFocus();
}

QPushButton* RestoreUserDlg::Button(const QString& name) const {
    return findChild<QPushButton*>(name);
}

int RestoreUserDlg::exec() {
    if (m_failed)
        return QDialog::Rejected;
    return QDialog::exec();
}

void RestoreUserDlg::Fill() {
    m_list->clear();
    for (const BackupEntry& entry : m_backups.Entries()) {
        auto* item = new QListWidgetItem(entry.userName, m_list);
        item->setData(kKeyRole, entry.key);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

std::optional<qint64> RestoreUserDlg::SelectedKey() const {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item || !item->isSelected())
        return std::nullopt;
    return item->data(kKeyRole).toLongLong();
}

void RestoreUserDlg::OnRestoreUser() {
    if (const std::optional<qint64> key = SelectedKey())
        m_backups.RestoreUser(*key, m_profile);
}

void RestoreUserDlg::OnDeleteBackup() {
    if (!ConfirmDeletion(m_prompter))
        return;
    const std::optional<qint64> key = SelectedKey();
    if (!key)
        return;
    m_backups.DeleteBackup(*key);
    Fill();
    m_list->setFocus();
}

} // namespace rosterkeep
