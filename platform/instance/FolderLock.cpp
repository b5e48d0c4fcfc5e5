#include "platform/instance/FolderLock.h"

#include "platform/instance/LockPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace platform::instance {

namespace {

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

QString readName(int fd) {
    char buffer[256];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    const QString name =
        got > 0 ? QString::fromUtf8(buffer, int(got)).section(QLatin1Char('\n'), 0, 0) : QString();
    return name.isEmpty() ? QStringLiteral("another program") : name;
}

std::optional<QString> holderAt(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const int fd = detail::openLockFile(path, false);
    if (fd < 0)
        return std::nullopt;
    std::optional<QString> holder;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        holder = readName(fd);
    ::close(fd);
    return holder;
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
    m_failure.clear();
    const QString path = pathFor(folder, m_purpose, &m_failure);
    return !path.isEmpty() && takeFile(path);
}

bool FolderLock::tryTakeInside(const QString& programFolder) {
    m_failure.clear();
    const QString path = pathInside(programFolder, m_purpose, &m_failure);
    return !path.isEmpty() && takeFile(path);
}

bool FolderLock::takeFile(const QString& path) {
    m_holder.clear();
    if (m_fd >= 0 && path == m_path)
        return true;
    release();
    const int fd = detail::openLockFile(path, true);
    if (fd < 0) {
        m_failure =
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), detail::errorText(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            m_holder = readName(fd);
        else
            m_failure = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                     detail::errorText(error));
        ::close(fd);
        return false;
    }
    // The name is for those kept out; the lock itself is the flock.
    const QByteArray name = m_program.toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, name.constData(), size_t(name.size()), 0) != name.size()) {
        // Without its name the lock still holds; others read "another program".
    }
    m_fd = fd;
    m_path = path;
    return true;
}

void FolderLock::release() {
    if (m_fd < 0)
        return;
    // The file stays: removing it would let a second taker lock a new file
    // while a third still waits on the old one.
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

std::optional<QString> FolderLock::holderOf(const QString& folder, const QString& purpose) {
    return holderAt(pathFor(folder, purpose, nullptr));
}

std::optional<QString> FolderLock::holderInside(const QString& programFolder,
                                                const QString& purpose) {
    return holderAt(pathInside(programFolder, purpose, nullptr));
}

} // namespace platform::instance
