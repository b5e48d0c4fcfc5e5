#pragma once
// Putting a backed-up user back: a copy of the backup's folder in place of
// the user's folder, and the backup's row in place of the user's row in
// Profile.mdb, as one change that a kill at any point cannot leave half done.
//
// The copy is made beside the user's folder ("3.restoring") and checked; the
// two folders are then exchanged in one step, the row written, and the
// replaced folder goes to the trash. A mark beside the folders ("3.restore")
// holds the row and records each step once its write has succeeded; whoever
// finds the mark later (the gate every program opens a user's folder through)
// goes on from the last step recorded. Before the copy is complete a restore
// is undone. Once the exchange is recorded it only goes forward, so the
// restored folder, and whatever programs wrote into it since, is never
// swapped back; a restore that cannot record its own exchange swaps the
// folders back at once, before anybody could see them. Nothing a recovery
// discards is deleted: it goes to the trash, or stays beside the user's
// folder under a name that says what it is when the trash refuses.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace platform::instance {

// A file in the copy that tells it from every other folder: the restore's
// token. Copies of a user's folder never carry it. A restore's copy that
// lost its mark still carries one, and so is known as a restore's.
inline const QString kRestoreTokenName = QStringLiteral(".kavri-restore");

// Beside a user's folder "3" while a change of several steps is under way:
// a restore's mark and copy, a deletion's mark. A number they name is not
// free for a new user, or the change would be finished on the new user.
inline const QString kRestoreMarkSuffix = QStringLiteral(".restore");
inline const QString kRestoreCopySuffix = QStringLiteral(".restoring");
inline const QString kDeleteMarkSuffix = QStringLiteral(".delete");
bool folderNameMarked(const QString& programFolder, const QString& folderName);

// The user's row as the restore writes it: every row of Profile.mdb's UserData
// whose UserName is the user's (letter case aside) gives way to it.
struct ProfileRow {
    QString userName;
    QList<QPair<QString, QVariant>> columns; // names and values; a null QVariant is Null
};

// The steps a restore records, in their order.
enum class RestoreStep {
    Begun,     // the mark is written, the copy not yet complete
    Staged,    // the copy is complete and checked
    Exchanged, // the copy is the user's folder; the replaced one beside it
    RowWritten,
    Finished, // the replaced folder is in the trash (or kept, told); the mark goes
    // Never recorded: where a restore that could not record its exchange
    // stands while it goes back, for a test's stop.
    SwappedBack, // the user's folder is in place again, the copy beside it
    Withdrawn,   // the copy has lost its token: it no longer counts as complete
};

struct RestoreOutcome {
    // The user is the backed-up one, folder and row.
    bool complete = false;
    // Not complete: undone (the user as before) or not yet finished (the
    // mark stays and the next program to open the folder goes on).
    bool undone = false;
    // Why not complete, or why undone: the folder or file and the reason.
    QString failure;
    // Complete: the replaced folder went to the trash from this path, and
    // the name the trash gave it (empty when it cannot be told).
    QString trashedAs;
    QString trashName;
    // Complete, but the replaced folder could not go to the trash: where it
    // is kept, and why the trash refused it.
    QString keptFolder;
    QString keptReason;
    // Not finished, the user's folder already the copy: where the replaced
    // folder waits for the rest of the restore.
    QString replacedAt;
    // Only the mark of a restore finished before was left: nothing to tell.
    bool markOnly = false;
    // The mark could not be read (why), but the folders showed nothing half
    // done: the user's folder is kept as it stands, and the mark (and a copy
    // that never went in) were discarded. Counts as undone.
    QString damagedMark;
    bool copyDiscarded = false;
    // What was discarded, each with where it is kept when the trash refused
    // it (empty: in the trash).
    QList<QPair<QString, QString>> discarded;
    // A test's stop ended it where a kill would (ScopedRestoreStop).
    bool stopped = false;
};

class UserFolderRestore {
public:
    // A restore into the folder named `folderName` ("3") of `programFolder`.
    UserFolderRestore(QString programFolder, QString folderName);

    QString userFolder() const;
    // Where the copy is made, the token in it first.
    QString stagingFolder() const;
    QString markFile() const;

    // Restores: writes the mark with the row, has `fill` copy the backup
    // into the staging folder (it gives the file or folder and the reason
    // when it fails, else empty), checks in the copy and goes on to the end.
    // The caller holds the user's folder alone (FolderHold) throughout, and
    // for a user that has no folder yet has made it, empty, to take its
    // number (`newFolder`): undone, the restore takes it away again. A
    // restore whose copy fails, or whose exchange cannot be recorded, is
    // undone. A restore's copy that lost its mark is cleared first; a
    // folder in its way that no restore made is refused, named.
    RestoreOutcome run(const ProfileRow& row, bool newFolder,
                       const std::function<QString(const QString&)>& fill);

private:
    QString m_programFolder;
    QString m_name;
};

// The folders of `programFolder` whose restore is not finished (a mark lies
// beside them).
QStringList unfinishedRestores(const QString& programFolder);
bool restoreUnfinished(const QString& programFolder, const QString& folderName);
// Goes on with the unfinished restore of that folder: undone when its copy
// was not complete (or is gone), else finished. The caller holds the folder
// alone.
RestoreOutcome recoverRestore(const QString& programFolder, const QString& folderName);

// An unfinished restore that a program went on with, and how it ended.
struct RecoveredRestore {
    QString folder;
    RestoreOutcome outcome;
    bool failed() const { return !outcome.complete && !outcome.undone; }
};
// Goes on with each unfinished restore of `programFolder` whose folder no
// program holds (`program` names this one to them): what a user manager does
// as it starts.
std::vector<RecoveredRestore> recoverUnfinishedRestores(const QString& programFolder,
                                                        const QString& program);

// Where the folder a complete restore replaced went: "... is in the trash
// ..." or "... is kept as ..."; empty when it replaced none.
QString replacedText(const RestoreOutcome& outcome);
// What a program that went on with the unfinished restore of `folder` tells:
// finished (and where the replaced folder went), undone, or why it is still
// not finished.
QString recoveryText(const QString& folder, const RestoreOutcome& outcome);

// For tests: while it lives, `stop` is asked after each step a restore
// records; true ends the restore there as a kill would, undoing nothing.
class ScopedRestoreStop {
public:
    explicit ScopedRestoreStop(std::function<bool(RestoreStep)> stop);
    ~ScopedRestoreStop();
    ScopedRestoreStop(const ScopedRestoreStop&) = delete;
    ScopedRestoreStop& operator=(const ScopedRestoreStop&) = delete;

private:
    std::function<bool(RestoreStep)> m_previous;
};

} // namespace platform::instance
