#pragma once
// Internal: a database file reached from an open descriptor of the program
// folder, one name at a time, so that what is checked is what is opened.
// A name that is looked at and then opened again by its path can be turned
// in between (a folder on the way swapped for a link to elsewhere); a folder
// held open cannot. The engine is then given the file's name below the held
// folder ("/proc/self/fd/N/Current.mdb"), and the files it makes beside the
// database (its log, shared memory and journal) are named the same way: all
// of them lie in the folder the walk found, whatever happens to the names
// above it meanwhile. The engine opens every one of them without following
// a link at its last name.

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace platform::db::detail {

// A descriptor, closed as it goes.
class HeldFd {
public:
    HeldFd() = default;
    explicit HeldFd(int fd) : m_fd(fd) {}
    HeldFd(HeldFd&& other) noexcept : m_fd(other.release()) {}
    HeldFd& operator=(HeldFd&& other) noexcept;
    HeldFd(const HeldFd&) = delete;
    HeldFd& operator=(const HeldFd&) = delete;
    ~HeldFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset();

private:
    int m_fd = -1;
};

// Where a walk ended.
struct WalkedFile {
    enum class Outcome {
        Found,          // `folder` holds `name`, which may not exist yet
        NotBelow,       // not named inside the program folder (nor where it leads)
        LeadsOutside,   // a link on the way leads out of it: to `leadsTo`
        FolderMissing,  // a folder on the way is not there, or is a file
        TooManyLinks,   // links that lead round in a loop
        Failed,         // the system refused a step: `error`
    };
    Outcome outcome = Outcome::Failed;
    HeldFd folder;   // the folder the file lies in (an O_PATH descriptor)
    QByteArray name; // its name there, never a link
    HeldFd entry;    // the file itself when it exists (O_PATH): a folder walked to is held by it
    bool exists = false;
    mode_t mode = 0; // of the file, when it exists
    off_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    QString leadsTo;
    int error = 0;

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

// Walks from the program folder `root` (absolute) to `absolutePath`: each
// name opened below the one before without following it; a link met on the
// way is read from what was opened and followed only where it leads inside
// `root`, from `root`'s descriptor again. `root` itself may be reached
// through links.
WalkedFile walkBelow(const QString& root, const QString& absolutePath);

// The engine's file system for files named by enginePath(): the default one
// (or whichever a test put in its place), but taking those names as given,
// where the default would resolve the links in them and so name the file by
// its path again. Any other name it is handed on such a connection (a
// database attached by its path) is walked to as the layer's own opens are.
const char* heldFolderVfs();

} // namespace platform::db::detail
