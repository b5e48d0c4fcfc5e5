#pragma once
// Internal: a database file reached from an open descriptor of the program
// folder by the files layer's walk, so that what is checked is what is
// opened, and under the one rule for links that every program's files
// follow (a link leads only below the folder it stands in). A name that is
// looked at and then opened again by its path can be turned in between (a
// folder on the way swapped for a link to elsewhere); a folder held open
// cannot. The engine is then given the file's name below the held folder
// ("/proc/self/fd/N/Current.mdb"), and the files it makes beside the
// database (its log, shared memory and journal) are named the same way: all
// of them lie in the folder the walk found, whatever happens to the names
// above it meanwhile. The engine opens every one of them without following
// a link at its last name.

#include "platform/files/Walk.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <sys/types.h>

namespace platform::db::detail {

// A descriptor, closed as it goes.
using HeldFd = platform::files::walk::Descriptor;

// A folder held open for the engine's names below it: one descriptor per
// folder (by device and inode) in the process, shared by every connection
// and copy that names a file there, and closed only as the last of them
// lets it go. The engine names a database's shared memory after the first
// connection of the process that opened it, and removes it by that name as
// the last one closes: with a descriptor each, the first one's number,
// closed meanwhile and taken by another folder, would name that folder's
// file of the same name, another program's shared memory.
using HeldFolder = platform::files::walk::Folder;

// `folder` held once: the descriptor already held for the same folder, if
// any (`folder` is then closed), else `folder` itself. Null when it cannot
// be told which folder it is.
HeldFolder heldOnce(HeldFd folder);

// Keeps `folder` held until the program ends: for names the engine may go
// on using after the layer lets go of them (a database attached by its
// path, a connection closed with a statement left open).
void keepForGood(HeldFolder folder);

// Where a walk ended.
struct WalkedFile {
    enum class Outcome {
        Found,         // `folder` holds `name`, which may not exist yet
        NotBelow,      // not named inside the program folder (nor where it leads)
        LeadsOutside,  // a link on the way leads out of it, or out of the
                       // folder it stands in (`aside`), or stands in it in
                       // place of one of its folders (`inPlace`): to `leadsTo`
        FolderMissing, // a folder on the way is not there, or is a file
        TooManyLinks,  // links that lead round in a loop
        Failed,        // the system refused a step: `error`
    };
    Outcome outcome = Outcome::Failed;
    HeldFolder folder; // the folder the file lies in, open
    QByteArray name;   // its name there, never a link
    HeldFd entry;      // the file itself when it exists (O_PATH): a folder walked to is held by it
    bool exists = false;
    mode_t mode = 0; // of the file, when it exists
    off_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    QString leadsTo;
    bool aside = false;
    bool inPlace = false;
    int error = 0;

    // The held folder's descriptor; -1 when none.
    int folderFd() const { return folder ? folder->get() : -1; }
    // The name the engine opens it by, below the held folder.
    QByteArray enginePath() const;
    // True while the name in the held folder still stands for the file the
    // walk found (the same device and inode), or for none when it found none.
    bool stillThere() const;
};

// Whether names below held folders can be made here at all: they go by way
// of /proc, which a system may lack.
bool heldFoldersNameable();

// `name` below the folder held by `folder`, as the engine opens it.
QByteArray namedBelow(int folder, const QByteArray& name);

// Walks from the program folder (platform/files' ScopedProgramFolder) to
// `absolutePath`, with the files layer's walk; the last name's link, if
// any, followed under the same rule as the folders on the way. NotBelow
// with no program folder set, or for a path named elsewhere that does not
// lead into it through its folder.
WalkedFile walkBelow(const QString& absolutePath);

// The engine's file system for files named by enginePath(): the default one
// (or whichever a test put in its place), but taking those names as given,
// where the default would resolve the links in them and so name the file by
// its path again. Any other name it is handed on such a connection (a
// database attached by its path) is walked to as the layer's own opens are.
// Whoever opens a connection on it keeps it until that connection is closed:
// a database held in a global closes as the program ends, after the layer's
// own tables are gone, and the engine reads its file system as it closes.
// Null when it cannot be set up.
struct HeldFolderVfs;
using HeldVfs = std::shared_ptr<const HeldFolderVfs>;
HeldVfs heldFolderVfs();
// The name the engine knows it by, for sqlite3_open_v2.
const char* vfsName(const HeldVfs& vfs);

// Keeps `vfs` until the program ends: for a connection the engine closes
// only once its last statement goes (sqlite3_close_v2).
void keepForGood(HeldVfs vfs);

} // namespace platform::db::detail
