#include "platform/instance/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace platform::instance {

// Read here rather than through QStandardPaths, which warns on stderr when it
// is missing, and a second instance must end without a word.
QString runtimeFolder() {
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!session.isEmpty() && QFileInfo(session).isDir())
        return session;
    // Without a session: a private folder of this user's, never one that another
    // user made in the shared temporary folder.
    const QString own = QDir::temp().filePath(QStringLiteral("kavri-runtime-%1").arg(::getuid()));
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo info(own);
    if (info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid())
        return own;
    return QDir::homePath();
}

} // namespace platform::instance
