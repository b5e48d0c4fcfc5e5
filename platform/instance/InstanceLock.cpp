#include "InstanceLock.h"

#include "platform/files/Files.h"
#include "platform/instance/RuntimeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::instance {

namespace {

// Letters, digits, '.', '_' and '-' stay; every other byte of the UTF-8 name
// becomes %XX, so distinct names never share a file and "a/b" stays one file.
QString fileNameFor(const QString& name) {
    QString out;
    for (const char c : name.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '-')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return QStringLiteral("kavri-") + out + QStringLiteral(".lock");
}

// QLockFile tells no more than "could not be made": a file of our own made,
// written and synced beside the lock the same way finds out why. The error
// number of the step that failed; 0 when every step went through.
int whyNoFileBeside(const QString& lockFile) {
    const QByteArray probe = QFile::encodeName(
        lockFile + QStringLiteral(".probe-%1").arg(QCoreApplication::applicationPid()));
    const int fd =
        ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    int error = 0;
    if (::write(fd, pid.constData(), static_cast<size_t>(pid.size())) != pid.size())
        error = errno != 0 ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    ::unlink(probe.constData());
    return error;
}

} // namespace

InstanceLock::InstanceLock(const QString& name)
    : m_name(name), m_file(std::make_unique<QLockFile>(lockFilePath())) {
    // A lock file is otherwise taken for stale after 30 seconds even while its
    // holder runs; only a holder that no longer exists may lose it.
    m_file->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::tryAcquire(int retries) {
    if (m_held)
        return true;
    m_error = 0;
    // A test's full or failing disk, asked as for any file written beside the
    // files layer.
    if (const int fault = files::injectedWriteFault(lockFilePath())) {
        m_failure = QLockFile::UnknownError;
        m_heldByAnother = false;
        m_error = fault;
        return false;
    }
    for (int attempt = 0; attempt <= retries && !m_held; ++attempt)
        m_held = m_file->tryLock(0);
    m_failure = m_held ? QLockFile::NoError : m_file->error();
    m_heldByAnother = m_failure == QLockFile::LockFailedError;
    if (!m_held && !m_heldByAnother)
        m_error = whyNoFileBeside(lockFilePath());
    return m_held;
}

QString InstanceLock::unavailableReason() const {
    const QString file = QDir::toNativeSeparators(lockFilePath());
    switch (m_failure) {
    case QLockFile::NoError:
    case QLockFile::LockFailedError:
        return QString();
    default:
        break;
    }
    const QString why = m_error != 0 ? QString::fromLocal8Bit(std::strerror(m_error)).toLower()
                        : m_failure == QLockFile::PermissionError
                            ? QStringLiteral("permission denied")
                            : QStringLiteral("its folder cannot be written");
    return QStringLiteral("its lock file %1 cannot be made: %2").arg(file, why);
}

void InstanceLock::release() {
    if (!m_held)
        return;
    m_file->unlock();
    m_held = false;
}

QString InstanceLock::lockFilePath() const {
    return QDir(runtimeFolder()).filePath(fileNameFor(m_name));
}

} // namespace platform::instance
