#include "platform/files/Files.h"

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
#include <fcntl.h>
#include <filesystem>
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

QString appendComponent(const QString& parent, const QString& name) {
    if (parent.isEmpty())
        return name;
    if (parent.endsWith(QLatin1Char('/')))
        return parent + name;
    return parent + QLatin1Char('/') + name;
}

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

// Where `start` leads with every link on the way followed, also the last
// one and one that points nowhere yet (whose target a write would make):
// what canonical() gives for a path that exists, and for one that does not
// yet. ".." goes up from where the link led, as the system takes it.
// nullopt for a loop of links or a link that cannot be read.
std::optional<fs::path> followLinks(const fs::path& start) {
    constexpr int kMaxLinks = 40;
    std::error_code ec;
    const fs::path absolute = fs::absolute(start, ec);
    if (ec)
        return std::nullopt;
    // The components still to walk, the next one last.
    std::vector<fs::path> rest;
    const auto pushComponents = [&rest](const fs::path& path) {
        std::vector<fs::path> parts;
        for (const fs::path& part : path.relative_path())
            parts.push_back(part);
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    pushComponents(absolute);
    fs::path done = absolute.root_path();
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = std::move(rest.back());
        rest.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            done = done.parent_path();
            continue;
        }
        fs::path next = done / part;
        if (!fs::is_symlink(fs::symlink_status(next, ec))) {
            done = std::move(next);
            continue;
        }
        if (++links > kMaxLinks)
            return std::nullopt;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec)
            return std::nullopt;
        if (target.is_absolute())
            done = target.root_path();
        pushComponents(target);
    }
    return done;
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

// False, told to the sink as a refusal, when the folder `path` lies in
// leads out of the program folder through a link: nothing is written,
// moved or removed there.
bool folderStaysInside(const QString& path) {
    const QFileInfo info(path);
    const Placement where = placeOf(info.absolutePath());
    if (where.place != Place::LeadsOutside)
        return true;
    if (failureSink())
        failureSink()(WriteFailure{path, ELOOP, appendComponent(where.leadsTo, info.fileName())});
    errno = ELOOP;
    return false;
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

// A new file beside `target` that nobody else can have opened: its name is
// made up, and O_EXCL refuses one that exists.
int openTemporary(const fs::path& target, fs::path& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary +=
            ".tmp" + QString::number(QRandomGenerator::global()->generate(), 36).toStdString();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// rename(2) that refuses to replace, without a window between a check and the
// rename in which another program's file could be lost.
bool renameNoReplace(const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        ec.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    // File systems without RENAME_NOREPLACE: check, then rename.
    if (fs::exists(fs::symlink_status(to, ec))) {
        ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    fs::rename(from, to, ec);
    return !ec;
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
// takes the content until it is renamed into place.
struct Staged {
    QString meant; // as asked, resolved: what a failure names
    fs::path target;
    fs::path temporary;
    int fd = -1;
};

// The temporary file for `meant` with the content `fill` puts into the
// descriptor it is given (0, the error number of a failed write, or -1 when
// its source broke). False when a step failed, told to the sink, or when the
// source broke (not the disk's fault: nothing to tell about the folder);
// nothing is left then.
bool stage(const QString& meant, const std::function<int(int fd)>& fill, Staged& staged) {
    if (!folderStaysInside(meant))
        return false;
    fs::path target = toFs(meant);
    std::error_code ec;
    // A link at the name is replaced and passes nothing of what it points
    // to on: neither its content nor its access.
    const fs::file_status status = fs::symlink_status(target, ec);
    struct stat existing {};
    const bool replacing =
        fs::exists(status) && !fs::is_symlink(status) && ::lstat(target.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode))
        return failed(meant, EISDIR);

    fs::path temporary;
    const int fd = openTemporary(target, temporary);
    if (fd < 0)
        return failed(meant, errno);
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return error > 0 ? failed(meant, error) : false;
    };
    // The rewritten file keeps the access its owner gave the old one.
    if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return abandon(errno);
    if (const int filled = fill(fd))
        return abandon(filled);
    staged = Staged{meant, std::move(target), std::move(temporary), fd};
    return true;
}

void unstage(Staged& staged) {
    if (staged.fd >= 0)
        ::close(staged.fd);
    staged.fd = -1;
    ::unlink(staged.temporary.c_str());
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

// One flush of the whole file system `folder` is on: what was written out
// and every rename, on the disk. 0, or the error number.
int flushFileSystem(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::syncfs(fd) != 0)
        error = errno;
    if (error == ENOSYS)
        error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error == EROFS ? 0 : error;
}

// Closes the temporary file and renames it into place: 0, or the error
// number (the temporary file is then gone).
int place(Staged& staged) {
    const int closed = staged.fd >= 0 ? ::close(staged.fd) : 0;
    staged.fd = -1;
    if (closed != 0 || ::rename(staged.temporary.c_str(), staged.target.c_str()) != 0) {
        const int error = errno;
        ::unlink(staged.temporary.c_str());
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

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(resolve(path));
    if (isFolder(file.fileName()) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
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
    const int fd = ::open(toFs(resolved).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno)).toLower();
    ::close(fd);
    return {};
}

namespace {

bool writeWhole(const QString& path, QIODevice& source, Durability durability) {
    const QString meant = resolve(path);
    Staged staged;
    if (!stage(
            meant, [&source](int fd) { return copyContent(source, fd); }, staged))
        return false;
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

bool writeFile(const QString& path, const QByteArray& data, Durability durability) {
    QBuffer buffer;
    buffer.setData(data);
    return buffer.open(QIODevice::ReadOnly) && writeWhole(path, buffer, durability);
}

bool writeFile(const QString& path, QIODevice& source) {
    return writeWhole(path, source, Durability::Now);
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
    QHash<QString, QString> names;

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

QString WriteBatch::resolveWithListing(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (existsNoFollow(clean))
        return clean;
    const QString folder = resolve(parentOf(clean));
    const QString name = QFileInfo(clean).fileName();
    auto listing = std::find_if(m_listings.begin(), m_listings.end(),
                                [&folder](const Listing& l) { return l.folder == folder; });
    if (listing == m_listings.end()) {
        Listing made{folder, {}};
        std::error_code ec;
        fs::directory_iterator it(toFs(folder), ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            made.add(fromFs(it->path().filename()));
        listing = m_listings.insert(m_listings.end(), std::move(made));
    }
    const auto found = listing->names.constFind(name.toCaseFolded());
    if (found != listing->names.cend())
        return appendComponent(folder, *found);
    // Later names of this batch in another spelling take this one's.
    listing->add(name);
    return appendComponent(folder, name);
}

bool WriteBatch::write(const QString& path, const QByteArray& data) {
    const QString meant = resolveWithListing(path);
    Pending pending;
    const auto fill = [&data](int fd) { return writeAll(fd, data.constData(), data.size()); };
    if (!stage(meant, fill, pending))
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
    std::vector<fs::path> folders;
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
        const fs::path folder = p.target.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    m_pending.clear();
    // The next files may meet names others made meanwhile.
    m_listings.clear();
    for (const fs::path& folder : folders) {
        const int flushError = flushFileSystem(folder);
        if (flushError && !error) {
            error = flushError;
            failedPath = fromFs(folder);
        }
    }
    return error ? failed(failedPath, error) : true;
}

bool copyFile(const QString& from, const QString& to) {
    const QString source = resolve(from);
    if (kindOf(source) != Kind::File)
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QString target = resolve(to);
    if (!writeFile(target, in))
        return false;
    std::error_code ec;
    const auto stamp = fs::last_write_time(toFs(source), ec);
    if (!ec)
        fs::last_write_time(toFs(target), stamp, ec);
    return true;
}

bool moveFile(const QString& from, const QString& to, bool replace) {
    const QString source = resolve(from);
    if (!existsNoFollow(source))
        return false;
    if (!folderStaysInside(source) || !folderStaysInside(resolve(to)))
        return false;
    if (const int error = injectedRenameFault(source)) {
        errno = error;
        return false;
    }
    const fs::path src = toFs(source);
    QString target = resolve(to);
    std::error_code ec;
    if (existsNoFollow(target) && fs::equivalent(src, toFs(target), ec)) {
        // Another spelling of the source itself: the caller is changing case.
        target = appendComponent(resolve(parentOf(to)), QFileInfo(to).fileName());
        if (target == source)
            return true;
        fs::rename(src, toFs(target), ec);
        return !ec;
    }
    const fs::path dst = toFs(target);
    if (replace) {
        if (fs::is_directory(fs::symlink_status(dst, ec)))
            return false;
        fs::rename(src, dst, ec);
    } else {
        renameNoReplace(src, dst, ec);
    }
    if (!ec)
        return true;
    if (ec != std::errc::cross_device_link || kindOf(source) != Kind::File)
        return false;
    if (!replace && existsNoFollow(target))
        return false;
    return copyFile(source, target) && fs::remove(src, ec);
}

bool swapEntries(const QString& a, const QString& b) {
    if (!folderStaysInside(resolve(a)) || !folderStaysInside(resolve(b)))
        return false;
    const fs::path first = toFs(resolve(a));
    const fs::path second = toFs(resolve(b));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(first, ec)) || !fs::exists(fs::symlink_status(second, ec)))
        return false;
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot exchange: park the first, move the second
    // over, put the parked one in its place; each failure undoes the steps
    // before it.
    fs::path parked = first;
    parked += ".swap" + QString::number(QRandomGenerator::global()->generate(), 36).toStdString();
    if (!renameNoReplace(first, parked, ec))
        return false;
    if (!renameNoReplace(second, first, ec)) {
        fs::rename(parked, first, ec);
        return false;
    }
    if (!renameNoReplace(parked, second, ec)) {
        fs::rename(first, second, ec);
        fs::rename(parked, first, ec);
        return false;
    }
    return true;
}

bool isInside(const QString& folder, const QString& path) {
    std::error_code ec;
    if (!fs::is_directory(toFs(folder), ec))
        return false;
    const std::optional<fs::path> root = followLinks(toFs(folder));
    const std::optional<fs::path> where = followLinks(toFs(QFileInfo(path).absoluteFilePath()));
    return root && where && within(*root, *where);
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
    const std::optional<fs::path> rootLeadsTo = followLinks(toFs(root));
    const std::optional<fs::path> leadsTo = followLinks(toFs(absolute));
    Placement placement;
    placement.leadsTo = leadsTo ? fromFs(*leadsTo) : absolute;
    if (rootLeadsTo && leadsTo && within(*rootLeadsTo, *leadsTo)) {
        placement.place = Place::Inside;
        return placement;
    }
    // Named by the program folder's own spelling, or by where it leads.
    const bool named =
        namedWithin(root, absolute) || (rootLeadsTo && namedWithin(fromFs(*rootLeadsTo), absolute));
    placement.place = named ? Place::LeadsOutside : Place::Elsewhere;
    return placement;
}

bool removeFile(const QString& path) {
    const QString target = resolve(path);
    if (!folderStaysInside(target))
        return false;
    if (const int error = injectedRenameFault(target)) {
        errno = error;
        return false;
    }
    const fs::path p = toFs(target);
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (!fs::exists(st) || fs::is_directory(st))
        return false;
    return fs::remove(p, ec);
}

QString trashFolder() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Trash");
}

bool moveToTrash(const QString& path, QString* reason) {
    const QString source = QFileInfo(resolve(path)).absoluteFilePath();
    auto refused = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    auto systemError = [](int error) {
        return QString::fromLocal8Bit(std::strerror(error)).toLower();
    };
    if (!existsNoFollow(source))
        return refused(QStringLiteral("no such file or folder"));
    if (const Placement where = placeOf(parentOf(source)); where.place == Place::LeadsOutside)
        return refused(QStringLiteral("its folder leads to %1 through a link, outside the "
                                      "program folder")
                           .arg(QDir::toNativeSeparators(where.leadsTo)));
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

    const fs::path src = toFs(source);
    const fs::path dst = toFs(filesDir + QLatin1Char('/') + name);
    std::error_code ec;
    if (renameNoReplace(src, dst, ec))
        return true;
    // Another file system: copy, and remove the original only once the copy
    // is complete.
    if (ec != std::errc::cross_device_link) {
        info.remove();
        return refused(QStringLiteral("it cannot be moved to the trash %1: %2")
                           .arg(QDir::toNativeSeparators(trash), systemError(ec.value())));
    }
    if (!copyTree(src, dst)) {
        info.remove();
        return refused(QStringLiteral("it cannot be copied to the trash %1 on another disk")
                           .arg(QDir::toNativeSeparators(trash)));
    }
    // When part of the original cannot be removed, the complete copy and its
    // info file stay in the trash: nothing is lost, but the move did not happen.
    fs::remove_all(src, ec);
    if (ec)
        return refused(QStringLiteral("copied to the trash, but the original cannot be removed: %1")
                           .arg(systemError(ec.value())));
    return true;
}

bool removeTree(const QString& path) {
    // remove_all removes a link as a link, at the top and inside alike.
    std::error_code ec;
    const QString resolved = resolve(path);
    if (!folderStaysInside(resolved))
        return false;
    const fs::path target = toFs(resolved);
    if (!fs::exists(fs::symlink_status(target, ec)))
        return false;
    fs::remove_all(target, ec);
    return !ec;
}

bool WriteFailure::diskFull() const {
    return error == ENOSPC || error == EDQUOT;
}

QString WriteFailure::folder() const {
    return parentOf(path);
}

QString WriteFailure::reason() const {
    if (refused())
        return QStringLiteral("it leads to %1 through a link, outside the program folder; "
                              "nothing is written there")
            .arg(QDir::toNativeSeparators(leadsTo));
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

MakeFolderResult makeFolder(const QString& path) {
    const QString target = resolve(path);
    // The folder itself counts, not only its parent: a link standing at
    // the name would take whatever is put in the folder with it.
    if (const Placement where = placeOf(target); where.place == Place::LeadsOutside) {
        if (failureSink())
            failureSink()(WriteFailure{target, ELOOP, where.leadsTo});
        errno = ELOOP;
        return MakeFolderResult::Failed;
    }
    switch (kindOf(target)) {
    case Kind::Folder:
        return MakeFolderResult::FolderExists;
    case Kind::File:
        return MakeFolderResult::FileExists;
    case Kind::Missing:
        break;
    }
    std::error_code ec;
    if (fs::create_directory(toFs(target), ec))
        return MakeFolderResult::Created;
    // Someone else may have made it in between.
    switch (kindOf(target)) {
    case Kind::Folder:
        return MakeFolderResult::FolderExists;
    case Kind::File:
        return MakeFolderResult::FileExists;
    case Kind::Missing:
        break;
    }
    return MakeFolderResult::Failed;
}

} // namespace platform::files
