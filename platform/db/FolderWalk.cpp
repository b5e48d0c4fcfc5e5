#include "platform/db/FolderWalk.h"

#include "platform/files/Files.h"
#include "platform/files/Walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::db::detail {

// The engine's file system over `base`, naming files below held folders.
// The engine hands its callbacks a pointer to `vfs`, the first member, which
// is then a pointer to the whole.
struct HeldFolderVfs {
    sqlite3_vfs vfs;
    sqlite3_vfs* base;
    sqlite3_vfs copiedFrom; // what `base` was when this was made
    char name[64];
    // The engine keeps the file system it is given: gone from its list as
    // this goes (a module holding this layer unloaded), not left pointing
    // at freed memory.
    ~HeldFolderVfs() { sqlite3_vfs_unregister(&vfs); }
};
static_assert(std::is_standard_layout_v<HeldFolderVfs>);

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
    walked.entry =
        HeldFd(::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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
    walked.folder = heldOnce(HeldFd(::fcntl(spot.fd(), F_DUPFD_CLOEXEC, 0)));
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

std::mutex& vfsLock() {
    static std::mutex lock;
    return lock;
}

// The file systems this copy of the layer made, one for each default it
// was made over. Each goes once the table and every connection opened on it
// have let it go.
std::vector<HeldVfs>& madeVfs() {
    static std::vector<HeldVfs> made;
    return made;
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
            // The engine may name the files beside such a database by the
            // folder until its very end, which this layer is not told.
            keepForGood(walked.folder);
            return copyOut(walked.enginePath(), size, out) ? SQLITE_OK : SQLITE_CANTOPEN;
        }
        if (walked.outcome != WalkedFile::Outcome::NotBelow)
            return SQLITE_CANTOPEN;
    }
    sqlite3_vfs* base = reinterpret_cast<const HeldFolderVfs*>(vfs)->base;
    return base->xFullPathname(base, name, size, out);
}

bool sameVfs(const sqlite3_vfs& a, const sqlite3_vfs& b) {
    return a.xOpen == b.xOpen && a.szOsFile == b.szOsFile && a.pAppData == b.pAppData &&
           a.xDelete == b.xDelete && a.xAccess == b.xAccess;
}

using FolderKey = std::pair<dev_t, ino_t>;

// The table goes with the program, or with the module that holds this layer
// as it is unloaded (a leaked table would then be lost memory). Set as it
// goes: a folder let go after it (by an object destroyed later) is closed
// without it.
bool g_heldFoldersGone = false;

struct HeldFolders {
    std::mutex lock;
    std::map<FolderKey, std::weak_ptr<const HeldFd>> byFolder;
    std::vector<HeldFolder> forGood;
    std::vector<HeldVfs> vfsForGood;
    ~HeldFolders() { g_heldFoldersGone = true; }
};

HeldFolders& heldFolders() {
    static HeldFolders held;
    return held;
}

// Closes a held folder's descriptor as its last user lets it go.
struct LetGo {
    FolderKey key;
    void operator()(const HeldFd* folder) const {
        if (!g_heldFoldersGone) {
            HeldFolders& held = heldFolders();
            const std::lock_guard locked(held.lock);
            const auto it = held.byFolder.find(key);
            if (it != held.byFolder.end() && it->second.expired())
                held.byFolder.erase(it);
        }
        delete folder;
    }
};

template <typename Kept> void keptUntilTheEnd(std::vector<Kept> HeldFolders::*list, Kept kept) {
    if (!kept || g_heldFoldersGone)
        return;
    HeldFolders& held = heldFolders();
    const std::lock_guard locked(held.lock);
    std::vector<Kept>& into = held.*list;
    if (std::find(into.begin(), into.end(), kept) == into.end())
        into.push_back(std::move(kept));
}

} // namespace

HeldFolder heldOnce(HeldFd folder) {
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0 || g_heldFoldersGone)
        return {};
    const FolderKey key{info.st_dev, info.st_ino};
    HeldFolders& held = heldFolders();
    const std::lock_guard locked(held.lock);
    std::weak_ptr<const HeldFd>& slot = held.byFolder[key];
    if (HeldFolder already = slot.lock())
        return already;
    HeldFolder made(new HeldFd(std::move(folder)), LetGo{key});
    slot = made;
    return made;
}

void keepForGood(HeldFolder folder) {
    keptUntilTheEnd(&HeldFolders::forGood, std::move(folder));
}

void keepForGood(HeldVfs vfs) {
    keptUntilTheEnd(&HeldFolders::vfsForGood, std::move(vfs));
}

bool heldFoldersNameable() {
    static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
    return nameable;
}

QByteArray namedBelow(int folder, const QByteArray& name) {
    return descriptorPath(folder) + '/' + name;
}

QByteArray WalkedFile::enginePath() const {
    return namedBelow(folderFd(), name);
}

bool WalkedFile::stillThere() const {
    struct stat info {};
    if (::fstatat(folderFd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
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

HeldVfs heldFolderVfs() {
    const std::lock_guard locked(vfsLock());
    auto& made = madeVfs();
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base)
        return {};
    for (const auto& m : made) {
        if (m->base == base && sameVfs(m->copiedFrom, *base))
            return m;
    }
    auto shim = std::make_shared<HeldFolderVfs>();
    shim->base = base;
    shim->copiedFrom = *base;
    // Named for this copy of the layer too: a program and a module it loads
    // each hold one, and each must find its own by name.
    std::snprintf(shim->name, sizeof shim->name, "kavri-held-folder-%llx-%zu",
                  static_cast<unsigned long long>(reinterpret_cast<quintptr>(&made)), made.size());
    shim->vfs = *base;
    shim->vfs.pNext = nullptr;
    shim->vfs.zName = shim->name;
    shim->vfs.xFullPathname = &engineName;
    if (sqlite3_vfs_register(&shim->vfs, 0) != SQLITE_OK)
        return {};
    made.push_back(shim);
    return shim;
}

const char* vfsName(const HeldVfs& vfs) {
    return vfs ? vfs->name : nullptr;
}

} // namespace platform::db::detail
