#include "dock/rosterkeep/UserBackups.h"

#include "dock/rosterkeep/RosterkeepTexts.h"
#include "dock/rosterkeep/UserFolderCopy.h"
#include "dock/rosterkeep/UserManager.h"
#include "dock/rosterkeep/UserRestore.h"
#include "dock/rosterkeep/UserRows.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/UserFolderGate.h"
#include "platform/instance/UserFolderRestore.h"
#include "platform/ui/Prompter.h"
#include "sync/records/NewUserFolder.h"
#include "sync/records/UserFolders.h"
#include "sync/records/UserLookup.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

using platform::db::Database;
using platform::db::DbError;
namespace files = platform::files;
namespace ui = platform::ui;

namespace rosterkeep {

namespace {

QString Child(const QString& folder, const QString& name) {
    return files::resolve(folder + QLatin1Char('/') + name);
}

QString StoredPathOf(int number) {
    return QString::number(number) + QLatin1Char('\\');
}

// A folder made for a backup or a restore: removed again unless kept.
class FreshFolder {
public:
    ~FreshFolder() {
        if (!m_path.isEmpty() && !m_kept)
            files::removeTree(m_path);
    }
    void Set(const QString& path) { m_path = path; }
    void Keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

// Makes `preferred` in `parent` when it is free, else the smallest free
// number; 0 when no folder could be made.
int MakeFolderNumber(const QString& parent, int preferred) {
    if (preferred > 0 &&
        !platform::instance::folderNameMarked(parent, QString::number(preferred)) &&
        MakeFolder(Child(parent, QString::number(preferred))))
        return preferred;
    QString name;
    if (!MakeNumberedFolder(parent, name))
        return 0;
    return name.toInt();
}

// A backup folder is restored from only when it is a folder of the program
// folder, not a link to one elsewhere.
bool KeptInside(const QString& programFolder, const QString& folder) {
    return !QFileInfo(folder).isSymLink() && files::isInside(programFolder, folder);
}

bool NumberUsed(const std::vector<UserRecord>& rows, int number) {
    for (const UserRecord& row : rows) {
        if (UserFolderNumber(row.path) == number)
            return true;
    }
    return false;
}

} // namespace

UserBackups::UserBackups(QString programFolder, ui::Prompter& prompter)
    : m_programFolder(std::move(programFolder)), m_prompter(prompter) {
}

void UserBackups::Tell(const QString& text) {
    ui::messageBox(m_prompter, kErrorCaption, text, ui::ButtonSet::Ok, ui::Icon::Warning);
}

void UserBackups::Inform(const QString& caption, const QString& text) {
    ui::messageBox(m_prompter, caption, text, ui::ButtonSet::Ok, ui::Icon::Information);
}

QString UserBackups::Folder() const {
    return Child(m_programFolder, kBackupFolderName);
}

QString UserBackups::BackupFolderOf(int number) const {
    return Child(Folder(), QString::number(number));
}

QString UserBackups::ProgramFolderOf(int number) const {
    return Child(m_programFolder, QString::number(number));
}

bool UserBackups::OpenBackupDatabase(bool create) {
    if (m_backup.isOpen())
        return true;
    const QString path = Child(Folder(), kBackupProfileName);
    try {
        // Only a missing database is made anew: one that exists but cannot be
        // read still holds the other users' backups.
        m_backupMadeAnew = false;
        if (create && !files::isFile(path)) {
            const std::optional<QString> source =
                TemplateFile(m_programFolder, kProfileTemplateName);
            if (!source)
                throw DbError(
                    platform::db::ErrorCode::FileNotFound,
                    QStringLiteral("The template %1 is missing.").arg(kProfileTemplateName));
            platform::db::copyDatabaseFile(*source, path);
            m_backupMadeAnew = true;
        }
        m_backup.open(path);
        ReadUserRows(m_backup);
        return true;
    } catch (const DbError& e) {
        m_backup.close();
        Tell(kCannotOpenProfileText + QLatin1Char('\n') + QDir::toNativeSeparators(path) +
             QStringLiteral(": ") + platform::db::plainReason(e));
        return false;
    }
}

bool UserBackups::Refresh() {
    try {
        std::vector<BackupEntry> entries;
        for (const UserRecord& row : ReadUserRows(m_backup))
            entries.push_back({row.key, row.userName});
        m_entries = std::move(entries);
        return true;
    } catch (const DbError& e) {
        Tell(kDatabaseErrorText.arg(e.message()));
        return false;
    }
}

bool UserBackups::BackupUser(Database& profile, qint64 key) {
    std::optional<UserRecord> row;
    try {
        row = ReadUserRow(profile, key);
    } catch (const DbError& e) {
        Tell(kDatabaseErrorText.arg(e.message()));
        return false;
    }
    if (!row)
        return false;
    const std::optional<int> number = UserFolderNumber(row->path);
    if (!number) {
        Tell(kBadUserPathText.arg(row->userName, row->path));
        return false;
    }
    const QString source = ProgramFolderOf(*number);
    files::makeFolder(Folder());
    for (const QString& folder : {source, Folder()}) {
        if (files::isFolder(folder))
            continue;
        QString text = kCannotCopyText;
        if (files::leadsRoundInALoop(folder))
            text += QLatin1Char('\n') + QDir::toNativeSeparators(folder) + QStringLiteral(": ") +
                    files::linkRefusal(QStringLiteral("it"), folder, false, false, true);
        Tell(text);
        Tell(kCannotBackupText);
        return false;
    }
    if (!KeptInside(m_programFolder, Folder())) {
        Tell(kBackupOutsideText.arg(QDir::toNativeSeparators(Folder())));
        return false;
    }
    // The user's folder as it stands, never half restored; held shared while
    // it is copied, so nobody replaces or removes it meanwhile.
    platform::instance::UserFolderGate gate(QStringLiteral("Rosterkeep"));
    if (!gate.enter(m_programFolder, source)) {
        Tell(kCannotBackupText + QLatin1Char('\n') + gate.refusal());
        return false;
    }
    // One user manager at a time changes the backups.
    platform::instance::FolderHold hold(QStringLiteral("Rosterkeep"));
    if (!hold.takeAlone(Folder())) {
        Tell(kCannotBackupText + QLatin1Char('\n') + hold.refusal(QStringLiteral("the backups")));
        return false;
    }
    // One look over the backups serves the clean-up and what no backup names.
    const QFileInfoList listed = QDir(Folder()).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                              QDir::System | QDir::NoDotAndDotDot);
    // Only while the backups are held alone: then no copy is writing. What
    // stays is in nobody's way: the backup goes on.
    for (const auto& kept : platform::db::trashCopyLeftovers(listed, {kBackupProfileName}).kept)
        qWarning().noquote() << "Left in place:" << kept.path << kept.reason;
    if (!OpenBackupDatabase(true))
        return false;
    const auto closeBackup = qScopeGuard([this] { m_backup.close(); });
    const QString unnamed = UnnamedBackups(listed);

    FreshFolder fresh;
    const int backupNumber = MakeFolderNumber(Folder(), *number);
    if (backupNumber == 0) {
        Tell(kCannotCopyText);
        Tell(kCannotBackupText);
        return false;
    }
    fresh.Set(BackupFolderOf(backupNumber));
    const FolderCopy copy =
        CopyUserFolder(source, BackupFolderOf(backupNumber), LinkHandling::Follow);
    if (!copy.ok) {
        Tell(kCannotCopyText + QLatin1Char('\n') + copy.failure);
        Tell(kCannotBackupText);
        return false;
    }

    std::vector<UserRecord> replaced;
    try {
        UserRecord backup = *row;
        backup.path = StoredPathOf(backupNumber);
        replaced = ReplaceUserRows(m_backup, backup);
    } catch (const DbError& e) {
        qWarning().noquote() << "Backup row not written:" << e.message();
        Tell(kCannotAddText);
        return false;
    }
    fresh.Keep();
    // The previous backup of this user is superseded by the complete new one.
    std::vector<UserRecord> rest;
    try {
        rest = ReadUserRows(m_backup);
    } catch (const DbError&) {
        replaced.clear(); // unsure which folders are still used: keep them
    }
    // It is the user's own older backup: the trash keeps it a while.
    for (const UserRecord& old : replaced) {
        const std::optional<int> oldNumber = UserFolderNumber(old.path);
        if (oldNumber && *oldNumber != backupNumber && !NumberUsed(rest, *oldNumber))
            files::moveToTrash(BackupFolderOf(*oldNumber));
    }
    QString text = copy.leftOut.isEmpty()
                       ? kBackupDoneText
                       : kBackupLeftOutText.arg(copy.leftOut.join(QLatin1Char('\n')));
    if (!unnamed.isEmpty())
        text += QLatin1Char('\n') + unnamed;
    ui::messageBox(m_prompter, kBackupCaption, text, ui::ButtonSet::Ok,
                   text == kBackupDoneText ? ui::Icon::Information : ui::Icon::Warning);
    return true;
}

QString UserBackups::UnnamedBackups(const QFileInfoList& listed) {
    std::vector<UserRecord> rows;
    try {
        rows = ReadUserRows(m_backup);
    } catch (const DbError&) {
        return {};
    }
    // Links are nothing a backup made: what they point to is not named.
    QStringList unnamed;
    for (const QFileInfo& entry : listed) {
        if (!entry.isDir() || entry.isSymLink())
            continue;
        const std::optional<int> number = UserFolderNumber(entry.fileName() + QLatin1Char('\\'));
        if (number && !NumberUsed(rows, *number))
            unnamed << QDir::toNativeSeparators(BackupFolderOf(*number));
    }
    if (unnamed.isEmpty())
        return {};
    // A database made anew names nothing: every folder is another user's
    // backup, which only the lost database told apart.
    if (m_backupMadeAnew)
        return kBackupProfileMadeText.arg(
            QDir::toNativeSeparators(Child(Folder(), kBackupProfileName)),
            unnamed.join(QLatin1Char('\n')));
    return kUnnamedBackupsKeptText.arg(unnamed.join(QLatin1Char('\n')));
}

UserBackups::Opened UserBackups::Open() {
    m_entries.clear();
    if (!files::isFile(Child(Folder(), kBackupProfileName)))
        return Opened::NoBackups;
    if (!OpenBackupDatabase(false) || !Refresh()) {
        m_backup.close();
        return Opened::Failed;
    }
    return Opened::Opened;
}

bool UserBackups::RestoreUser(qint64 key, Database& profile) {
    TellRecoveredRestores(m_prompter, platform::instance::recoverUnfinishedRestores(
                                          m_programFolder, QStringLiteral("Rosterkeep")));
    std::optional<UserRecord> backup;
    std::vector<UserRecord> users;
    UserMatch existing;
    try {
        backup = ReadUserRow(m_backup, key);
        users = ReadUserRows(profile);
        if (backup)
            existing = FindUser(profile, backup->userName);
    } catch (const DbError& e) {
        Tell(kDatabaseErrorText.arg(e.message()));
        return false;
    }
    if (!backup) {
        Refresh();
        return false;
    }
    // Two users of one name: neither is the one restored over.
    if (existing.result == UserMatch::Result::Ambiguous) {
        Tell(kRestoreFailedText.arg(
            backup->userName,
            AmbiguousUserText(existing.names, Child(m_programFolder, kProfileFileName))));
        return false;
    }
    const std::optional<int> backupNumber = UserFolderNumber(backup->path);
    if (!backupNumber) {
        Tell(kBadUserPathText.arg(backup->userName, backup->path));
        return false;
    }
    const QString source = BackupFolderOf(*backupNumber);
    if (!files::isFolder(source)) {
        Tell(kCannotCopyText + QLatin1Char('\n') + QDir::toNativeSeparators(source) +
             QStringLiteral(": ") + files::unreadableReason(source));
        return false;
    }
    if (!KeptInside(m_programFolder, source)) {
        Tell(kBackupOutsideText.arg(QDir::toNativeSeparators(source)));
        return false;
    }

    // Where the user goes: the user's own folder while the user exists (one
    // name, whatever its letter case), else the number backed up when
    // nobody has it now, else a new one. A user without a folder gets an
    // empty one first, which takes the number. The folder is held alone
    // from before it is touched until the restore is over: no program opens
    // the user meanwhile, and none has it open.
    int target = existing.found() ? UserFolderNumber(existing.path).value_or(0) : 0;
    platform::instance::FolderHold hold(QStringLiteral("Rosterkeep"));
    bool newFolder = false;
    if (target != 0) {
        if (!hold.takeAlone(ProgramFolderOf(target))) {
            Tell(NotHeldText(kRestoreRefusedText, kRestoreNoLockText, backup->userName,
                             hold.refusal(QStringLiteral("the user's files")),
                             platform::instance::joinedNames(hold.holders())));
            return false;
        }
        newFolder = !files::isFolder(ProgramFolderOf(target));
        if (newFolder && !MakeFolder(ProgramFolderOf(target))) {
            Tell(kCannotMakeFoldersText + QLatin1Char('\n') +
                 QDir::toNativeSeparators(ProgramFolderOf(target)));
            return false;
        }
    } else {
        target =
            MakeFolderNumber(m_programFolder, NumberUsed(users, *backupNumber) ? 0 : *backupNumber);
        if (target == 0) {
            Tell(kCannotMakeFoldersText + QLatin1Char('\n') +
                 QDir::toNativeSeparators(m_programFolder));
            return false;
        }
        if (!hold.takeAlone(ProgramFolderOf(target))) {
            QDir().rmdir(ProgramFolderOf(target));
            Tell(NotHeldText(kRestoreRefusedText, kRestoreNoLockText, backup->userName,
                             hold.refusal(QStringLiteral("the user's files")),
                             platform::instance::joinedNames(hold.holders())));
            return false;
        }
        newFolder = true;
    }

    UserRecord restored = *backup;
    restored.path = StoredPathOf(target);
    const RestoreResult result = RestoreUserFolder(m_programFolder, source, restored, newFolder);
    switch (result.failure) {
    case RestoreResult::Failure::None:
        break;
    case RestoreResult::Failure::NotRestored:
        Tell(kRestoreFailedText.arg(backup->userName, result.detail));
        return false;
    case RestoreResult::Failure::Unfinished:
        Tell(kRestoreUnfinishedText.arg(
            backup->userName, result.detail,
            result.replaced.isEmpty() ? QString() : kReplacedWaitsText.arg(result.replaced)));
        return false;
    case RestoreResult::Failure::Stopped:
        return false;
    }
    Inform(kRestoreCaption, result.replaced.isEmpty()
                                ? kRestoreDoneText
                                : kRestoreDoneText + QLatin1Char('\n') + result.replaced);
    return true;
}

bool UserBackups::DeleteBackup(qint64 key) {
    platform::instance::FolderHold hold(QStringLiteral("Rosterkeep"));
    if (!hold.takeAlone(Folder())) {
        Tell(kCannotDeleteFilesText + QLatin1Char('\n') +
             hold.refusal(QStringLiteral("the backups")));
        return false;
    }
    std::optional<UserRecord> backup;
    try {
        backup = ReadUserRow(m_backup, key);
        if (backup)
            m_backup.execute(QStringLiteral("delete from UserData where rowid = ?"), {key});
    } catch (const DbError& e) {
        Tell(kDatabaseErrorText.arg(e.message()));
        Refresh();
        return false;
    }
    Refresh();
    if (!backup)
        return false;
    const std::optional<int> number = UserFolderNumber(backup->path);
    if (!number) {
        Tell(kBadUserPathText.arg(backup->userName, backup->path));
        return true;
    }
    std::vector<UserRecord> rest;
    try {
        rest = ReadUserRows(m_backup);
    } catch (const DbError&) {
        return true; // unsure whether another backup uses the folder: keep it
    }
    const QString folder = BackupFolderOf(*number);
    if (!NumberUsed(rest, *number) && files::isFolder(folder) && !files::moveToTrash(folder))
        Tell(kCannotDeleteFilesText);
    return true;
}

} // namespace rosterkeep
