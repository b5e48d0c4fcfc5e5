/*
 * Settles the data folder by trying the environment, the build tree and the application's own
 * location in turn; installedDataFolder gathers the three and chooseDataFolder picks.
 */
#include "data/InstalledData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kavri {

namespace {

QString applicationFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Tools and tests may ask before (or without) making an application object.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .absolutePath();
}

} // namespace

namespace detail {

QString chooseDataFolder(const QString& fromEnvironment, const QString& buildFolder,
                         const QString& applicationFolder) {
    // Not tested for existence, so a mistyped setting is returned as it is instead of quietly
    // giving way to another folder.
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(QFileInfo(fromEnvironment).absoluteFilePath());
    if (!buildFolder.isEmpty() && QFileInfo(buildFolder).isDir())
        return QDir::cleanPath(QFileInfo(buildFolder).absoluteFilePath());
    // cleanPath works on the text alone, so a missing folder still gets a path: /opt/k/bin gives
    // /opt/k/share/kavri.
    return QDir::cleanPath(applicationFolder + QStringLiteral("/../share/kavri"));
}

} // namespace detail

QString installedDataFolder() {
#ifdef KAVRI_BUILD_DATA_DIR
    const QString buildFolder = QStringLiteral(KAVRI_BUILD_DATA_DIR);
#else
    const QString buildFolder;
#endif
    return detail::chooseDataFolder(qEnvironmentVariable("KAVRI_DATA_DIR"), buildFolder,
                                    applicationFolder());
}

} // namespace kavri
