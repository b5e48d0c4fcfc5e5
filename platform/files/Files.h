#pragma once
// File operations for code written against Windows. Paths stored in the
// databases are relative, backslash-separated and come from files a user can
// edit; file names match without regard to case (a program may open
// "AppDB.mdb" and back up "appdb.mdb"). Every function here that takes a path
// resolves it component by component against the real tree first, so an
// existing file is found and rewritten under the spelling it already has, and
// a new one takes the spelling given.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace platform::files {

// `base` followed by a stored relative path such as "3\", "3\Email\000003e8.txt"
// or "\Current.mdb". "\" and "/" both separate; a leading separator still means
// "below base"; blanks at both ends of a component and dots at its end are
// dropped (Windows drops the trailing ones itself, leading blanks are typing
// slips in an edited table); "." and empty components vanish, so "" and "\"
// give base itself. nullopt for a path that could leave base or that no Windows program
// could have stored: a ".." component, a drive or stream colon, a control
// character.
std::optional<QString> joinStored(const QString& base, const QString& stored);

// The path with each component replaced by the spelling found on disk. An exact
// match wins; among several matches that differ only in case the first in
// code-point order wins, so the choice is stable. From the first component
// that matches nothing on, the given spelling stands.
QString resolve(const QString& path);

// joinStored, then resolve.
std::optional<QString> locate(const QString& base, const QString& stored);

// DOS wildcards without regard to case: "*" any run, "?" exactly one
// character; a pattern ending in ".*" also matches names without that
// extension, so "*.*" matches every name.
bool matchesWildcard(const QString& name, const QString& pattern);

// Names (not paths) of the files in `folder` that match `pattern`, sorted
// without regard to case. Folders are not listed. nullopt when the folder
// cannot be read.
std::optional<QStringList> listFiles(const QString& folder, const QString& pattern);

enum class Kind {
    Missing,
    File, // anything that is there and is not a folder
    Folder,
};
Kind kindOf(const QString& path);
inline bool isFile(const QString& path) {
    return kindOf(path) == Kind::File;
}
inline bool isFolder(const QString& path) {
    return kindOf(path) == Kind::Folder;
}

std::optional<qint64> fileSize(const QString& path);
// The content of a regular file; nullopt for anything else (a FIFO or a
// device is never waited on) and, inside the program folder, for a path
// that leads out of it through a link: its bytes are nobody's here.
std::optional<QByteArray> readFile(const QString& path);
// Why `path` cannot be read as a file, in plain words for a message ("no such
// file", "a folder, not a file", "permission denied"); empty when it can.
QString unreadableReason(const QString& path);

// The program folder this process works in, for as long as the object
// lives (the previous one, or none, comes back afterwards). Each program
// holds one from its start, on the folder it opens everything in, so that
// no write, move or removal of this layer and no database of platform/db
// reaches outside it through a link planted in it, whatever the file. With
// none set, nothing is confined, but a link at a written name is still
// replaced, never written through. The folder a name lies in is reached
// by walking from an open descriptor of the program folder, and the act is
// made in the folder walked to: a folder swapped for a link meanwhile
// takes nothing anywhere else.
class ScopedProgramFolder {
public:
    explicit ScopedProgramFolder(const QString& folder);
    ~ScopedProgramFolder();
    ScopedProgramFolder(const ScopedProgramFolder&) = delete;
    ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

private:
    QString m_previous;
};
// The program folder set now (absolute); empty when none is.
QString programFolder();

// Where `path` (which need not exist) lies against the program folder, once
// every link on the way is followed, a link that points nowhere yet too.
enum class Place {
    Unconfined,   // no program folder is set
    Inside,       // where it leads is in the program folder
    Elsewhere,    // outside it by its name and where it leads (an installed template)
    LeadsOutside, // in the program folder by its name, outside it through a link
};
struct Placement {
    Place place = Place::Unconfined;
    QString leadsTo; // where it leads, every link followed
    // LeadsOutside through a link that stays in the program folder but leads
    // out of the folder it stands in (see below).
    bool aside = false;
    // LeadsOutside through a link that stands in the program folder in place
    // of one of its folders (see below).
    bool inPlace = false;
    // LeadsOutside for links that lead round in a loop, and so nowhere.
    bool loop = false;
};
// A link inside the program folder is the user's own only where it leads
// below the folder it stands in: one that takes a user's subfolder into
// another user's folder, or anywhere out of its own, counts as leading
// outside too, and every act of this layer refuses it as such. So does a
// folder of the program folder itself that is a link (a user's folder that
// leads to another's): nothing below it is reached through it.
Placement placeOf(const QString& path);
// Why a link on the way refuses a path, for a message: "<subject> leads to
// <leadsTo> through a link, outside the program folder[ <programFolder>]",
// or "..., out of the folder that link stands in" for one that stays in the
// program folder (`aside`), or "..., which stands in the program folder in
// place of a folder" (`inPlace`); or, whatever the subject, "its links lead round
// in a loop" for links that never end anywhere (`loop`).
QString linkRefusal(const QString& subject, const QString& leadsTo, bool aside, bool inPlace,
                    bool loop, const QString& programFolder = QString());
// Whether a write at `path` is refused for a link on the way (see above);
// the refusal is told to the failure sink as a refused write's is, for a
// program that checks before a step of several rather than in its midst.
bool refusedForLink(const QString& path);

// Whole-file writes through a temporary file beside the target and a rename:
// readers see the old file or the new one, never a part. Every step is
// checked (each write, the sync to the disk, the close, the rename), so a
// full disk fails the write however small the file; a failure leaves the old
// file as it was, removes the temporary file and is told to the failure sink.
// The folder must exist.
//
// A symbolic link standing at `path` is replaced by the new file, never
// written through: what it points to stays as it was. A user's folder is
// one that others can plant links in, and a record's file belongs where
// its row says it is; the link's target is nobody's record. A folder on the
// way that leads out of the program folder through a link is refused
// instead (see ScopedProgramFolder): replacing a folder would hide the
// files it holds, so nothing is written and the failure says where the link
// leads.
bool writeFile(const QString& path, const QByteArray& data);
// How soon a whole-file write must be on the disk.
enum class Durability {
    Now,       // before writeFile returns, as above
    NextFlush, // with the next flush of its file system (a WriteBatch's commit), for a note
               // that only has to outlive the program, or whatever that flush covers
};
bool writeFile(const QString& path, const QByteArray& data, Durability durability);
// The same with the content read from `source` to its end; a read error there
// also leaves the old file untouched.
bool writeFile(const QString& path, QIODevice& source);
// The name of the file whose whole-file write (writeFile, a WriteBatch)
// makes its temporary file under `name` beside it, as spelled; nullopt for a
// name no such write makes. A write killed on the way leaves that file
// behind: a program clearing up after its own writes takes only the names
// this gives back as its own files' (the temporary of another file, or a
// file a person named alike, is not its to take).
std::optional<QString> temporaryFileTarget(const QString& name);

// Whole-file writes of many files with one wait for the disk for all of
// them, for a program that stores many files before the rows that name them.
// Each write goes to a temporary file beside its target at once; commit()
// brings every content to the disk, renames each file into place and makes
// the renames durable, so once it returns true the files are complete on
// the disk and a row may name them. Before commit() no target changes, and
// readers see an old file or its new content whole, as with writeFile.
// Names resolve without regard to case as everywhere here, but each folder
// is listed once between commits instead of once per new name. What was not
// committed is removed when the batch goes. A batch of up to 128 files
// waits for the disk once; in a longer one the oldest files are synced one
// by one as new ones come. Links are met as by writeFile.
class WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // The content into a temporary file for `path`; false, told to the
    // failure sink, when that failed (nothing is then pending for it).
    bool write(const QString& path, const QByteArray& data);
    // Files pending.
    int size() const;
    // Drops the files written after the first `count`, as if never written.
    void discardFrom(int count);
    // True when every pending file is in place and on the disk. When a
    // content cannot be brought to the disk (a full disk shows itself here),
    // no file is moved into place; a failure while moving leaves those moved
    // so far in place, complete. The failure is told to the sink; the batch
    // is empty afterwards either way.
    bool commit();

private:
    struct Pending;
    struct Listing;
    Listing& listingOf(const QString& folder);
    QString resolveWithListing(const QString& path);
    std::vector<Pending> m_pending;
    std::vector<Listing> m_listings;
};

// Overwrites `to` the same way as writeFile (old content intact on any
// failure, a link at `to` replaced, a linked folder leading out of the
// program folder refused) and keeps the source's modification time, as
// Windows copies do. The source is opened as readFile opens it: a regular
// file only, never one outside reached through a link inside.
bool copyFile(const QString& from, const QString& to);

// Swaps two entries of one file system (files or folders) in one step: each
// name then holds what the other held, and nobody sees either name missing.
// Where the file system cannot swap, three renames through a temporary name
// do it. False, with both as they were, when either is missing or a rename
// is refused, or when the folder of either leads out of the program folder
// through a link.
bool swapEntries(const QString& a, const QString& b);

// True when `path` (which need not exist yet) lies inside `folder` once every
// symbolic link on the way is followed, also one that points nowhere yet: a
// write there stays in the folder.
bool isInside(const QString& folder, const QString& path);
// True when the links on the way to `path` lead round in a loop: it leads
// nowhere, neither inside a folder nor out of it.
bool leadsRoundInALoop(const QString& path);

// Renames a file or folder; across file systems a file is copied and the
// original removed. Without `replace` an existing target makes it fail; a
// folder is never replaced, and a link at `to` is replaced as a link.
// Renaming to another spelling of the same name changes the spelling.
// Refused, and told to the failure sink, when the folder of either name
// leads out of the program folder through a link: the move would take
// something from, or put it, where nobody meant.
bool moveFile(const QString& from, const QString& to, bool replace = false);

// A name a program makes for itself (a file set aside under a name of its
// choosing, a note it keeps among a user's files) has one spelling, its
// own, and the functions below meet it only as spelled: the folder part of
// the path is resolved as everywhere here, the last name is not. A file
// there in another spelling is somebody else's, and none of them reads,
// writes, moves or removes it. Looking up a name no file has without regard
// to case lists its folder, which may hold a file for each of many thousand
// records.
// Whether anything, a link too, stands in the folder of `path` under exactly
// its last name (looked at in the folder as a write reaches it).
bool takenAsSpelled(const QString& path);
// moveFile without `replace`, to exactly the last name of `to`: false when
// anything has that name.
bool moveToOwnName(const QString& from, const QString& to);
// readFile, writeFile and removeFile of exactly the last name of `path`. The
// write's temporary file is named after that name as spelled, so that
// temporaryFileTarget reads it back as that file's.
std::optional<QByteArray> readOwnFile(const QString& path);
bool writeOwnFile(const QString& path, const QByteArray& data,
                  Durability durability = Durability::Now);
bool removeOwnFile(const QString& path);
// moveToTrash of exactly the last name of `path`, and only of a regular file
// there: a program discarding a file of its own made none of its files a
// link or a folder, so whatever else stands under the name is somebody
// else's and stays. What a recovery finds of its own goes this way.
bool moveOwnFileToTrash(const QString& path, QString* reason = nullptr);
// Whether `data` can be written at `path` now, found out without touching
// anything there: the content goes into a new temporary file beside
// `path`, made exclusively under a name of its own as a whole-file write's
// is (so that temporaryFileTarget reads it back as that of the last name
// as spelled), is brought to the disk, and that very file is removed
// again; it is never put into place. Whatever stands at `path`, or under a
// name like it, stays as it was. False, told to the failure sink as a
// write's failure is, when a step failed. For a program that must say why
// a folder refuses its files.
bool probeWrite(const QString& path, const QByteArray& data);

// True when a file was removed; false when there was none, it is a folder, or
// it could not be removed. A link is removed as a link; a file whose folder
// leads out of the program folder through a link is not removed (told to
// the failure sink).
bool removeFile(const QString& path);

// The per-user trash, $XDG_DATA_HOME/Trash (freedesktop.org layout: files/ and
// info/ with a .trashinfo per entry), so desktop file managers can restore.
QString trashFolder();
// Moves a file or a folder (with its contents) there; false when it is missing
// or cannot be moved, in which case it stays where it was, and `reason` (when
// given) says why in words for a message. A link is moved as a link; what
// lies in a folder that leads out of the program folder through a link is
// not moved.
bool moveToTrash(const QString& path, QString* reason = nullptr);

// Removes a folder with everything in it for good, never following a link:
// a link in it, or the folder itself when it is a link, is removed as a
// link and what it leads to stays. For what is not the user's to keep (a
// superseded copy); what a recovery discards goes to the trash instead.
// Nothing is removed where the folder of `path` leads out of the program
// folder through a link.
bool removeTree(const QString& path);

// A write that failed: the file meant and the error number of the step that
// failed.
struct WriteFailure {
    QString path;
    int error = 0;
    // Where a link on the way leads, outside the program folder, when the
    // write was refused for it (error is then ELOOP); empty otherwise.
    QString leadsTo = QString();
    // The refusing link stays in the program folder, but leads out of the
    // folder it stands in (one user's folder into another's).
    bool aside = false;
    // The refusing link stands in the program folder in place of one of its
    // folders (a user's folder that leads to another's).
    bool inPlace = false;
    // Refused for links that lead round in a loop.
    bool loop = false;

    bool refused() const { return !leadsTo.isEmpty(); }

    // No room left: the file system is full or the user's quota is spent.
    bool diskFull() const;
    // The folder the file was meant for.
    QString folder() const;
    // "disk full", "permission denied", ... for a message.
    QString reason() const;
};

// Where failed writes are told while it lives (a sync session logs them and
// tells its user once); the previous sink comes back afterwards.
class ScopedWriteFailureSink {
public:
    explicit ScopedWriteFailureSink(std::function<void(const WriteFailure&)> sink);
    ~ScopedWriteFailureSink();
    ScopedWriteFailureSink(const ScopedWriteFailureSink&) = delete;
    ScopedWriteFailureSink& operator=(const ScopedWriteFailureSink&) = delete;

private:
    std::function<void(const WriteFailure&)> m_previous;
};

// The sink failed writes are told to now (empty when none), for a sink of a
// narrower scope that passes what it is told on.
std::function<void(const WriteFailure&)> currentWriteFailureSink();

// For tests: while it lives, `fault` is asked before the written content of
// each file is synced to the disk (the step where a full disk shows itself
// for a small file); a non-zero error number fails that write as the system
// would.
class ScopedWriteFault {
public:
    explicit ScopedWriteFault(std::function<int(const QString& path)> fault);
    ~ScopedWriteFault();
    ScopedWriteFault(const ScopedWriteFault&) = delete;
    ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;

private:
    std::function<int(const QString&)> m_previous;
};
// What the test fault says of a file written without this layer (a database
// copy), asked at the same step: an error number, 0 without a fault.
int injectedWriteFault(const QString& path);

// For tests: while it lives, `fault` is asked before moveFile renames a file
// (with the source's path) and before removeFile removes one; a non-zero
// error number fails that step as the system would (a folder the user may
// not change, a read-only file system), which a test run as root cannot
// otherwise meet.
class ScopedRenameFault {
public:
    explicit ScopedRenameFault(std::function<int(const QString& path)> fault);
    ~ScopedRenameFault();
    ScopedRenameFault(const ScopedRenameFault&) = delete;
    ScopedRenameFault& operator=(const ScopedRenameFault&) = delete;

private:
    std::function<int(const QString&)> m_previous;
};

// For tests: while it lives, `listed` is told each folder that a look-up of
// a name without regard to case reads whole (one for a name with more
// spellings than are tried one by one in a folder of that size).
class ScopedListingWatch {
public:
    explicit ScopedListingWatch(std::function<void(const QString& folder)> listed);
    ~ScopedListingWatch();
    ScopedListingWatch(const ScopedListingWatch&) = delete;
    ScopedListingWatch& operator=(const ScopedListingWatch&) = delete;

private:
    std::function<void(const QString&)> m_previous;
};

enum class MakeFolderResult { Created, FolderExists, FileExists, Failed };
// One level: the parent must exist. A name that exists in another spelling
// counts as existing. A folder that is, or would be made, outside the
// program folder through a link (the name or its parent a link leading out)
// fails, told to the failure sink: whatever went into it would land there.
MakeFolderResult makeFolder(const QString& path);

} // namespace platform::files
