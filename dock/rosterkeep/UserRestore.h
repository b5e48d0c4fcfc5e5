#pragma once
// Putting a backed-up user's folder and row back as one change. Over a user
// that exists, the backup is copied into a new folder beside the user's
// ("3.restoring"), checked, and swapped with the user's folder in one step;
// the row follows in one transaction, and only then does the replaced folder
// go to the user's trash. A user that no longer exists gets a new folder that
// no row names until the row is written. A failure on the way undoes what was
// done. A kill cannot be undone at once, so each restore leaves a mark
// (kRestoreMarkName) until it is over, from which the next user manager
// finishes or undoes it (RecoverInterruptedRestores): the user is as before
// or as backed up, never a mix of two generations.

#include "platform/db/Database.h"

#include <QString>
#include <functional>

namespace rosterkeep {

struct UserRecord;

// The points at which a kill could cut a restore short, in their order.
enum class RestoreStep {
    Staged,     // the copy is complete and checked
    Swapped,    // over a user: the copy is the user's folder, the old one beside it
    RowWritten, // the row is the backed-up one
    OldTrashed, // over a user: the replaced folder is in the trash
};

struct RestoreResult {
    enum class Failure {
        None,
        Copy,    // the backup could not be copied in whole, or is no user's
        Row,     // the row was not written
        Stopped, // a test stopped it where a kill would (ScopedRestoreStop)
    };
    Failure failure = Failure::None;
    // What failed: a file or folder and the reason.
    QString detail;
    bool ok() const { return failure == Failure::None; }
};

// Restores the backup folder `source` as `restored` (its Path names the
// folder it goes to, in `programFolder`). With `overUser` that folder is the
// user's own and is replaced; else it is a new, empty folder made for the
// restore. The caller holds that folder alone (platform/instance) throughout.
RestoreResult RestoreUserFolder(const QString& programFolder, platform::db::Database& profile,
                                const QString& source, const UserRecord& restored, bool overUser);

// Finishes a restore that a kill cut short after its row was written, and
// undoes one cut short before: what marks in `programFolder` tell. Folders
// some program holds are left for a later time, as is everything when the
// profile cannot be read.
void RecoverInterruptedRestores(const QString& programFolder, platform::db::Database& profile);

// For tests: while it lives, `stop` is asked after each step a restore
// takes; true ends the restore there as a kill would, undoing nothing.
class ScopedRestoreStop {
public:
    explicit ScopedRestoreStop(std::function<bool(RestoreStep)> stop);
    ~ScopedRestoreStop();
    ScopedRestoreStop(const ScopedRestoreStop&) = delete;
    ScopedRestoreStop& operator=(const ScopedRestoreStop&) = delete;

private:
    std::function<bool(RestoreStep)> m_previous;
};

} // namespace rosterkeep
