#pragma once
// Putting a backed-up user's folder and row back as one change, through the
// restore of platform/instance (UserFolderRestore.h): the backup is copied in
// beside the user's folder, checked, exchanged with it in one step and the
// row written; only then does the replaced folder go to the trash. A mark
// beside the folder records each step, so that whoever opens the folder next
// after a kill goes on from there: the user is as before (the copy was not
// complete) or as backed up, never a mix of two generations, and a restore
// that replaced the folder is never undone.

#include "platform/db/Database.h"

#include <QString>

namespace rosterkeep {

struct UserRecord;

struct RestoreResult {
    enum class Failure {
        None,
        Copy,       // the backup could not be copied in whole, or is no user's
        Row,        // the row was not written; the user is as before
        Unfinished, // the folder is replaced, the rest is not done yet (told)
        Stopped,    // a test stopped it where a kill would
    };
    Failure failure = Failure::None;
    // What failed: a file or folder and the reason.
    QString detail;
    // Done, but the replaced folder could not go to the trash: what to tell.
    QString kept;
    bool ok() const { return failure == Failure::None; }
};

// Restores the backup folder `source` as `restored` (its Path names the
// folder it goes to, in `programFolder`). That folder is the user's own, or
// for a user that has none a new, empty one made for the restore
// (`newFolder`), which goes again when the restore is undone; the caller
// holds it alone (platform/instance) throughout.
RestoreResult RestoreUserFolder(const QString& programFolder, const QString& source,
                                const UserRecord& restored, bool newFolder);

} // namespace rosterkeep
