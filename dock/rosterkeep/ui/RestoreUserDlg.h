#pragma once
// The "Restore" dialog: the backed-up users, Restore, Delete and Close. The
// work is UserBackups'.

#include "dock/rosterkeep/UserBackups.h"
#include "dock/rosterkeep/ui/KeyedListDlg.h"

namespace rosterkeep {

class RestoreUserDlg : public KeyedListDlg {
    Q_OBJECT
public:
    RestoreUserDlg(const QString& programFolder, platform::db::Database& profile,
                   platform::ui::Prompter& prompter, QWidget* parent = nullptr);

    // Ends at once, as cancelled, when the backups could not be read.
    int exec() override;

    void OnRestoreUser();
    void OnDeleteBackup();

private:
    void Fill();

    UserBackups m_backups;
    platform::db::Database& m_profile;
    platform::ui::Prompter& m_prompter;
    bool m_failed = false;
};

} // namespace rosterkeep
