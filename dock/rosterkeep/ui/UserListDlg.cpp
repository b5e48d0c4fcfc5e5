#include "dock/rosterkeep/ui/UserListDlg.h"

#include "dock/rosterkeep/Rosterkeep.h"
#include "dock/rosterkeep/RosterkeepTexts.h"
#include "dock/rosterkeep/UserBackups.h"
#include "dock/rosterkeep/UserManager.h"
#include "dock/rosterkeep/ui/RestoreUserDlg.h"
#include "dock/rosterkeep/ui/UserDetailsDlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace rosterkeep {

namespace {

constexpr int kKeyRole = Qt::UserRole;

} // namespace

UserListDlg::UserListDlg(UserManager& manager, platform::ui::Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_manager(manager), m_prompter(prompter) {
    setWindowTitle(kUserManagerCaption);
    // A caption without a close box: Close or Escape end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_list = new QListWidget;
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QVBoxLayout;
    const struct {
        const char* name;
        const char* text;
        void (UserListDlg::*slot)();
    } commands[] = {{"add", "&Add", &UserListDlg::OnAdd},
                    {"edit", "&Edit", &UserListDlg::OnEdit},
                    {"delete", "&Delete", &UserListDlg::OnDelete},
                    {"backup", "&Backup", &UserListDlg::OnBackup},
                    {"restore", "&Restore", &UserListDlg::OnRestore},
                    {"close", "Close", &UserListDlg::accept}};
    for (const auto& command : commands) {
        auto* button = new QPushButton(tr(command.text), this);
        button->setObjectName(QString::fromLatin1(command.name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, command.slot);
        buttons->addWidget(button);
    }
    Button(QStringLiteral("close"))->setDefault(true);
    buttons->addStretch();
    connect(m_list, &QListWidget::itemDoubleClicked, this, &UserListDlg::OnEdit);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    Fill(m_manager.InitialSelection());
    m_list->setFocus();
}

QPushButton* UserListDlg::Button(const QString& name) const {
    return findChild<QPushButton*>(name);
}

void UserListDlg::Fill(int index) {
    m_list->clear();
    for (const UserEntry& user : m_manager.Users()) {
        auto* item = new QListWidgetItem(user.userName, m_list);
        item->setData(kKeyRole, user.key);
    }
    if (m_list->count() == 0)
        return;
    m_list->setCurrentRow(std::clamp(index, 0, m_list->count() - 1));
}

std::optional<qint64> UserListDlg::SelectedKey() const {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item || !item->isSelected())
        return std::nullopt;
    return item->data(kKeyRole).toLongLong();
}

void UserListDlg::OnAdd() {
    m_manager.Refresh();
    UserDetailsDlg details({}, m_manager.NamesExcept(std::nullopt), m_prompter, this);
    if (details.exec() != QDialog::Accepted)
        return;
    const std::optional<qint64> key = m_manager.CreateUserFolder(details.Details());
    const int before = m_list->currentRow();
    m_manager.ResetCurrentUser();
    Fill(key ? m_manager.IndexOfKey(*key) : before);
}

void UserListDlg::OnEdit() {
    const std::optional<qint64> key = SelectedKey();
    if (!key)
        return;
    m_manager.Refresh();
    const std::optional<UserRecord> row = m_manager.Read(*key);
    if (!row) {
        Fill(m_list->currentRow());
        return;
    }
    UserDetailsDlg details(row->details, m_manager.NamesExcept(*key), m_prompter, this);
    if (details.exec() != QDialog::Accepted)
        return;
    m_manager.UpdateUser(*key, details.Details());
    m_manager.ResetCurrentUser();
    const int index = m_manager.IndexOfKey(*key);
    Fill(index >= 0 ? index : m_list->currentRow());
}

void UserListDlg::OnDelete() {
    const std::optional<qint64> key = SelectedKey();
    if (!key || !ConfirmDeletion(m_prompter))
        return;
    const int index = m_list->currentRow();
    if (!m_manager.DeleteUser(*key)) {
        Fill(index);
        return;
    }
    m_manager.ResetCurrentUser();
    // The entry now at the same place, or the one before when it was the last.
    Fill(index);
}

void UserListDlg::OnBackup() {
    const std::optional<qint64> key = SelectedKey();
    if (!key)
        return;
    UserBackups backups(m_manager.ProgramFolder(), m_prompter);
    backups.BackupUser(m_manager.Profile(), *key);
}

void UserListDlg::OnRestore() {
    RestoreUserDlg restore(m_manager.ProgramFolder(), m_manager.Profile(), m_prompter, this);
    restore.exec();
    m_manager.Refresh();
    Fill(m_manager.InitialSelection());
    m_list->setFocus();
}

void UserListDlg::accept() {
    const std::optional<qint64> key = SelectedKey();
    switch (m_manager.Close(key)) {
    case CloseOutcome::Chosen:
        done(static_cast<int>(RosterkeepResult::Chosen));
        return;
    case CloseOutcome::NoUserLeft:
        done(static_cast<int>(RosterkeepResult::NoUserLeft));
        return;
    case CloseOutcome::StayOpen:
        break;
    }
    const int index = key ? m_manager.IndexOfKey(*key) : -1;
    Fill(index >= 0 ? index : m_list->currentRow());
}

} // namespace rosterkeep
