#include "PostInstall.h"

#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFileInfo>

namespace files = platform::files;

namespace patchfetch {

namespace {

// Where an entry waits while the others are taken away: a name no desktop
// reads as a start entry, in the same folder, so the step back is a rename.
QString asideOf(const QString& entry) {
    return QFileInfo(entry).dir().filePath(QLatin1Char('.') + QFileInfo(entry).fileName() +
                                           QStringLiteral(".removing"));
}

} // namespace

QStringList machineAutostartFolders() {
    QStringList folders;
    for (const QString& dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'))) {
        // A relative entry would depend on where the program was started from;
        // desktops pass over it, and so does this.
        if (!QDir::isAbsolutePath(dir)) {
            continue;
        }
        const QString folder = QDir::cleanPath(QDir(dir).filePath(QStringLiteral("autostart")));
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    if (folders.isEmpty()) {
        folders.append(QStringLiteral("/etc/xdg/autostart"));
    }
    return folders;
}

PostInstallOutcome RunPostInstall(const QStringList& autostartFolders,
                                  const QString& installFolder) {
    PostInstallOutcome outcome;

    struct Held {
        QString folder;
        QString entry;
    };
    std::vector<Held> holders;
    for (const QString& folder : autostartFolders) {
        const QString entry =
            files::resolve(QDir(folder).filePath(QString::fromLatin1(kUpdateEntryFile)));
        if (files::isFile(entry)) {
            holders.push_back({folder, entry});
        }
    }
    // One step for all the folders: each entry is set aside by a rename, and
    // only when all are aside do they go; a folder that refuses puts every
    // entry back where it was.
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (files::moveFile(holders[i].entry, asideOf(holders[i].entry), true)) {
            continue;
        }
        for (std::size_t j = i; j-- > 0;) {
            files::moveFile(asideOf(holders[j].entry), holders[j].entry);
        }
        outcome.problem = QStringLiteral("The start entry \"Update\" (%1) cannot be removed from "
                                         "%2: this user may not change that folder. Nothing was "
                                         "changed and the update was not started.")
                              .arg(QString::fromLatin1(kUpdateEntryFile),
                                   QDir::toNativeSeparators(holders[i].folder));
        return outcome;
    }
    for (const Held& held : holders) {
        // Set aside, the entry starts nothing already; a leftover is harmless.
        files::removeFile(asideOf(held.entry));
        outcome.removedFrom.append(held.folder);
    }

    const QString program =
        platform::process::findProgramIn(installFolder, QString::fromLatin1(kUpdateProgram));
    if (program.isEmpty()) {
        const QString name = QString::fromLatin1(kUpdateProgram);
        outcome.problem = QStringLiteral("The update program %1 (or %2) is not in %3, so the "
                                         "system components were not updated.")
                              .arg(name, QFileInfo(name).completeBaseName(),
                                   QDir::toNativeSeparators(installFolder));
        return outcome;
    }
    const platform::process::StartResult started =
        platform::process::startDetached(program, {}, installFolder);
    outcome.started = started.started;
    if (!started) {
        outcome.problem = QStringLiteral("The update program %1 could not be started: %2")
                              .arg(QDir::toNativeSeparators(program), started.error);
    }
    return outcome;
}

} // namespace patchfetch
