#pragma once
// The "User Manager" dialog: the user list and Add, Edit, Delete, Backup,
// Restore and Close. The work is UserManager's; the dialog shows it.

#include "dock/rosterkeep/ui/KeyedListDlg.h"

namespace platform::ui {
class Prompter;
}

namespace rosterkeep {

class UserManager;

class UserListDlg : public KeyedListDlg {
    Q_OBJECT
public:
    UserListDlg(UserManager& manager, platform::ui::Prompter& prompter, QWidget* parent = nullptr);

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnBackup();
    void OnRestore();
    // Close: ends with a RosterkeepResult, or stays open.
    void accept() override;

private:
    // Fills the list from the manager and selects `index` (clamped).
    void Fill(int index);

    UserManager& m_manager;
    platform::ui::Prompter& m_prompter;
};

} // namespace rosterkeep
