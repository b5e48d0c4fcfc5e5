#pragma once
// Copying a user's folder with everything in it (backups and restores). The
// databases go through the database layer's backup, so a database that
// Pivane or a viewer has open is copied as one consistent state, and its
// write-ahead log and shared-memory files are not copied beside it; every
// other file is copied whole (temporary file, then rename).

#include <QString>
#include <QStringList>

namespace rosterkeep {

// What a copy does with a symbolic link it meets.
enum class LinkHandling {
    // Copies what the link points to, file or folder, as a person who keeps
    // part of a user's files elsewhere expects a backup to; a link that
    // points nowhere, one whose links lead round in a loop, or one back into
    // a folder the copy is inside of, is left out and named, and so is one
    // that leads out of the program folder or out of the folder it stands
    // in, while a program folder is set.
    Follow,
    // The copy fails: what a backup of ours holds is copies only, so a link
    // in one was put there by someone else.
    Refuse,
};

struct FolderCopy {
    bool ok = true;
    // Why it failed: the file or folder and the reason.
    QString failure;
    // What was left out, each as its path below the folder and why.
    QStringList leftOut;
};

// Copies the files and subfolders of `from` into `to` (both absolute; `to`
// must exist), adding to what `to` holds and replacing files of the same name
// (in the spelling `to` has). Stops at the first file or folder that could
// not be copied; what was copied before it stays.
FolderCopy CopyUserFolder(const QString& from, const QString& to, LinkHandling links);

// True for the files that travel with a database rather than on their own
// ("Current.mdb-wal", "-shm", "-journal").
bool IsDatabaseCompanion(const QString& name);

} // namespace rosterkeep
