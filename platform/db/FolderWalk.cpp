#include "platform/db/FolderWalk.h"

#include "platform/files/Files.h"
#include "platform/files/Walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::db::detail {

namespace {

namespace walk = platform::files::walk;

// As the system counts links followed in one path.
constexpr int kMostLinks = 40;

QByteArray descriptorPath(int fd) {
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

WalkedFile ended(WalkedFile::Outcome outcome, int error = 0) {
    WalkedFile walked;
    walked.outcome = outcome;
    walked.error = error;
    return walked;
}

// The program folder itself, held: a folder, not a database.
WalkedFile programFolderHeld(const QString& root) {
    WalkedFile walked;
    walked.entry = HeldFd(::open(QFile::encodeName(root).constData(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!walked.entry)
        return ended(WalkedFile::Outcome::Failed, errno);
    walked.outcome = WalkedFile::Outcome::Found;
    walked.exists = true;
    walked.mode = S_IFDIR;
    return walked;
}

// The file at the files layer's spot, confirmed by its device and inode
// from what is opened in the folder the walk holds; nullopt when a link
// stands at its name by now (put there since the walk looked).
std::optional<WalkedFile> fileAt(const walk::Spot& spot) {
    if (spot.refused()) {
        WalkedFile walked = ended(spot.loop ? WalkedFile::Outcome::TooManyLinks
                                            : WalkedFile::Outcome::LeadsOutside);
        walked.leadsTo = spot.leadsTo;
        walked.aside = spot.aside;
        walked.inPlace = spot.inPlace;
        return walked;
    }
    if (spot.error == ENOENT || spot.error == ENOTDIR)
        return ended(WalkedFile::Outcome::FolderMissing);
    if (!spot.ok())
        return ended(WalkedFile::Outcome::Failed, spot.error);
    WalkedFile walked;
    walked.folder = HeldFd(::fcntl(spot.fd(), F_DUPFD_CLOEXEC, 0));
    if (!walked.folder)
        return ended(WalkedFile::Outcome::Failed, errno);
    walked.name = spot.name;
    walked.outcome = WalkedFile::Outcome::Found;
    HeldFd entry(::openat(spot.fd(), spot.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry) {
        if (errno == ENOENT)
            return walked;
        return ended(WalkedFile::Outcome::Failed, errno);
    }
    struct stat info {};
    if (::fstat(entry.get(), &info) != 0)
        return ended(WalkedFile::Outcome::Failed, errno);
    if (S_ISLNK(info.st_mode))
        return std::nullopt;
    walked.exists = true;
    walked.mode = info.st_mode;
    walked.size = info.st_size;
    walked.device = info.st_dev;
    walked.inode = info.st_ino;
    walked.entry = std::move(entry);
    return walked;
}

// The walk from the program folder `root` to `path` (clean, absolute);
// nullopt when it is not named below the program folder.
std::optional<WalkedFile> walkNamed(const QString& root, const QString& path) {
    if (path == root || path == QFileInfo(root).canonicalFilePath())
        return programFolderHeld(root);
    for (int tries = 0; tries < kMostLinks; ++tries) {
        const walk::Spot spot = walk::spotOf(path, walk::Last::Followed);
        if (!spot.confined)
            return std::nullopt;
        if (std::optional<WalkedFile> walked = fileAt(spot))
            return walked;
    }
    return ended(WalkedFile::Outcome::TooManyLinks);
}

// The engine's file system over `base`, naming files below held folders.
struct HeldFolderVfs {
    sqlite3_vfs* base;
    sqlite3_vfs copiedFrom; // what `base` was when this was made
    sqlite3_vfs vfs;
    QByteArray name;
};

std::mutex& vfsLock() {
    static std::mutex lock;
    return lock;
}

// Kept for the program's life: a connection may use one until its end.
std::vector<std::unique_ptr<HeldFolderVfs>>& madeVfs() {
    static std::vector<std::unique_ptr<HeldFolderVfs>> made;
    return made;
}

// Folders held for databases the engine opens by a name of its own (one
// attached to another's connection by its path), for the program's life:
// the engine may name the files beside such a database by the folder until
// its very end, which this layer is not told. One per folder, however often
// it is walked to.
int heldForGood(HeldFd folder) {
    static std::mutex lock;
    static std::vector<std::tuple<dev_t, ino_t, int>> held;
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return -1;
    const std::lock_guard locked(lock);
    for (const auto& [device, inode, fd] : held) {
        if (device == info.st_dev && inode == info.st_ino)
            return fd;
    }
    held.emplace_back(info.st_dev, info.st_ino, folder.get());
    return folder.release();
}

bool copyOut(const QByteArray& name, int size, char* out) {
    if (name.size() + 1 > size)
        return false;
    std::memcpy(out, name.constData(), static_cast<size_t>(name.size()) + 1);
    return true;
}

// A name the layer made below a held folder stands as it is. Any other (a
// database attached by its path, an installed file read by its path) is
// walked to from the program folder as the layer's own opens are, and named
// below the folder found, so that the engine never resolves the name of a
// file in the program folder by its path; one a link on the way leads out
// of it is not opened. Names outside the program folder, and any without
// one set, resolve as the default file system resolves them.
int engineName(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    const QByteArray given(name);
    if (given.startsWith("/proc/self/fd/"))
        return copyOut(given, size, out) ? SQLITE_OK : SQLITE_CANTOPEN;
    const QString root = platform::files::programFolder();
    if (!root.isEmpty()) {
        WalkedFile walked = walkBelow(QFileInfo(QFile::decodeName(given)).absoluteFilePath());
        if (walked.outcome == WalkedFile::Outcome::Found && walked.folder) {
            const int folder = heldForGood(std::move(walked.folder));
            if (folder < 0 || !copyOut(namedBelow(folder, walked.name), size, out))
                return SQLITE_CANTOPEN;
            return SQLITE_OK;
        }
        if (walked.outcome != WalkedFile::Outcome::NotBelow)
            return SQLITE_CANTOPEN;
    }
    sqlite3_vfs* base = nullptr;
    {
        const std::lock_guard locked(vfsLock());
        for (const auto& m : madeVfs()) {
            if (&m->vfs == vfs)
                base = m->base;
        }
    }
    return base ? base->xFullPathname(base, name, size, out) : SQLITE_CANTOPEN;
}

bool sameVfs(const sqlite3_vfs& a, const sqlite3_vfs& b) {
    return a.xOpen == b.xOpen && a.szOsFile == b.szOsFile && a.pAppData == b.pAppData &&
           a.xDelete == b.xDelete && a.xAccess == b.xAccess;
}

} // namespace

bool heldFoldersNameable() {
    static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
    return nameable;
}

QByteArray namedBelow(int folder, const QByteArray& name) {
    return descriptorPath(folder) + '/' + name;
}

QByteArray WalkedFile::enginePath() const {
    return namedBelow(folder.get(), name);
}

bool WalkedFile::stillThere() const {
    struct stat info {};
    if (::fstatat(folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return !exists && errno == ENOENT;
    return exists && info.st_dev == device && info.st_ino == inode;
}

WalkedFile walkBelow(const QString& absolutePath) {
    const QString root = platform::files::programFolder();
    if (root.isEmpty())
        return ended(WalkedFile::Outcome::NotBelow);
    const QString path = QDir::cleanPath(absolutePath);
    if (std::optional<WalkedFile> walked = walkNamed(root, path))
        return std::move(*walked);
    // Named through a link above the file that leads in (the program folder
    // by another of its names): by where its folder leads, which the walk
    // then holds to the program folder.
    const QFileInfo info(path);
    const QString folder = info.absoluteDir().canonicalPath();
    if (!folder.isEmpty()) {
        const QString real = QDir::cleanPath(folder + u'/' + info.fileName());
        if (real != path) {
            if (std::optional<WalkedFile> walked = walkNamed(root, real))
                return std::move(*walked);
        }
    }
    return ended(WalkedFile::Outcome::NotBelow);
}

const char* heldFolderVfs() {
    const std::lock_guard locked(vfsLock());
    auto& made = madeVfs();
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base)
        return nullptr;
    for (const auto& m : made) {
        if (m->base == base && sameVfs(m->copiedFrom, *base))
            return m->name.constData();
    }
    auto shim = std::make_unique<HeldFolderVfs>();
    shim->base = base;
    shim->copiedFrom = *base;
    shim->name = QByteArrayLiteral("kavri-held-folder-") + QByteArray::number(made.size());
    shim->vfs = *base;
    shim->vfs.pNext = nullptr;
    shim->vfs.zName = shim->name.constData();
    shim->vfs.xFullPathname = &engineName;
    if (sqlite3_vfs_register(&shim->vfs, 0) != SQLITE_OK)
        return nullptr;
    made.push_back(std::move(shim));
    return made.back()->name.constData();
}

} // namespace platform::db::detail
