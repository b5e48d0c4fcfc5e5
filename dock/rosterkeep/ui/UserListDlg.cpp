/*
 * Shows UserManager's users and turns each button into calls on the manager, then fills the list
 * anew where the rows may have changed. Adding and editing refresh the manager before the details
 * dialog opens, so the names to avoid are taken from a fresh read. After a change ResetCurrentUser
 * runs before Fill, and the selection is found again by key, since positions can shift. Close goes
 * through accept, which ends the dialog with a RosterkeepResult instead of QDialog's own codes, or
 * keeps it open.
 */
#include "dock/rosterkeep/ui/UserListDlg.h"

#include "dock/rosterkeep/Rosterkeep.h"
#include "dock/rosterkeep/RosterkeepTexts.h"
#include "dock/rosterkeep/UserBackups.h"
#include "dock/rosterkeep/UserManager.h"
#include "dock/rosterkeep/ui/RestoreUserDlg.h"
#include "dock/rosterkeep/ui/UserDetailsDlg.h"

#include <QListWidget>
#include <QPushButton>

namespace rosterkeep {

UserListDlg::UserListDlg(UserManager& manager, platform::ui::Prompter& prompter, QWidget* parent)
    : KeyedListDlg(parent), m_manager(manager), m_prompter(prompter) {
    setWindowTitle(kUserManagerCaption);
    // A caption without a close box: Close or Escape end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    AddCommand(QStringLiteral("add"), tr("&Add"), [this] { OnAdd(); });
    AddCommand(QStringLiteral("edit"), tr("&Edit"), [this] { OnEdit(); });
    AddCommand(QStringLiteral("delete"), tr("&Delete"), [this] { OnDelete(); });
    AddCommand(QStringLiteral("backup"), tr("&Backup"), [this] { OnBackup(); });
    AddCommand(QStringLiteral("restore"), tr("&Restore"), [this] { OnRestore(); });
    AddCommand(QStringLiteral("close"), tr("Close"), [this] { accept(); });
    connect(List(), &QListWidget::itemDoubleClicked, this, &UserListDlg::OnEdit);
    // An entry that says why no program opens the user's folder is read
    // whole, over as many lines as it takes.
    List()->setWordWrap(true);
    List()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List()->setResizeMode(QListView::Adjust);
    // An entry that says why no program opens the user's folder is read
    // whole, over as many lines as it takes.
    List()->setWordWrap(true);
    List()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List()->setResizeMode(QListView::Adjust);
    Fill(m_manager.InitialSelection());
    List()->setFocus();
}

void UserListDlg::Fill(int index) {
    std::vector<std::pair<qint64, QString>> entries;
    for (const UserEntry& user : m_manager.Users())
        entries.emplace_back(user.key, m_manager.ListText(user));
    // The list is filled in the order of Users() and is not sorted, so item i below belongs to
    // user i.
    KeyedListDlg::Fill(entries, index);
    // The whole of what every program says of such a folder.
    for (std::size_t i = 0; i < m_manager.Users().size(); ++i)
        List()->item(static_cast<int>(i))->setToolTip(m_manager.Users()[i].refusal);
}

void UserListDlg::OnAdd() {
    m_manager.Refresh();
    // A new user has no key to leave out of the taken names; OnEdit passes the user's own key, so
    // that keeping the name is not refused.
    UserDetailsDlg details({}, m_manager.NamesExcept(std::nullopt), m_prompter, this);
    if (details.exec() != QDialog::Accepted)
        return;
    const std::optional<qint64> key = m_manager.CreateUserFolder(details.Details());
    // The list still shows the entries from before the addition, so this is the old place, to
    // return to when no key came back.
    const int before = List()->currentRow();
    m_manager.ResetCurrentUser();
    Fill(key ? m_manager.IndexOfKey(*key) : before);
}

void UserListDlg::OnEdit() {
    const std::optional<qint64> key = SelectedKey();
    if (!key)
        return;
    m_manager.Refresh();
    const std::optional<UserRecord> row = m_manager.Read(*key);
    // The row behind a listed key can be gone by now; then no details are opened and the list is
    // brought up to date.
    if (!row) {
        Fill(List()->currentRow());
        return;
    }
    UserDetailsDlg details(row->details, m_manager.NamesExcept(*key), m_prompter, this);
    if (details.exec() != QDialog::Accepted)
        return;
    m_manager.UpdateUser(*key, details.Details());
    m_manager.ResetCurrentUser();
    // A new name can move the entry, so its place is looked up by key. A negative index means the
    // key is no longer listed, and the old row number is used instead.
    const int index = m_manager.IndexOfKey(*key);
    Fill(index >= 0 ? index : List()->currentRow());
}

void UserListDlg::OnDelete() {
    const std::optional<qint64> key = SelectedKey();
    if (!key || !ConfirmDeletion(m_prompter))
        return;
    const int index = List()->currentRow();
    // Both outcomes fill the list at the same index; only a successful deletion resets the current
    // user first.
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
    // These backups live for this one call. The user list itself does not change, so it is not
    // filled again.
    UserBackups backups(m_manager.ProgramFolder(), m_prompter);
    backups.BackupUser(m_manager.Profile(), *key);
}

void UserListDlg::OnRestore() {
    RestoreUserDlg restore(m_manager.ProgramFolder(), m_manager.Profile(), m_prompter, this);
    restore.exec();
    // The restore dialog works on the manager's own profile database, so the users are read again
    // whatever exec returned.
    m_manager.Refresh();
    Fill(m_manager.InitialSelection());
    List()->setFocus();
}

void UserListDlg::accept() {
    const std::optional<qint64> key = SelectedKey();
    // Close is asked even without a selection, with an empty key. For StayOpen neither done nor
    // QDialog::accept is called, so the dialog goes on with a list filled anew.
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
    // Without a key the index is -1, and the current row is kept.
    const int index = key ? m_manager.IndexOfKey(*key) : -1;
    Fill(index >= 0 ? index : List()->currentRow());
}

} // namespace rosterkeep
