#include "platform/db/FolderWalk.h"

#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <climits>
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

HeldFd& HeldFd::operator=(HeldFd&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

void HeldFd::reset() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

namespace {

// As the system counts links followed in one path.
constexpr int kMostLinks = 40;

QByteArray descriptorPath(int fd) {
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

// What a link or a descriptor's entry in /proc names; empty when it cannot
// be read.
QByteArray readLink(int at, const char* name) {
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(at, name, target.data(), target.size());
    if (length < 0 || length >= target.size())
        return QByteArray();
    target.truncate(length);
    return target;
}

// The names below `folder` that lead to `path` (both clean and absolute);
// nullopt when it is not below it. Empty for the folder itself.
std::optional<QStringList> namesBelow(const QString& folder, const QString& path) {
    if (folder.isEmpty())
        return std::nullopt;
    if (path == folder)
        return QStringList();
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!path.startsWith(prefix))
        return std::nullopt;
    return path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
}

class Walk {
public:
    explicit Walk(const QString& root) : m_root(QDir::cleanPath(root)) {}

    WalkedFile to(const QString& absolutePath) {
        WalkedFile walked;
        m_rootFd = HeldFd(::open(QFile::encodeName(m_root).constData(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!m_rootFd.valid())
            return failed(errno);
        const QString path = QDir::cleanPath(absolutePath);
        std::optional<QStringList> names = below(path);
        if (!names) {
            // Named through a link above the file that leads in (the
            // program folder by another of its names): by where its folder
            // leads, which the walk below then holds to the program folder.
            const QFileInfo info(path);
            const QString folder = info.absoluteDir().canonicalPath();
            if (!folder.isEmpty())
                names = below(QDir::cleanPath(folder + u'/' + info.fileName()));
        }
        if (!names) {
            walked.outcome = WalkedFile::Outcome::NotBelow;
            return walked;
        }
        return from(*names);
    }

private:
    std::optional<QStringList> below(const QString& path) {
        if (std::optional<QStringList> names = namesBelow(m_root, path))
            return names;
        return namesBelow(realRoot(), path);
    }

    // Where the program folder's descriptor is, its links resolved.
    const QString& realRoot() {
        if (!m_realRootRead) {
            m_realRootRead = true;
            m_realRoot = QFile::decodeName(readLink(AT_FDCWD, descriptorPath(m_rootFd.get())));
        }
        return m_realRoot;
    }

    static WalkedFile failed(int error) {
        WalkedFile walked;
        walked.outcome = WalkedFile::Outcome::Failed;
        walked.error = error;
        return walked;
    }

    WalkedFile from(QStringList names) {
        WalkedFile walked;
        int links = 0;
        // Each link that leads inside starts the walk again from the
        // program folder, with the names it leads to.
        while (true) {
            if (names.isEmpty()) {
                // The program folder itself: a folder, not a database.
                walked.outcome = WalkedFile::Outcome::Found;
                walked.exists = true;
                walked.mode = S_IFDIR;
                walked.entry = HeldFd(::fcntl(m_rootFd.get(), F_DUPFD_CLOEXEC, 0));
                if (!walked.entry.valid())
                    return failed(errno);
                return walked;
            }
            // The folders walked so far; the next name is looked up in the last.
            std::vector<HeldFd> held;
            held.emplace_back(::fcntl(m_rootFd.get(), F_DUPFD_CLOEXEC, 0));
            if (!held.back().valid())
                return failed(errno);
            std::optional<QStringList> linkedTo;
            for (qsizetype i = 0; i < names.size() && !linkedTo; ++i) {
                const bool last = i == names.size() - 1;
                const QByteArray name = QFile::encodeName(names[i]);
                HeldFd next(::openat(held.back().get(), name.constData(),
                                     O_PATH | O_NOFOLLOW | O_CLOEXEC));
                if (!next.valid()) {
                    const int error = errno;
                    if (error == ENOENT && last) {
                        walked.outcome = WalkedFile::Outcome::Found;
                        walked.folder = std::move(held.back());
                        walked.name = name;
                        return walked;
                    }
                    if (error == ENOENT || error == ENOTDIR) {
                        walked.outcome = WalkedFile::Outcome::FolderMissing;
                        return walked;
                    }
                    return failed(error);
                }
                struct stat info {};
                if (::fstat(next.get(), &info) != 0)
                    return failed(errno);
                if (S_ISLNK(info.st_mode)) {
                    if (++links > kMostLinks) {
                        walked.outcome = WalkedFile::Outcome::TooManyLinks;
                        return walked;
                    }
                    // Read from the link opened, not looked up again by name.
                    errno = 0;
                    const QString target = QFile::decodeName(readLink(next.get(), ""));
                    if (target.isEmpty())
                        return failed(errno ? errno : EINVAL);
                    // The folders held are no links: their names are where they are.
                    QString leadsTo = target.startsWith(u'/')
                                          ? target
                                          : m_root + u'/' + names.mid(0, i).join(u'/') + u'/' +
                                                target;
                    for (qsizetype j = i + 1; j < names.size(); ++j)
                        leadsTo += u'/' + names[j];
                    leadsTo = QDir::cleanPath(leadsTo);
                    linkedTo = below(leadsTo);
                    if (!linkedTo) {
                        walked.outcome = WalkedFile::Outcome::LeadsOutside;
                        walked.leadsTo = leadsTo;
                        return walked;
                    }
                    continue;
                }
                if (last) {
                    walked.outcome = WalkedFile::Outcome::Found;
                    walked.folder = std::move(held.back());
                    walked.name = name;
                    walked.exists = true;
                    walked.mode = info.st_mode;
                    walked.size = info.st_size;
                    walked.device = info.st_dev;
                    walked.inode = info.st_ino;
                    walked.entry = std::move(next);
                    return walked;
                }
                if (!S_ISDIR(info.st_mode)) {
                    walked.outcome = WalkedFile::Outcome::FolderMissing;
                    return walked;
                }
                held.push_back(std::move(next));
            }
            names = std::move(*linkedTo);
        }
    }

    QString m_root;
    HeldFd m_rootFd;
    bool m_realRootRead = false;
    QString m_realRoot;
};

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
        WalkedFile walked =
            walkBelow(root, QFileInfo(QFile::decodeName(given)).absoluteFilePath());
        if (walked.outcome == WalkedFile::Outcome::Found && walked.folder.valid()) {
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

WalkedFile walkBelow(const QString& root, const QString& absolutePath) {
    return Walk(root).to(absolutePath);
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
