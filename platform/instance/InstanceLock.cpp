#include "InstanceLock.h"

#include "platform/instance/RuntimeFolder.h"

#include <QDir>
#include <QLockFile>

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
    for (int attempt = 0; attempt <= retries && !m_held; ++attempt)
        m_held = m_file->tryLock(0);
    m_failure = m_held ? QLockFile::NoError : m_file->error();
    m_heldByAnother = m_failure == QLockFile::LockFailedError;
    return m_held;
}

QString InstanceLock::unavailableReason() const {
    const QString file = QDir::toNativeSeparators(lockFilePath());
    switch (m_failure) {
    case QLockFile::NoError:
    case QLockFile::LockFailedError:
        return QString();
    case QLockFile::PermissionError:
        return QStringLiteral("its lock file %1 cannot be made: permission denied").arg(file);
    default:
        return QStringLiteral("its lock file %1 cannot be made: the folder is full or cannot "
                              "be written")
            .arg(file);
    }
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
