#pragma once
// Putting a backed-up user's folder and row back as one change, through the
// restore of platform/instance (UserFolderRestore.h): the backup is copied in
// beside the user's folder, checked, exchanged with it in one step and the
// row written; only then does the replaced folder go to the trash. A mark
// beside the folder records each step, so that whoever opens the folder next
// after a kill goes on from there: the user is as before (the copy was not
// complete) or as backed up, never a mix of two generations, and a restore
// whose exchange was recorded is never undone.

#include "platform/db/Database.h"
#include "platform/instance/UserFolderRestore.h"

#include <QString>

namespace platform::ui {
class Prompter;
}

namespace rosterkeep {

struct UserRecord;

struct RestoreResult {
    enum class Failure {
        None,
        NotRestored, // the user is as before: the backup not copied in whole, or no
                     // user's, the row refused, the restore's own mark not written
        Unfinished,  // the rest is done by whoever opens the user next (told)
        Stopped,     // a test stopped it where a kill would
    };
    Failure failure = Failure::None;
    // What failed: a file or folder and the reason.
    QString detail;
    // Done: where the folder it replaced went (empty when it replaced none).
    // Unfinished: where that folder waits meanwhile.
    QString replaced;
    bool ok() const { return failure == Failure::None; }
};

// Restores the backup folder `source` as `restored` (its Path names the
// folder it goes to, in `programFolder`). That folder is the user's own, or
// for a user that has none a new, empty one made for the restore
// (`newFolder`), which goes again when the restore is undone; the caller
// holds it alone (platform/instance) throughout.
RestoreResult RestoreUserFolder(const QString& programFolder, const QString& source,
                                const UserRecord& restored, bool newFolder);

// Tells what going on with the restores a kill left unfinished came to: one
// box for those it could not finish, one for those it finished or undid.
void TellRecoveredRestores(platform::ui::Prompter& prompter,
                           const std::vector<platform::instance::RecoveredRestore>& recovered);

} // namespace rosterkeep
