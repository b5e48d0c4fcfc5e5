#pragma once
// Copying a user's folder with everything in it (backups and restores). The
// databases go through the database layer's backup, so a database that
// Pivane or a viewer has open is copied as one consistent state, and its
// write-ahead log and shared-memory files are not copied beside it; every
// other file is copied whole (temporary file, then rename).

#include <QString>

namespace rosterkeep {

// Copies the files and subfolders of `from` into `to` (both absolute; `to`
// must exist), adding to what `to` holds and replacing files of the same name
// (in the spelling `to` has). Symbolic links are not followed. False at the
// first file or folder that could not be copied (its reason on the error
// output); what was copied before it stays.
bool CopyUserFolder(const QString& from, const QString& to);

// True for the files that travel with a database rather than on their own
// ("Current.mdb-wal", "-shm", "-journal").
bool IsDatabaseCompanion(const QString& name);

} // namespace rosterkeep
