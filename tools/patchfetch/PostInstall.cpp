#include "PostInstall.h"

#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFileInfo>

namespace patchfetch {

QString machineAutostartFolder() {
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    QString first = dirs.section(QLatin1Char(':'), 0, 0);
    if (first.isEmpty())
        first = QStringLiteral("/etc/xdg");
    return QDir(first).filePath(QStringLiteral("autostart"));
}

PostInstallOutcome RunPostInstall(const QString& autostartFolder, const QString& installFolder) {
    PostInstallOutcome outcome;
    const QFileInfo folder(autostartFolder);
    if (folder.exists() && !(folder.isDir() && folder.isWritable())) {
        outcome.problem = QStringLiteral("%1 may not be changed by this user")
                              .arg(QDir::toNativeSeparators(autostartFolder));
        return outcome;
    }
    const QString entry = platform::files::resolve(
        QDir(autostartFolder).filePath(QString::fromLatin1(kUpdateEntryFile)));
    if (platform::files::isFile(entry)) {
        if (!platform::files::removeFile(entry)) {
            outcome.problem = QStringLiteral("%1 cannot be removed").arg(entry);
            return outcome;
        }
        outcome.entryRemoved = true;
    }
    const QString program =
        platform::process::findProgramIn(installFolder, QString::fromLatin1(kUpdateProgram));
    if (program.isEmpty()) {
        outcome.problem =
            QStringLiteral("%1 holds no %2")
                .arg(QDir::toNativeSeparators(installFolder), QString::fromLatin1(kUpdateProgram));
        return outcome;
    }
    const platform::process::StartResult started =
        platform::process::startDetached(program, {}, installFolder);
    outcome.started = started.started;
    if (!started)
        outcome.problem = started.error;
    return outcome;
}

} // namespace patchfetch
