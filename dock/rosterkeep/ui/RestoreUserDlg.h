#pragma once
// The "Restore" dialog: the backed-up users, Restore, Delete and Close. The
// work is UserBackups'.

#include "dock/rosterkeep/UserBackups.h"

#include <QDialog>
#include <optional>

class QListWidget;
class QPushButton;

namespace rosterkeep {

class RestoreUserDlg : public QDialog {
    Q_OBJECT
public:
    RestoreUserDlg(const QString& programFolder, platform::db::Database& profile,
                   platform::ui::Prompter& prompter, QWidget* parent = nullptr);

    QListWidget* List() const { return m_list; }
    QPushButton* Button(const QString& name) const;
    // Ends at once, as cancelled, when the backups could not be read.
    int exec() override;

    void OnRestoreUser();
    void OnDeleteBackup();

private:
    void Fill();
    std::optional<qint64> SelectedKey() const;

    UserBackups m_backups;
    platform::db::Database& m_profile;
    platform::ui::Prompter& m_prompter;
    QListWidget* m_list = nullptr;
    bool m_failed = false;
};

} // namespace rosterkeep
