#pragma once
// Backups of users, without a window: the program folder's "Backup" folder
// with one numbered folder per backed-up user and "Backup\profile.mdb", whose
// UserData rows are the backed-up rows, each naming its own backup folder
// (relative to "Backup") in Path. Keeping a folder per backup row, not per
// user folder number, keeps the backups of two users apart even when the
// later one was given the earlier one's number.
//
// A backup replaces the user's previous backup only once it is complete, so a
// failed backup leaves the previous one whole. A backup folder goes to the
// trash only where the backup database, read whole, names it as superseded
// (or a backup deleted by the user): one no row names (a backup cut short
// left it, or a lost database named it) stays where it is and is listed;
// the temporary file of a copy of the backup database that a kill cut short
// goes to the trash at the next backup. Restoring replaces the user's
// current folder when the user still exists (never while a program has it
// in use), else puts the folder back at its number when that number is
// free, and at a new number otherwise; folder and row change together
// (UserRestore.h). Backups are kept and restored from inside the program
// folder only.

#include "platform/db/Database.h"

#include <QFileInfo>
#include <QString>
#include <vector>

namespace platform::ui {
class Prompter;
}

namespace rosterkeep {

struct BackupEntry {
    qint64 key = 0;
    QString userName;
};

inline const QString kBackupFolderName = QStringLiteral("Backup");
inline const QString kBackupProfileName = QStringLiteral("profile.mdb");
inline const QString kProfileTemplateName = QStringLiteral("profile.def");

class UserBackups {
public:
    UserBackups(QString programFolder, platform::ui::Prompter& prompter);

    // <program folder>/Backup, with the spelling on disk.
    QString Folder() const;

    // Backs up the user whose row in `profile` has this key: the user's folder
    // and row. Tells the outcome ("Backup completed successfully." or why
    // not); true when done.
    bool BackupUser(platform::db::Database& profile, qint64 key);

    enum class Opened { NoBackups, Opened, Failed };
    // Opens the backups for the restore dialog: NoBackups while there is no
    // backup database, Failed (told) when it cannot be read.
    Opened Open();
    // The backed-up users in name order, as last read.
    const std::vector<BackupEntry>& Entries() const { return m_entries; }

    // Restores the backup with this key into the program folder and `profile`.
    // Tells the outcome; true when done.
    bool RestoreUser(qint64 key, platform::db::Database& profile);
    // Deletes the backup with this key: its row, then its folder to the
    // user's trash. False when the row was not deleted.
    bool DeleteBackup(qint64 key);

private:
    void Tell(const QString& text);
    void Inform(const QString& caption, const QString& text);
    // Opens Backup/profile.mdb; with `create`, makes it from the template
    // when it is missing (m_backupMadeAnew).
    bool OpenBackupDatabase(bool create);
    bool Refresh();
    // Numbered folders of `listed` (the Backup folder's entries) no backup
    // row names, as the user is told of them (empty when there are none, or
    // the rows cannot be read): a backup cut short left them, or the backup
    // database that named them was lost. None is touched.
    QString UnnamedBackups(const QFileInfoList& listed);
    // The folder of a backup row ("Backup/<n>"), or of a user row in the
    // program folder; empty for a number of 0.
    QString BackupFolderOf(int number) const;
    QString ProgramFolderOf(int number) const;

    QString m_programFolder;
    platform::ui::Prompter& m_prompter;
    platform::db::Database m_backup;
    bool m_backupMadeAnew = false;
    std::vector<BackupEntry> m_entries;
};

} // namespace rosterkeep
