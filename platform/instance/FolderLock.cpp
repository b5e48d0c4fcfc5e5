#include "platform/instance/FolderLock.h"

#include "platform/db/WriteCheck.h"
#include "platform/instance/LockPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::instance {

namespace {

const QString kAnother = QStringLiteral("another program");

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString pathFor(const QString& folder, const QString& purpose, QString* failure) {
    const LockPlace place = lockPlaceOf(folder);
    if (place.locks.isEmpty()) {
        if (failure)
            *failure = place.failure;
        return QString();
    }
    return place.fileFor(QLatin1Char('.') + purpose + QStringLiteral(".lock"));
}

QString pathInside(const QString& programFolder, const QString& purpose, QString* failure) {
    const QString locks = locksFolderOf(programFolder, failure);
    return locks.isEmpty() ? QString()
                           : locks + QLatin1Char('/') + purpose + QStringLiteral(".lock");
}

QString cleanFolder(const QString& folder) {
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// The byte of the folder that marks a lock for `purpose`, one per purpose
// (FNV-1a of its name), so that the session's and the mail's marks on one
// folder are told apart.
off_t markByte(const QString& purpose) {
    quint32 hash = 2166136261u;
    for (const char c : purpose.toUtf8()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return off_t(hash & 0x3fffffffu);
}

// Record locks of the open file description, not of the process: closing
// another descriptor of the same file elsewhere in the program (a look, a
// listing of the folder) never drops them, and two descriptions in one
// process exclude each other as two processes do.
bool setLock(int fd, short type, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether a lock of another open file description covers those bytes. Only
// asks: nothing is locked, so a taker is never kept out by whoever looks.
bool lockedByOther(int fd, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool isBusy(int error) {
    return error == EAGAIN || error == EACCES;
}

QString readName(int fd) {
    char buffer[256];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    const QString name =
        got > 0 ? QString::fromUtf8(buffer, int(got)).section(QLatin1Char('\n'), 0, 0) : QString();
    return name.isEmpty() ? kAnother : name;
}

void writeName(int fd, const QString& program) {
    // The name is for those kept out; the lock itself is the record lock.
    const QByteArray name = program.toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, name.constData(), size_t(name.size()), 0) != name.size()) {
        // Without its name the lock still holds; others read "another program".
    }
}

std::optional<QString> holderAt(const QString& path, const QString& folder,
                                const QString& purpose) {
    if (!path.isEmpty()) {
        const int fd = detail::openLockFile(path, false);
        if (fd >= 0) {
            std::optional<QString> holder;
            if (lockedByOther(fd, 0, 0))
                holder = readName(fd);
            ::close(fd);
            if (holder)
                return holder;
        }
    }
    // Its file may be gone while its holder still runs.
    const int mark = detail::openFolder(folder);
    if (mark < 0)
        return std::nullopt;
    const bool marked = lockedByOther(mark, markByte(purpose), 1);
    ::close(mark);
    return marked ? std::optional<QString>(kAnother) : std::nullopt;
}

} // namespace

FolderLock::FolderLock(QString purpose, QString program)
    : m_purpose(std::move(purpose)), m_program(std::move(program)) {
    if (m_program.isEmpty())
        m_program = QCoreApplication::applicationName();
}

FolderLock::~FolderLock() {
    release();
}

bool FolderLock::tryTake(const QString& folder) {
    return take(folder, false);
}

bool FolderLock::tryTakeInside(const QString& programFolder) {
    return take(programFolder, true);
}

QString FolderLock::lockPath() {
    return m_inside ? pathInside(m_folder, m_purpose, &m_failure)
                    : pathFor(m_folder, m_purpose, &m_failure);
}

int FolderLock::lockFile(const QString& path, bool* busy) {
    const int fd = detail::openLockFile(path, true);
    if (fd < 0) {
        m_failure = QStringLiteral("%1: %2").arg(shown(path), detail::errorText(errno));
        return -1;
    }
    if (setLock(fd, F_WRLCK, 0, 0))
        return fd;
    const int error = errno;
    *busy = isBusy(error);
    if (*busy)
        m_holder = readName(fd);
    else
        m_failure = QStringLiteral("%1: %2").arg(shown(path), detail::errorText(error));
    ::close(fd);
    return -1;
}

bool FolderLock::take(const QString& folder, bool inside) {
    m_holder.clear();
    m_failure.clear();
    const QString clean = cleanFolder(folder);
    if (m_fd >= 0 && clean == m_folder && inside == m_inside)
        return renew();
    release();
    m_folder = clean;
    m_inside = inside;
    const QString path = lockPath();
    if (path.isEmpty())
        return false;
    bool busy = false;
    const int fd = lockFile(path, &busy);
    if (fd < 0)
        return false;
    // A folder that cannot be opened is not marked: its lock holds by its
    // file alone.
    const int mark = detail::openFolder(m_folder);
    const off_t byte = markByte(m_purpose);
    if (mark >= 0 && (lockedByOther(mark, byte, 1) || !setLock(mark, F_RDLCK, byte, 1))) {
        // Its holder's file was removed, and this one made anew: the lock is
        // still that holder's.
        m_holder = kAnother;
        ::close(mark);
        ::close(fd);
        return false;
    }
    writeName(fd, m_program);
    m_fd = fd;
    m_mark = mark;
    m_path = path;
    m_check = std::make_unique<db::FolderWriteCheck>(m_folder, [this] { return writeRefusal(); });
    return true;
}

bool FolderLock::renew() {
    if (m_fd < 0)
        return false;
    m_holder.clear();
    m_failure.clear();
    if (detail::isFileAt(m_fd, m_path))
        return true;
    // The file was removed (or replaced): the lock is taken again on the
    // file now at its name, the locks folder made again when it is gone.
    const QString path = lockPath();
    if (path.isEmpty())
        return false;
    bool busy = false;
    const int fd = lockFile(path, &busy);
    if (fd < 0 && busy && m_mark >= 0) {
        // Another taker of the new file meets the mark and lets the file go:
        // the lock is still this one's, and its file is taken next time.
        m_holder.clear();
        return true;
    }
    if (fd < 0)
        return false;
    writeName(fd, m_program);
    ::close(m_fd);
    m_fd = fd;
    m_path = path;
    return true;
}

QString FolderLock::writeRefusal() {
    if (renew())
        return QString();
    if (!m_failure.isEmpty())
        return QStringLiteral("The %1 lock of %2 cannot be taken again: %3")
            .arg(m_purpose, shown(m_folder), m_failure);
    return QStringLiteral("The %1 lock of %2 is held by %3 now.")
        .arg(m_purpose, shown(m_folder), m_holder);
}

void FolderLock::release() {
    m_check.reset();
    // The mark goes first: whoever takes the file next never meets a mark
    // left of this hold.
    if (m_mark >= 0) {
        ::close(m_mark);
        m_mark = -1;
    }
    if (m_fd < 0)
        return;
    // The file stays: removing it would let a second taker lock a new file
    // while a third still waits on the old one.
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

std::optional<QString> FolderLock::holderOf(const QString& folder, const QString& purpose) {
    return holderAt(pathFor(folder, purpose, nullptr), cleanFolder(folder), purpose);
}

std::optional<QString> FolderLock::holderInside(const QString& programFolder,
                                                const QString& purpose) {
    return holderAt(pathInside(programFolder, purpose, nullptr), cleanFolder(programFolder),
                    purpose);
}

} // namespace platform::instance
