#pragma once
// The user manager's own texts, as its dialogs show them.

#include <QString>

namespace rosterkeep {

inline const QString kCannotOpenProfileText = QStringLiteral("ERROR: Cannot open profile.mdb");
inline const QString kCannotMakeFoldersText =
    QStringLiteral("ERROR: Cannot make user directories.");
inline const QString kCannotAddText =
    QStringLiteral("ERROR: Cannot add new record. Record may already exists.");
inline const QString kCannotEditText =
    QStringLiteral("ERROR: Cannot edit record. Record may already exists.");
inline const QString kCannotWriteRegistryText = QStringLiteral("ERROR: Cannot write to registry.");
inline const QString kCannotRemoveFoldersText =
    QStringLiteral("ERROR: Cannot remove user directories.");
inline const QString kCannotCopyText = QStringLiteral("ERROR: Cannot copy user files.");
inline const QString kCannotDeleteFilesText = QStringLiteral("ERROR: Cannot delete user files.");
inline const QString kCannotBackupText = QStringLiteral("ERROR: Cannot backup user files.");
inline const QString kBackupDoneText = QStringLiteral("Backup completed successfully.");
inline const QString kBackupCaption = QStringLiteral("Backup");
inline const QString kUserExistsText = QStringLiteral("ERROR: User already exists.");
// Names that differ only in letter case are one name: the user who has it.
inline QString UserExistsText(const QString& taken) {
    return kUserExistsText + QStringLiteral("\n\"%1\" has this name.").arg(taken);
}
inline const QString kRestoreDoneText = QStringLiteral("Restore completed successfully.");
inline const QString kRestoreCaption = QStringLiteral("Restore");
inline const QString kErrorCaption = QStringLiteral("Error");
inline const QString kDeleteQuestionText = QStringLiteral("Delete highlighted user?");
inline const QString kDeleteCaption = QStringLiteral("Delete User");
inline const QString kEnterNameText = QStringLiteral("Please enter a first name or a last name.");

// A row whose Path names no numbered folder: nothing of its files is touched.
inline const QString kBadUserPathText =
    QStringLiteral("ERROR: The folder of user \"%1\" is not a numbered folder (\"%2\"); "
                   "no files were touched.");
// A program has the user's files in use: nothing of the user was touched.
// %1 the user, %2 who has them, %3 the programs to close.
inline const QString kRestoreRefusedText =
    QStringLiteral("ERROR: \"%1\" was not restored: %2 Close %3 and try again.");
inline const QString kDeleteRefusedText =
    QStringLiteral("ERROR: \"%1\" was not deleted: %2 Close %3 and try again.");
// The lock of the user's files cannot be taken: nothing of the user was
// touched. %1 the user, %2 the lock's file and the reason.
inline const QString kRestoreNoLockText =
    QStringLiteral("ERROR: \"%1\" was not restored.\n%2\nNothing of the user was touched; put "
                   "that right and try again.");
inline const QString kDeleteNoLockText =
    QStringLiteral("ERROR: \"%1\" was not deleted.\n%2\nNothing of the user was touched; put "
                   "that right and try again.");
// Why the user's files could not be held alone: `holders` the programs that
// have them in use, empty when the lock could not be tried (`refusal` then
// names its file and the reason).
inline QString NotHeldText(const QString& inUseText, const QString& noLockText,
                           const QString& userName, const QString& refusal,
                           const QString& holders) {
    return holders.isEmpty() ? noLockText.arg(userName, refusal)
                             : inUseText.arg(userName, refusal, holders);
}
// The restore did not happen: %1 the user, %2 the file or folder and why.
inline const QString kRestoreFailedText =
    QStringLiteral("ERROR: \"%1\" was not restored.\n%2\nThe user's files and row are as they "
                   "were.");
// The restore is part done; whichever program opens the user next finishes
// it. %1 the user, %2 what stopped it, %3 where the user's files as they
// were wait meanwhile (kReplacedWaitsText), or nothing.
inline const QString kRestoreUnfinishedText =
    QStringLiteral("ERROR: The restore of \"%1\" is not finished.\n%2\n%3It is finished when "
                   "the user is opened next.");
inline const QString kReplacedWaitsText =
    QStringLiteral("Until then the user's files as they were are in %1.\n");
// A backup that could not take everything in the user's folder.
inline const QString kBackupLeftOutText =
    QStringLiteral("Backup completed, but these were not backed up:\n%1");
// Backup\profile.mdb was missing and has been made anew: the folders already
// in Backup are other backups it no longer names, kept as they are. %1 the
// database, %2 the folders, one a line.
inline const QString kBackupProfileMadeText =
    QStringLiteral("%1 was missing and has been made anew. It names none of these backup "
                   "folders, which were left as they are:\n%2");
// Folders in Backup that no backup names (a backup cut short leaves one, a
// lost backup database all): %1 the folders, one a line.
inline const QString kUnnamedBackupsKeptText =
    QStringLiteral("No backup names these folders; they were left as they are:\n%1");
// Backups are kept and restored from inside the program folder only.
inline const QString kBackupOutsideText =
    QStringLiteral("ERROR: %1 leads outside the program folder; nothing was copied.");

// The database refused a statement: what it said.
inline const QString kDatabaseErrorText = QStringLiteral("ERROR: %1");

// What a length check says of a text longer than its edit takes.
inline const QString kTooLongText = QStringLiteral("Enter no more than %1 characters.");

// A user of the list whose folder no program opens: %1 the user, %2 the
// folder, %3 where it leads.
inline const QString kRefusedUserEntryText =
    QStringLiteral("%1 \u2014 folder %2 leads to %3 through a link; no program opens it");
// The same for a folder whose links lead nowhere: %3 why.
inline const QString kLoopedUserEntryText =
    QStringLiteral("%1 \u2014 folder %2: %3; no program opens it");

// Dialog captions.
inline const QString kUserManagerCaption = QStringLiteral("User Manager");
inline const QString kUserDetailsCaption = QStringLiteral("User Details");

} // namespace rosterkeep
