#include "platform/files/Files.h"

#include "platform/files/Walk.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace platform::files {
namespace {

constexpr qint64 kCopyChunk = 64 * 1024;
// Spellings of a name looked up one by one at most, before its folder is
// listed instead.
constexpr std::size_t kMostSpellings = 4096;
// Descriptors a write batch keeps open for the files it will sync at its
// commit; older ones are synced and closed as newer ones come.
constexpr size_t kBatchOpenFiles = 128;

fs::path toFs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromFs(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

bool existsNoFollow(const QString& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(toFs(path), ec));
}

using walk::appendComponent;

// Every character by the one it folds to, for those that fold to another:
// with it, the characters a name's character matches without regard to case
// are known without trying all of them.
const std::vector<std::pair<char16_t, char16_t>>& foldedFrom() {
    static const std::vector<std::pair<char16_t, char16_t>> pairs = [] {
        std::vector<std::pair<char16_t, char16_t>> made;
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            const char32_t folded = QChar::toCaseFolded(c);
            if (folded != c)
                made.emplace_back(static_cast<char16_t>(folded), static_cast<char16_t>(c));
        }
        std::sort(made.begin(), made.end());
        return made;
    }();
    return pairs;
}

// The spellings of `name` that compare equal to it without regard to case,
// as the listing below compares names (each character one of those that
// fold as it does); nullopt when there are more than `most`, or when a
// character's fellows are not single characters of their own (a surrogate,
// or the replacement character that stands for any bytes that are no text).
std::optional<std::vector<QString>> spellingsOf(const QString& name, std::size_t most) {
    std::vector<QString> spellings{QString()};
    for (const QChar c : name) {
        if (c.isSurrogate() || c == QChar::ReplacementCharacter || c.isNull())
            return std::nullopt;
        const char16_t folded = static_cast<char16_t>(QChar::toCaseFolded(c.unicode()));
        std::vector<char16_t> alike{folded};
        const auto& pairs = foldedFrom();
        for (auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair{folded, char16_t{0}});
             it != pairs.end() && it->first == folded; ++it)
            alike.push_back(it->second);
        if (spellings.size() * alike.size() > most)
            return std::nullopt;
        std::vector<QString> longer;
        longer.reserve(spellings.size() * alike.size());
        for (const QString& start : spellings) {
            for (const char16_t next : alike)
                longer.push_back(start + QChar(next));
        }
        spellings = std::move(longer);
    }
    return spellings;
}

std::function<void(const QString&)>& listingWatch() {
    static std::function<void(const QString&)> watch;
    return watch;
}

// The entry of `folder` named `name` without regard to case; the smallest in
// code-point order when there are several, so repeated lookups agree.
std::optional<QString> findCaseless(const QString& folder, const QString& name) {
    const QString where = folder.isEmpty() ? QStringLiteral(".") : folder;
    // A folder of tens of thousands (a record's file among every record's)
    // takes a tenth of a second and more to list, where a short name's few
    // thousand spellings at most are looked up one by one in a fraction of
    // that. A look-up of a name not there costs about what listing twenty
    // entries does, and a folder's size in bytes grows with its entries, at
    // some tens of bytes a name, on the file systems here.
    struct stat info {};
    if (::stat(QFile::encodeName(where).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        const auto most =
            std::min<std::size_t>(kMostSpellings, static_cast<std::size_t>(info.st_size / 512));
        if (const std::optional<std::vector<QString>> spellings = spellingsOf(name, most)) {
            const int dir =
                ::open(QFile::encodeName(where).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0)
                return std::nullopt;
            std::optional<QString> best;
            struct stat entry {};
            for (const QString& spelling : *spellings) {
                if (::fstatat(dir, QFile::encodeName(spelling).constData(), &entry,
                              AT_SYMLINK_NOFOLLOW) == 0 &&
                    (!best || spelling < *best))
                    best = spelling;
            }
            ::close(dir);
            return best;
        }
    }
    if (listingWatch())
        listingWatch()(where);
    std::error_code ec;
    fs::directory_iterator it(toFs(where), ec);
    if (ec)
        return std::nullopt;
    std::optional<QString> best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const QString entry = fromFs(it->path().filename());
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && (!best || entry < *best))
            best = entry;
    }
    return best;
}

bool globMatch(QStringView name, QStringView pattern) {
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// One component of a stored path, cleaned the way Windows reads it; nullopt
// when it must be refused.
std::optional<QString> cleanComponent(const QString& raw) {
    for (const QChar c : raw) {
        if (c.unicode() < 0x20 || c == QLatin1Char(':'))
            return std::nullopt;
    }
    QString part = raw.trimmed();
    if (part == QLatin1String(".."))
        return std::nullopt;
    while (!part.isEmpty() && (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' '))))
        part.chop(1);
    return part;
}

QString parentOf(const QString& path) {
    return QFileInfo(path).path();
}

// The name of `path` in its folder as found: the folder resolved, the last
// name as spelled.
QString asSpelled(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    return appendComponent(resolve(parentOf(clean)), QFileInfo(clean).fileName());
}

std::function<void(const WriteFailure&)>& failureSink() {
    static std::function<void(const WriteFailure&)> sink;
    return sink;
}

std::function<int(const QString&)>& writeFault() {
    static std::function<int(const QString&)> fault;
    return fault;
}

std::function<int(const QString&)>& renameFault() {
    static std::function<int(const QString&)> fault;
    return fault;
}

// The error the renaming fault hook gives `path`; 0 when it lets it pass.
int injectedRenameFault(const QString& path) {
    return renameFault() ? renameFault()(path) : 0;
}

// Tells the sink, keeps errno for the caller's caller, and answers false.
bool failed(const QString& path, int error) {
    if (failureSink())
        failureSink()(WriteFailure{path, error});
    errno = error;
    return false;
}

// The program folder set, read by any thread that opens a database (a
// viewer reads a list's order apart from its window).
struct ProgramFolderSet {
    std::mutex lock;
    QString folder;
};
ProgramFolderSet& programFolderSet() {
    static ProgramFolderSet set;
    return set;
}

// `path` lies in `folder` (both with their links followed), component by component.
bool within(const fs::path& folder, const fs::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // the trailing empty component of "dir/"
        if (p == path.end() || *f != *p)
            return false;
    }
    return true;
}

// The same by spelling alone, as cleaned absolute paths.
bool namedWithin(const QString& folder, const QString& path) {
    return path == folder ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Where a refused link leads, as a message goes on after "through a link, ".
QString linkLeadsText(bool aside, bool inPlace) {
    if (inPlace)
        return QStringLiteral("which stands in the program folder in place of a folder");
    return aside ? QStringLiteral("out of the folder that link stands in")
                 : QStringLiteral("outside the program folder");
}

// Tells the sink that `path` was refused for the link the walk met.
bool refusedFor(const QString& path, const walk::Spot& spot) {
    if (failureSink())
        failureSink()(WriteFailure{path, ELOOP, spot.leadsTo, spot.aside, spot.inPlace, spot.loop});
    errno = ELOOP;
    return false;
}

// Where `path` is to be written, moved or removed: the folder holding its
// name, reached from the program folder. False when it cannot be reached
// (errno says why); a link on the way that leads where nothing may be
// written is told to the sink as a refusal.
bool spotToAct(const QString& path, walk::Spot& spot, walk::Last last = walk::Last::AsNamed) {
    spot = walk::spotOf(path, last);
    if (spot.ok())
        return true;
    if (spot.refused())
        return refusedFor(path, spot);
    errno = spot.error;
    return false;
}

// What stands at the spot's name, the name itself (a link as a link): false
// when nothing does or it cannot be looked at.
bool statAt(const walk::Spot& spot, struct stat& info) {
    return ::fstatat(spot.fd(), spot.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A regular file opened for reading without waiting on it: a FIFO or a
// device standing at the name would hold the reader for ever, and a link
// met at the name inside the program folder is not followed. -1, errno set
// (EINVAL for what is no regular file), when it cannot be.
int openRegularAt(const walk::Spot& spot) {
    // Looked at first, so that what is plainly no file is never opened at
    // all (a terminal or a FIFO has a say in who opens it); the descriptor
    // decides, whatever stands there by then.
    struct stat seen {};
    if (::fstatat(spot.fd(), spot.name.constData(), &seen,
                  spot.confined ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
        !S_ISREG(seen.st_mode)) {
        errno = S_ISDIR(seen.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int fd = walk::openAt(spot, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The path of an entry of an open folder, for a call that only takes paths:
// the system resolves it through the descriptor, never through the folder's
// name again.
fs::path throughDescriptor(const walk::Spot& spot) {
    return fs::path("/proc/self/fd") / std::to_string(spot.fd()) / spot.name.toStdString();
}

// All of it, or the error number of the write that failed.
int writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, static_cast<size_t>(size));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (put == 0)
            return EIO;
        data += put;
        size -= put;
    }
    return 0;
}

// The content of `source` to its end into `fd`: 0, the error number of a
// failed write, or -1 when reading the source failed.
int copyContent(QIODevice& source, int fd) {
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(buffer.data(), buffer.size());
        if (got < 0)
            return -1;
        if (got == 0)
            return source.atEnd() || !source.isSequential() ? 0 : -1;
        if (const int error = writeAll(fd, buffer.constData(), got))
            return error;
    }
}

// A whole-file write's temporary file is named after its target: the
// target's name, this, and a random number in base 36 (temporaryFileTarget
// reads the name back, so that a clean-up takes only what a write made).
constexpr char kTemporaryInfix[] = ".tmp";
constexpr int kTemporaryBase = 36;

QByteArray temporaryName(const QByteArray& target, quint32 random) {
    return target + kTemporaryInfix + QByteArray::number(random, kTemporaryBase);
}

// A new file beside the spot's name that nobody else can have opened: its
// name is made up, and O_EXCL refuses one that exists.
int openTemporary(const walk::Spot& spot, QByteArray& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(spot.name, QRandomGenerator::global()->generate());
        const int fd = ::openat(spot.fd(), temporary.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// rename(2) that refuses to replace, without a window between a check and the
// rename in which another program's file could be lost: 0, or the error number.
int renameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat info {};
    if (::fstatat(toFolder, to, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

int renameNoReplace(const walk::Spot& from, const walk::Spot& to) {
    return renameNoReplace(from.fd(), from.name.constData(), to.fd(), to.name.constData());
}

// Removes the entry `name` of `folder` with everything in it, never following
// a link: a link is removed as a link. 0, or the error number of the first
// step that failed (what could be removed is gone).
int removeAt(int folder, const char* name) {
    if (::unlinkat(folder, name, 0) == 0)
        return 0;
    if (errno != EISDIR && errno != EPERM)
        return errno;
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOTDIR || errno == ELOOP ? EPERM : errno;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (const int failed = removeAt(fd, entry->d_name); failed && !error)
            error = failed;
    }
    ::closedir(listing);
    if (error)
        return error;
    return ::unlinkat(folder, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        fs::remove_all(to, ec);
        return false;
    }
    return true;
}

QString uniqueTrashName(const QString& infoDir, const QString& name, QFile& info) {
    const QFileInfo fi(name);
    const QString stem = fi.completeBaseName();
    const QString suffix = fi.suffix();
    for (int n = 1;; ++n) {
        QString candidate = name;
        if (n > 1) {
            candidate = stem.isEmpty() ? name + QLatin1Char('.') + QString::number(n)
                                       : stem + QLatin1Char('.') + QString::number(n);
            if (!stem.isEmpty() && !suffix.isEmpty())
                candidate += QLatin1Char('.') + suffix;
        }
        // The .trashinfo file is created exclusively first: it reserves the
        // name against another program trashing a namesake at the same time.
        info.setFileName(infoDir + QLatin1Char('/') + candidate + QStringLiteral(".trashinfo"));
        if (info.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        if (!info.exists() || n > 10000)
            return {};
    }
}

// A file being written: where it goes and the temporary file beside it that
// takes the content until it is renamed into place, both in the folder
// walked to once.
struct Staged {
    QString meant; // as asked, resolved: what a failure names
    walk::Spot spot;
    QByteArray temporary;
    int fd = -1;
};

// The temporary file for `meant` with the content `fill` puts into the
// descriptor it is given (0, the error number of a failed write, or -1 when
// its source broke). False when a step failed, told to the sink, or when the
// source broke (not the disk's fault: nothing to tell about the folder);
// nothing is left then. `folder`, when given, is the spot's folder already
// walked to (a batch's).
bool stage(const QString& meant, const std::function<int(int fd)>& fill, Staged& staged,
           const walk::Spot* folder = nullptr) {
    walk::Spot spot;
    if (folder) {
        spot = *folder;
        spot.name = QFile::encodeName(QFileInfo(meant).fileName());
    } else if (!spotToAct(meant, spot)) {
        return spot.refused() ? false : failed(meant, spot.error);
    }
    // A link at the name is replaced and passes nothing of what it points
    // to on: neither its content nor its access.
    struct stat existing {};
    const bool replacing = statAt(spot, existing) && !S_ISLNK(existing.st_mode);
    if (replacing && S_ISDIR(existing.st_mode))
        return failed(meant, EISDIR);

    QByteArray temporary;
    const int fd = openTemporary(spot, temporary);
    if (fd < 0)
        return failed(meant, errno);
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlinkat(spot.fd(), temporary.constData(), 0);
        return error > 0 ? failed(meant, error) : false;
    };
    // The rewritten file keeps the access its owner gave the old one.
    if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return abandon(errno);
    if (const int filled = fill(fd))
        return abandon(filled);
    staged = Staged{meant, std::move(spot), std::move(temporary), fd};
    return true;
}

void unstage(Staged& staged) {
    if (staged.fd >= 0)
        ::close(staged.fd);
    staged.fd = -1;
    ::unlinkat(staged.spot.fd(), staged.temporary.constData(), 0);
}

// How far syncContent takes a file's content.
enum class Sync {
    File,       // content and every attribute, on the disk
    Data,       // content and what reading it back needs, on the disk
    WrittenOut, // content handed to the disk, whose cache a later flush empties
};

// Brings the content to the disk: 0, or the error number. A file system
// reports a full disk for data still in its cache only here; a file that
// is linked into place must be on the disk.
int syncContent(const Staged& staged, Sync how) {
    if (writeFault()) {
        if (const int error = writeFault()(staged.meant))
            return error;
    }
    if (how == Sync::WrittenOut) {
        if (::sync_file_range(staged.fd, 0, 0,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER) == 0)
            return 0;
        if (errno != EINVAL && errno != ESPIPE && errno != ENOSYS)
            return errno;
        how = Sync::Data; // a file system that cannot say: wait for it the long way
    }
    const int synced = how == Sync::Data ? ::fdatasync(staged.fd) : ::fsync(staged.fd);
    return synced != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
}

// One flush of the whole file system the open `folder` is on: what was
// written out and every rename, on the disk. 0, or the error number.
int flushFileSystem(int folder) {
    int error = 0;
    if (::syncfs(folder) != 0)
        error = errno;
    if (error == ENOSYS)
        error = ::fsync(folder) == 0 || errno == EINVAL ? 0 : errno;
    return error == EROFS ? 0 : error;
}

// Closes the temporary file and renames it into place: 0, or the error
// number (the temporary file is then gone).
int place(Staged& staged) {
    const int closed = staged.fd >= 0 ? ::close(staged.fd) : 0;
    staged.fd = -1;
    const int folder = staged.spot.fd();
    if (closed != 0 || ::renameat(folder, staged.temporary.constData(), folder,
                                  staged.spot.name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder, staged.temporary.constData(), 0);
        return error;
    }
    return 0;
}

} // namespace

std::optional<QString> joinStored(const QString& base, const QString& stored) {
    QStringList parts;
    QString separated = stored;
    separated.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (const QString& raw : separated.split(QLatin1Char('\\'))) {
        const std::optional<QString> part = cleanComponent(raw);
        if (!part)
            return std::nullopt;
        if (!part->isEmpty())
            parts += *part;
    }
    if (parts.isEmpty())
        return base;
    return appendComponent(base, parts.join(QLatin1Char('/')));
}

QString resolve(const QString& path) {
    if (path.isEmpty())
        return path;
    const QString clean = QDir::cleanPath(path);
    // A path that exists as spelled has every component as spelled, and an
    // exact match wins: one look-up instead of one per component.
    if (existsNoFollow(clean))
        return clean;
    QString current = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    bool onDisk = true;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString exact = appendComponent(current, part);
        if (!onDisk || part == QLatin1String(".") || part == QLatin1String("..") ||
            existsNoFollow(exact)) {
            current = exact;
            continue;
        }
        if (const std::optional<QString> found = findCaseless(current, part)) {
            current = appendComponent(current, *found);
        } else {
            onDisk = false;
            current = exact;
        }
    }
    return current.isEmpty() ? clean : current;
}

std::optional<QString> locate(const QString& base, const QString& stored) {
    const std::optional<QString> joined = joinStored(base, stored);
    if (!joined)
        return std::nullopt;
    return resolve(*joined);
}

bool matchesWildcard(const QString& name, const QString& pattern) {
    const QString n = name.toCaseFolded();
    const QString p = pattern.toCaseFolded();
    if (globMatch(n, p))
        return true;
    return p.endsWith(QLatin1String(".*")) && globMatch(n, QStringView(p).chopped(2));
}

std::optional<QStringList> listFiles(const QString& folder, const QString& pattern) {
    std::error_code ec;
    fs::directory_iterator it(toFs(resolve(folder)), ec);
    if (ec)
        return std::nullopt;
    QStringList names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc))
            continue;
        const QString name = fromFs(it->path().filename());
        if (matchesWildcard(name, pattern))
            names += name;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

Kind kindOf(const QString& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(toFs(resolve(path)), ec);
    if (!fs::exists(st))
        return Kind::Missing;
    return fs::is_directory(st) ? Kind::Folder : Kind::File;
}

std::optional<qint64> fileSize(const QString& path) {
    std::error_code ec;
    const fs::path p = toFs(resolve(path));
    if (!fs::is_regular_file(fs::status(p, ec)))
        return std::nullopt;
    const auto size = fs::file_size(p, ec);
    if (ec)
        return std::nullopt;
    return static_cast<qint64>(size);
}

namespace {

// The regular file `found` (its name as on the disk) opened for reading,
// reached as a write reaches its folder: never through a link out of the
// program folder (ELOOP), never a FIFO or a device that would hold the
// reader. -1, errno set, when it cannot be.
int openRegular(const QString& found) {
    const walk::Spot spot = walk::spotOf(found, walk::Last::Followed);
    if (!spot.ok()) {
        errno = spot.error;
        return -1;
    }
    return openRegularAt(spot);
}

std::optional<QByteArray> readFound(const QString& found) {
    QFile file;
    const int fd = openRegular(found);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

} // namespace

std::optional<QByteArray> readFile(const QString& path) {
    return readFound(resolve(path));
}

QString unreadableReason(const QString& path) {
    const QString resolved = resolve(path);
    switch (kindOf(resolved)) {
    case Kind::Missing:
        return QStringLiteral("no such file");
    case Kind::Folder:
        return QStringLiteral("a folder, not a file");
    case Kind::File:
        break;
    }
    const walk::Spot spot = walk::spotOf(resolved, walk::Last::Followed);
    if (spot.refused())
        return linkRefusal(QStringLiteral("it"), spot.leadsTo, spot.aside, spot.inPlace, spot.loop);
    const int fd = spot.ok() ? openRegularAt(spot) : (errno = spot.error, -1);
    if (fd < 0)
        return errno == EINVAL ? QStringLiteral("not a regular file")
                               : QString::fromLocal8Bit(std::strerror(errno)).toLower();
    ::close(fd);
    return {};
}

namespace {

// `meant` is the file found (resolved, or its own name as spelled);
// `modified`, when given, is the time the written file is stamped with;
// `folder`, when given, the folder already walked to.
bool writeWhole(const QString& meant, QIODevice& source, Durability durability,
                const timespec* modified = nullptr, const walk::Spot* folder = nullptr) {
    Staged staged;
    if (!stage(
            meant, [&source](int fd) { return copyContent(source, fd); }, staged, folder))
        return false;
    if (modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ::futimens(staged.fd, times);
    }
    const int error = durability == Durability::Now ? syncContent(staged, Sync::File)
                      : writeFault()                ? writeFault()(meant)
                                                    : 0;
    if (error) {
        unstage(staged);
        return failed(meant, error);
    }
    if (const int error = place(staged))
        return failed(meant, error);
    return true;
}

} // namespace

bool writeFile(const QString& path, const QByteArray& data) {
    return writeFile(path, data, Durability::Now);
}

std::optional<QString> temporaryFileTarget(const QString& name) {
    const QLatin1String infix(kTemporaryInfix);
    const qsizetype at = name.lastIndexOf(infix);
    if (at <= 0)
        return std::nullopt;
    bool ok = false;
    const qulonglong random = name.mid(at + infix.size()).toULongLong(&ok, kTemporaryBase);
    // Only the number as the write spells it: lower case, no leading zero,
    // no sign, within 32 bits.
    if (!ok || random > std::numeric_limits<quint32>::max() ||
        temporaryName(QByteArray(), quint32(random)) != name.mid(at).toLatin1())
        return std::nullopt;
    return name.left(at);
}

namespace {

bool writeFound(const QString& meant, const QByteArray& data, Durability durability) {
    QBuffer buffer;
    buffer.setData(data);
    return buffer.open(QIODevice::ReadOnly) && writeWhole(meant, buffer, durability);
}

} // namespace

bool writeFile(const QString& path, const QByteArray& data, Durability durability) {
    return writeFound(resolve(path), data, durability);
}

bool writeFile(const QString& path, QIODevice& source) {
    return writeWhole(resolve(path), source, Durability::Now);
}

// A pending file whose content was synced early, to keep the descriptors
// the batch holds open few, carries the outcome to the commit.
struct WriteBatch::Pending : Staged {
    bool synced = false;
    int syncError = 0;
};

// A folder's names by their case-folded form, each with the spelling a
// caseless look-up picks (the smallest in code-point order).
struct WriteBatch::Listing {
    QString folder;
    bool listed = false;
    QHash<QString, QString> names;
    // The folder as walked to for the batch's first file in it: every file
    // of the batch there is written and renamed in that very folder.
    walk::Spot walked;

    void add(const QString& name) {
        QString& known = names[name.toCaseFolded()];
        if (known.isEmpty() || name < known)
            known = name;
    }
};

WriteBatch::WriteBatch() = default;

WriteBatch::~WriteBatch() {
    discardFrom(0);
}

int WriteBatch::size() const {
    return int(m_pending.size());
}

void WriteBatch::discardFrom(int count) {
    while (int(m_pending.size()) > std::max(count, 0)) {
        unstage(m_pending.back());
        m_pending.pop_back();
    }
}

WriteBatch::Listing& WriteBatch::listingOf(const QString& folder) {
    auto listing = std::find_if(m_listings.begin(), m_listings.end(),
                                [&folder](const Listing& l) { return l.folder == folder; });
    if (listing == m_listings.end())
        listing = m_listings.insert(m_listings.end(), Listing{folder, false, {}, {}});
    return *listing;
}

QString WriteBatch::resolveWithListing(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (existsNoFollow(clean))
        return clean;
    const QString folder = resolve(parentOf(clean));
    const QString name = QFileInfo(clean).fileName();
    Listing& listing = listingOf(folder);
    if (!listing.listed) {
        listing.listed = true;
        std::error_code ec;
        fs::directory_iterator it(toFs(folder), ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            listing.add(fromFs(it->path().filename()));
    }
    const auto found = listing.names.constFind(name.toCaseFolded());
    if (found != listing.names.cend())
        return appendComponent(folder, *found);
    // Later names of this batch in another spelling take this one's.
    listing.add(name);
    return appendComponent(folder, name);
}

bool WriteBatch::write(const QString& path, const QByteArray& data) {
    const QString meant = resolveWithListing(path);
    Listing& listing = listingOf(parentOf(meant));
    if (!listing.walked.ok() || !listing.walked.folder) {
        if (!spotToAct(meant, listing.walked)) {
            const walk::Spot missed = std::exchange(listing.walked, walk::Spot{});
            return missed.refused() ? false : failed(meant, missed.error);
        }
    }
    Pending pending;
    const auto fill = [&data](int fd) { return writeAll(fd, data.constData(), data.size()); };
    if (!stage(meant, fill, pending, &listing.walked))
        return false;
    m_pending.push_back(std::move(pending));
    if (m_pending.size() > kBatchOpenFiles) {
        Pending& oldest = m_pending[m_pending.size() - kBatchOpenFiles - 1];
        oldest.syncError = syncContent(oldest, Sync::Data);
        if (::close(oldest.fd) != 0 && oldest.syncError == 0)
            oldest.syncError = errno;
        oldest.fd = -1;
        oldest.synced = true;
    }
    return true;
}

bool WriteBatch::commit() {
    // Each content is written out and waited for, which tells that file's
    // failure, without emptying the disk's cache per file; one flush of the
    // file system at the end makes the contents, the files' sizes and the
    // renames durable at once. All writes start first, so the waits overlap.
    for (const Pending& p : m_pending) {
        if (!p.synced)
            ::sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    for (const Pending& p : m_pending) {
        if (const int error = p.synced ? p.syncError : syncContent(p, Sync::WrittenOut)) {
            const QString meant = p.meant;
            discardFrom(0);
            return failed(meant, error);
        }
    }
    // Each folder once, by the file that first went there.
    std::vector<std::pair<walk::Folder, QString>> folders;
    QString failedPath;
    int error = 0;
    for (Pending& p : m_pending) {
        if (error) {
            unstage(p);
            continue;
        }
        if ((error = place(p)) != 0) {
            failedPath = p.meant;
            continue;
        }
        if (std::none_of(folders.begin(), folders.end(),
                         [&p](const auto& f) { return f.first == p.spot.folder; }))
            folders.emplace_back(p.spot.folder, parentOf(p.meant));
    }
    m_pending.clear();
    // The next files may meet names others made meanwhile.
    m_listings.clear();
    for (const auto& [folder, path] : folders) {
        const int flushError = flushFileSystem(folder->get());
        if (flushError && !error) {
            error = flushError;
            failedPath = path;
        }
    }
    return error ? failed(failedPath, error) : true;
}

bool copyFile(const QString& from, const QString& to) {
    const QString source = resolve(from);
    if (kindOf(source) != Kind::File)
        return false;
    const int fd = openRegular(source);
    QFile in;
    if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    struct stat info {};
    const bool stamped = ::fstat(fd, &info) == 0;
    return writeWhole(resolve(to), in, Durability::Now, stamped ? &info.st_mtim : nullptr);
}

namespace {

// Removes the file `target` (its name as on the disk): see removeFile.
bool removeFound(const QString& target) {
    walk::Spot spot;
    if (!spotToAct(target, spot))
        return false;
    if (const int error = injectedRenameFault(target)) {
        errno = error;
        return false;
    }
    struct stat info {};
    if (!statAt(spot, info) || S_ISDIR(info.st_mode))
        return false;
    return ::unlinkat(spot.fd(), spot.name.constData(), 0) == 0;
}

// moveFile to `to`, found as `target`.
bool moveTo(const QString& from, const QString& to, const QString& target, bool replace) {
    const QString source = resolve(from);
    walk::Spot src;
    walk::Spot dst;
    struct stat moved {};
    if (!spotToAct(source, src) || !statAt(src, moved) || !spotToAct(target, dst))
        return false;
    if (const int error = injectedRenameFault(source)) {
        errno = error;
        return false;
    }
    struct stat there {};
    const bool targetThere = statAt(dst, there);
    if (targetThere && there.st_dev == moved.st_dev && there.st_ino == moved.st_ino) {
        // Another spelling of the source itself: the caller is changing case.
        const QString respelled = asSpelled(to);
        if (respelled == source)
            return true;
        dst.name = QFile::encodeName(QFileInfo(respelled).fileName());
        return ::renameat(src.fd(), src.name.constData(), dst.fd(), dst.name.constData()) == 0;
    }
    int error = 0;
    if (replace) {
        if (targetThere && S_ISDIR(there.st_mode))
            return false;
        error = ::renameat(src.fd(), src.name.constData(), dst.fd(), dst.name.constData()) == 0
                    ? 0
                    : errno;
    } else {
        error = renameNoReplace(src, dst);
    }
    if (error == 0)
        return true;
    if (error != EXDEV || !S_ISREG(moved.st_mode) || (!replace && targetThere))
        return false;
    // Another file system: a copy, complete before the original goes.
    const int fd = openRegularAt(src);
    QFile in;
    if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    return writeWhole(target, in, Durability::Now, &moved.st_mtim, &dst) &&
           ::unlinkat(src.fd(), src.name.constData(), 0) == 0;
}

} // namespace

bool moveFile(const QString& from, const QString& to, bool replace) {
    return moveTo(from, to, resolve(to), replace);
}

bool moveToOwnName(const QString& from, const QString& to) {
    return moveTo(from, to, asSpelled(to), false);
}

bool takenAsSpelled(const QString& path) {
    const walk::Spot spot = walk::spotOf(asSpelled(path), walk::Last::AsNamed);
    struct stat info {};
    return spot.ok() && statAt(spot, info);
}

std::optional<QByteArray> readOwnFile(const QString& path) {
    return readFound(asSpelled(path));
}

bool writeOwnFile(const QString& path, const QByteArray& data, Durability durability) {
    return writeFound(asSpelled(path), data, durability);
}

bool removeOwnFile(const QString& path) {
    return removeFound(asSpelled(path));
}

bool probeWrite(const QString& path, const QByteArray& data) {
    const QString meant = asSpelled(path);
    Staged staged;
    const auto fill = [&data](int fd) { return writeAll(fd, data.constData(), data.size()); };
    if (!stage(meant, fill, staged))
        return false;
    // The file made above is removed by its name only while that name still
    // holds it: made exclusively under a name nobody else chose, it is the
    // probe's own, and whatever may stand there instead is not.
    struct stat made {};
    const bool known = ::fstat(staged.fd, &made) == 0;
    const int error = syncContent(staged, Sync::Data);
    ::close(staged.fd);
    struct stat there {};
    if (known &&
        ::fstatat(staged.spot.fd(), staged.temporary.constData(), &there, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        there.st_dev == made.st_dev && there.st_ino == made.st_ino)
        ::unlinkat(staged.spot.fd(), staged.temporary.constData(), 0);
    return error ? failed(meant, error) : true;
}

bool swapEntries(const QString& a, const QString& b) {
    walk::Spot first;
    walk::Spot second;
    if (!spotToAct(resolve(a), first) || !spotToAct(resolve(b), second))
        return false;
    struct stat info {};
    if (!statAt(first, info) || !statAt(second, info))
        return false;
    if (::renameat2(first.fd(), first.name.constData(), second.fd(), second.name.constData(),
                    RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot exchange: park the first, move the second
    // over, put the parked one in its place; each failure undoes the steps
    // before it.
    walk::Spot parked = first;
    parked.name += ".swap" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const auto back = [](const walk::Spot& from, const walk::Spot& to) {
        ::renameat(from.fd(), from.name.constData(), to.fd(), to.name.constData());
    };
    if (renameNoReplace(first, parked) != 0)
        return false;
    if (renameNoReplace(second, first) != 0) {
        back(parked, first);
        return false;
    }
    if (renameNoReplace(parked, second) != 0) {
        back(first, second);
        back(parked, first);
        return false;
    }
    return true;
}

bool isInside(const QString& folder, const QString& path) {
    std::error_code ec;
    if (!fs::is_directory(toFs(folder), ec))
        return false;
    const std::optional<fs::path> root = walk::followLinks(toFs(folder));
    const std::optional<fs::path> where =
        walk::followLinks(toFs(QFileInfo(path).absoluteFilePath()));
    return root && where && within(*root, *where);
}

bool leadsRoundInALoop(const QString& path) {
    return !walk::followLinks(toFs(QFileInfo(path).absoluteFilePath())).has_value();
}

ScopedProgramFolder::ScopedProgramFolder(const QString& folder) {
    const QString absolute =
        folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    ProgramFolderSet& set = programFolderSet();
    const std::lock_guard<std::mutex> locked(set.lock);
    m_previous = std::exchange(set.folder, absolute);
}

ScopedProgramFolder::~ScopedProgramFolder() {
    ProgramFolderSet& set = programFolderSet();
    const std::lock_guard<std::mutex> locked(set.lock);
    set.folder = std::move(m_previous);
}

QString programFolder() {
    ProgramFolderSet& set = programFolderSet();
    const std::lock_guard<std::mutex> locked(set.lock);
    return set.folder;
}

Placement placeOf(const QString& path) {
    const QString root = programFolder();
    if (root.isEmpty())
        return {};
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const walk::Spot spot = walk::spotOf(absolute, walk::Last::Followed);
    Placement placement;
    if (spot.refused()) {
        placement.place = Place::LeadsOutside;
        placement.leadsTo = spot.leadsTo;
        placement.aside = spot.aside;
        placement.inPlace = spot.inPlace;
        placement.loop = spot.loop;
        return placement;
    }
    const std::optional<fs::path> leadsTo = walk::followLinks(toFs(absolute));
    placement.leadsTo = leadsTo ? fromFs(*leadsTo) : absolute;
    if (spot.confined || namedWithin(root, absolute)) {
        placement.place = Place::Inside;
        return placement;
    }
    // Named elsewhere: inside only where it leads there.
    const std::optional<fs::path> rootLeadsTo = walk::followLinks(toFs(root));
    placement.place =
        rootLeadsTo && leadsTo && within(*rootLeadsTo, *leadsTo) ? Place::Inside : Place::Elsewhere;
    return placement;
}

QString linkRefusal(const QString& subject, const QString& leadsTo, bool aside, bool inPlace,
                    bool loop, const QString& programFolder) {
    if (loop)
        return QStringLiteral("its links lead round in a loop");
    QString outOf = linkLeadsText(aside, inPlace);
    if (!aside && !inPlace && !programFolder.isEmpty())
        outOf += u' ' + QDir::toNativeSeparators(programFolder);
    return QStringLiteral("%1 leads to %2 through a link, %3")
        .arg(subject, QDir::toNativeSeparators(leadsTo), outOf);
}

bool refusedForLink(const QString& path) {
    if (programFolder().isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const walk::Spot spot = walk::spotOf(absolute, walk::Last::AsNamed);
    return spot.refused() && !refusedFor(absolute, spot);
}

bool removeFile(const QString& path) {
    return removeFound(resolve(path));
}

QString trashFolder() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Trash");
}

namespace {

// moveToTrash of `found` (its name as on the disk); with `fileOnly`, only a
// regular file standing there.
bool trashFound(const QString& found, bool fileOnly, QString* reason) {
    const QString source = QFileInfo(found).absoluteFilePath();
    auto refused = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    auto systemError = [](int error) {
        return QString::fromLocal8Bit(std::strerror(error)).toLower();
    };
    const walk::Spot spot = walk::spotOf(source, walk::Last::AsNamed);
    if (spot.refused())
        return refused(linkRefusal(QStringLiteral("its folder"), parentOf(spot.leadsTo), spot.aside,
                                   spot.inPlace, spot.loop));
    struct stat there {};
    if (!spot.ok() || !statAt(spot, there))
        return refused(QStringLiteral("no such file or folder"));
    if (fileOnly && !S_ISREG(there.st_mode))
        return refused(S_ISLNK(there.st_mode)   ? QStringLiteral("a link, not a file")
                       : S_ISDIR(there.st_mode) ? QStringLiteral("a folder, not a file")
                                                : QStringLiteral("not a regular file"));
    if (QDir(source) == QDir::root())
        return refused(QStringLiteral("the root folder is never trashed"));
    const QString trash = trashFolder();
    const QString filesDir = trash + QStringLiteral("/files");
    const QString infoDir = trash + QStringLiteral("/info");
    const bool newTrash = !QFileInfo::exists(trash);
    if (!QDir().mkpath(filesDir) || !QDir().mkpath(infoDir))
        return refused(
            QStringLiteral("the trash %1 cannot be made").arg(QDir::toNativeSeparators(trash)));
    // What is trashed is nobody else's business.
    if (newTrash)
        QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner);

    QFile info;
    const QString name = uniqueTrashName(infoDir, QFileInfo(source).fileName(), info);
    if (name.isEmpty())
        return refused(QStringLiteral("the trash %1 cannot be written: %2")
                           .arg(QDir::toNativeSeparators(trash), info.errorString()));
    const QByteArray text =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(source, "/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toUtf8() +
        "\n";
    const bool infoWritten = info.write(text) == text.size() && info.flush();
    const QString infoError = info.errorString();
    info.close();
    if (!infoWritten) {
        info.remove();
        return refused(QStringLiteral("the trash %1 cannot be written: %2")
                           .arg(QDir::toNativeSeparators(trash), infoError));
    }

    const fs::path dst = toFs(filesDir + QLatin1Char('/') + name);
    const int error = renameNoReplace(spot.fd(), spot.name.constData(), AT_FDCWD, dst.c_str());
    if (error == 0)
        return true;
    // Another file system: copy, and remove the original only once the copy
    // is complete.
    if (error != EXDEV) {
        info.remove();
        return refused(QStringLiteral("it cannot be moved to the trash %1: %2")
                           .arg(QDir::toNativeSeparators(trash), systemError(error)));
    }
    if (!copyTree(throughDescriptor(spot), dst)) {
        info.remove();
        return refused(QStringLiteral("it cannot be copied to the trash %1 on another disk")
                           .arg(QDir::toNativeSeparators(trash)));
    }
    // When part of the original cannot be removed, the complete copy and its
    // info file stay in the trash: nothing is lost, but the move did not happen.
    if (const int removeError = removeAt(spot.fd(), spot.name.constData()))
        return refused(QStringLiteral("copied to the trash, but the original cannot be removed: %1")
                           .arg(systemError(removeError)));
    return true;
}

} // namespace

bool moveToTrash(const QString& path, QString* reason) {
    return trashFound(resolve(path), false, reason);
}

bool moveOwnFileToTrash(const QString& path, QString* reason) {
    return trashFound(asSpelled(path), true, reason);
}

bool removeTree(const QString& path) {
    walk::Spot spot;
    struct stat info {};
    if (!spotToAct(resolve(path), spot) || !statAt(spot, info))
        return false;
    return removeAt(spot.fd(), spot.name.constData()) == 0;
}

bool WriteFailure::diskFull() const {
    return error == ENOSPC || error == EDQUOT;
}

QString WriteFailure::folder() const {
    return parentOf(path);
}

QString WriteFailure::reason() const {
    if (refused())
        return linkRefusal(QStringLiteral("it"), leadsTo, aside, inPlace, loop) +
               QStringLiteral("; nothing is written there");
    if (diskFull())
        return QStringLiteral("disk full");
    return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

ScopedWriteFailureSink::ScopedWriteFailureSink(std::function<void(const WriteFailure&)> sink)
    : m_previous(std::move(failureSink())) {
    failureSink() = std::move(sink);
}

ScopedWriteFailureSink::~ScopedWriteFailureSink() {
    failureSink() = std::move(m_previous);
}

std::function<void(const WriteFailure&)> currentWriteFailureSink() {
    return failureSink();
}

ScopedWriteFault::ScopedWriteFault(std::function<int(const QString&)> fault)
    : m_previous(std::move(writeFault())) {
    writeFault() = std::move(fault);
}

ScopedWriteFault::~ScopedWriteFault() {
    writeFault() = std::move(m_previous);
}

int injectedWriteFault(const QString& path) {
    return writeFault() ? writeFault()(path) : 0;
}

ScopedRenameFault::ScopedRenameFault(std::function<int(const QString& path)> fault)
    : m_previous(std::move(renameFault())) {
    renameFault() = std::move(fault);
}

ScopedRenameFault::~ScopedRenameFault() {
    renameFault() = std::move(m_previous);
}

ScopedListingWatch::ScopedListingWatch(std::function<void(const QString&)> listed)
    : m_previous(std::move(listingWatch())) {
    listingWatch() = std::move(listed);
}

ScopedListingWatch::~ScopedListingWatch() {
    listingWatch() = std::move(m_previous);
}

MakeFolderResult makeFolder(const QString& path) {
    const QString target = resolve(path);
    walk::Spot spot;
    if (!spotToAct(target, spot))
        return MakeFolderResult::Failed;
    // What stands at the name: a link there counts by where it leads, and
    // one leading where nothing may be made is refused, since whatever is
    // put in the folder would land there.
    const auto there = [&]() -> std::optional<MakeFolderResult> {
        struct stat info {};
        if (!statAt(spot, info))
            return std::nullopt;
        if (S_ISLNK(info.st_mode)) {
            const walk::Spot followed = walk::spotOf(target, walk::Last::Followed);
            if (followed.refused()) {
                refusedFor(target, followed);
                return MakeFolderResult::Failed;
            }
            if (!followed.ok() || ::fstatat(followed.fd(), followed.name.constData(), &info,
                                            AT_SYMLINK_NOFOLLOW) != 0)
                return MakeFolderResult::Failed;
        }
        return S_ISDIR(info.st_mode) ? MakeFolderResult::FolderExists
                                     : MakeFolderResult::FileExists;
    };
    if (const std::optional<MakeFolderResult> found = there())
        return *found;
    if (::mkdirat(spot.fd(), spot.name.constData(), 0777) == 0)
        return MakeFolderResult::Created;
    // Someone else may have made it in between.
    return there().value_or(MakeFolderResult::Failed);
}

} // namespace platform::files
