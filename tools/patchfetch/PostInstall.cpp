#include "tools/patchfetch/PostInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace patchfetch {

QString systemAutostartFolder() {
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    QString first = dirs.section(QLatin1Char(':'), 0, 0);
    if (first.isEmpty()) {
        first = QStringLiteral("/etc/xdg");
    }
    return QDir(first).filePath(QStringLiteral("autostart"));
}

PostInstallResult runPostInstall(const QString& installationFolder,
                                 const std::function<bool(const QString&)>& start) {
    PostInstallResult result;
    const QFileInfo folder(systemAutostartFolder());
    // A folder that is not there holds no entry; one that is there but cannot
    // be changed is a user without the rights, who gets nothing done.
    if (folder.exists() && !(folder.isDir() && folder.isWritable())) {
        return result;
    }
    result.allowed = true;
    const QString entry = QDir(folder.filePath()).filePath(kUpdateEntry);
    result.entryRemoved = QFile::exists(entry) && QFile::remove(entry);

    // Only the installation's own updater: nothing a per-user value names.
    const QFileInfo updater(QDir(installationFolder).filePath(kUpdater));
    if (!installationFolder.isEmpty() && updater.isFile() && updater.isExecutable()) {
        result.started = start(updater.absoluteFilePath());
    }
    return result;
}

} // namespace patchfetch
