/*
 * Lists the backed-up users and passes the selected entry's key to UserBackups, which restores it
 * into the profile or deletes it. The constructor already opens the backups and keeps the outcome,
 * so exec can end without showing the dialog. Deleting fills the list anew, while restoring leaves
 * it as it is.
 */
#include "dock/rosterkeep/ui/RestoreUserDlg.h"

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "dock/rosterkeep/UserManager.h"

#include <QListWidget>

namespace rosterkeep {

RestoreUserDlg::RestoreUserDlg(const QString& programFolder, platform::db::Database& profile,
                               platform::ui::Prompter& prompter, QWidget* parent)
    : KeyedListDlg(parent), m_backups(programFolder, prompter), m_profile(profile),
      m_prompter(prompter) {
    setWindowTitle(kRestoreCaption);
    AddCommand(QStringLiteral("restore"), tr("&Restore"), [this] { OnRestoreUser(); });
    AddCommand(QStringLiteral("delete"), tr("&Delete"), [this] { OnDeleteBackup(); });
    AddCommand(QStringLiteral("close"), tr("Close"), [this] { accept(); });

    m_failed = m_backups.Open() == UserBackups::Opened::Failed;
    Fill();
    List()->setFocus();
}

int RestoreUserDlg::exec() {
    if (m_failed)
        return QDialog::Rejected;
    return QDialog::exec();
}

void RestoreUserDlg::Fill() {
    std::vector<std::pair<qint64, QString>> entries;
    for (const BackupEntry& entry : m_backups.Entries())
        entries.emplace_back(entry.key, entry.userName);
    // The first entry is selected after each fill, so after a deletion the selection goes back to
    // the top.
    KeyedListDlg::Fill(entries, 0);
}

void RestoreUserDlg::OnRestoreUser() {
    if (const std::optional<qint64> key = SelectedKey())
        m_backups.RestoreUser(*key, m_profile);
}

void RestoreUserDlg::OnDeleteBackup() {
    if (!ConfirmDeletion(m_prompter))
        return;
    // Without a selection there is no key, and the backups stay untouched even though the question
    // was confirmed.
    const std::optional<qint64> key = SelectedKey();
    if (!key)
        return;
    m_backups.DeleteBackup(*key);
    Fill();
    List()->setFocus();
}

} // namespace rosterkeep
