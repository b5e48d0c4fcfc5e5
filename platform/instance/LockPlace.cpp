/*
 * Turns the path of a folder into the place of its lock files, and opens and compares those files
 * for the code that locks them. lockPlaceOf() splits the path into parent and own name and hands
 * the parent to locksFolderOf(), which checks or makes the locks folder there. Nothing here takes
 * a lock or keeps state: a locks folder that cannot be had comes back as an empty path, a
 * descriptor as -1 with errno set.
 */
#include "platform/instance/LockPlace.h"

#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::instance {

namespace {

const QString kLocksName = QStringLiteral(".locks");

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// The real path of a folder, links followed; the path made absolute when it
// cannot be followed (a folder not made yet).
QString realFolder(const QString& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute(encoded(QFileInfo(folder).absoluteFilePath()).toStdString());
    // A missing tail is no error: the part that exists is resolved and the rest appended, so `ec`
    // is left for failures such as a loop of links.
    fs::path real = fs::weakly_canonical(absolute, ec);
    if (ec)
        real = absolute.lexically_normal();
    QString path = QFile::decodeName(QByteArray::fromStdString(real.native()));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

namespace detail {

// Opened without O_TRUNC, since the file may hold the name of a running holder, which a refused
// taker reads. Reading that name and placing a write lock together need O_RDWR.
int openLockFile(const QString& path, bool create) {
    return ::open(encoded(path).constData(),
                  O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), S_IRUSR | S_IWUSR);
}

// Inode numbers are unique only within one device, so both are compared. fstat() still answers for
// a removed file, and its inode is not reused while `fd` is open.
bool isFileAt(int fd, const QString& path) {
    struct stat held {};
    struct stat there {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(encoded(path).constData(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

// A folder can be opened only for reading, so a mark on it has to be a read lock.
int openFolder(const QString& folder) {
    return ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

QString errorText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EROFS:
        return QStringLiteral("the file system is read-only");
    case ELOOP:
        return QStringLiteral("it is a symbolic link");
    case ENOENT:
        return QStringLiteral("no such folder");
    case ENOTDIR:
        return QStringLiteral("not a folder");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace detail

QString locksFolderOf(const QString& programFolder, QString* failure) {
    const QString locks = realFolder(programFolder) + QLatin1Char('/') + kLocksName;
    struct stat st {};
    if (::lstat(encoded(locks).constData(), &st) == 0) {
        // Only a folder of this user's: a link there could lead the locks,
        // and everything written beside them, elsewhere.
        if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            return locks;
        if (failure)
            *failure = QStringLiteral("%1: %2").arg(
                QDir::toNativeSeparators(locks),
                S_ISLNK(st.st_mode)   ? QStringLiteral("a symbolic link, not a folder")
                : S_ISDIR(st.st_mode) ? QStringLiteral("a folder of another user's")
                                      : QStringLiteral("a file, not a folder"));
        return QString();
    }
    // EEXIST counts as made: another program may have created the folder since the lstat(). Only
    // the last level is made, so a missing program folder fails with ENOENT.
    if (::mkdir(encoded(locks).constData(), S_IRWXU) == 0 || errno == EEXIST)
        return locks;
    if (failure)
        *failure = QStringLiteral("%1: cannot be made: %2")
                       .arg(QDir::toNativeSeparators(locks), detail::errorText(errno));
    return QString();
}

LockPlace lockPlaceOf(const QString& folder) {
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The folder's own name, not what a link there leads to: a user's folder
    // that is a link is still that user's folder.
    const QString resolved = files::resolve(path);
    const QFileInfo named(resolved);
    LockPlace place;
    // For "/data/users/u1", with no links on the way, the stem is "u1" and fileFor(".mail.lock")
    // gives "/data/users/.locks/u1.mail.lock".
    place.stem = named.fileName();
    place.locks = locksFolderOf(named.path(), &place.failure);
    return place;
}

} // namespace platform::instance
