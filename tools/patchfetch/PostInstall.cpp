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

    // Without the update program the entries stay: they are what starts the
    // update at the next logon, once the program is there.
    const QString program =
        platform::process::findProgramIn(installFolder, QString::fromLatin1(kUpdateProgram));
    if (program.isEmpty()) {
        const QString name = QString::fromLatin1(kUpdateProgram);
        outcome.problem = QStringLiteral("The update program %1 (or %2) is not in %3, so the "
                                         "system components were not updated. The start entry "
                                         "\"Update\" was left in place.")
                              .arg(name, QFileInfo(name).completeBaseName(),
                                   QDir::toNativeSeparators(installFolder));
        return outcome;
    }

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
    const auto putBack = [&holders](std::size_t count) {
        for (std::size_t j = count; j-- > 0;) {
            files::moveFile(asideOf(holders[j].entry), holders[j].entry);
        }
    };
    // One step for all the folders and the start: each entry is set aside by
    // a rename, the update program starts, and only then do the entries go.
    // A folder that refuses, or a program that does not start, puts every
    // entry back where it was.
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (files::moveFile(holders[i].entry, asideOf(holders[i].entry), true)) {
            continue;
        }
        putBack(i);
        outcome.problem = QStringLiteral("The start entry \"Update\" (%1) cannot be removed from "
                                         "%2: this user may not change that folder. Nothing was "
                                         "changed and the update was not started.")
                              .arg(QString::fromLatin1(kUpdateEntryFile),
                                   QDir::toNativeSeparators(holders[i].folder));
        return outcome;
    }

    const platform::process::StartResult started =
        platform::process::startDetached(program, {}, installFolder);
    if (!started) {
        putBack(holders.size());
        outcome.problem = QStringLiteral("The update program %1 could not be started: %2. The "
                                         "start entry \"Update\" was left in place.")
                              .arg(QDir::toNativeSeparators(program), started.error);
        return outcome;
    }
    outcome.started = true;
    for (const Held& held : holders) {
        // Set aside, the entry starts nothing already; a leftover is harmless.
        files::removeFile(asideOf(held.entry));
        outcome.removedFrom.append(held.folder);
    }
    return outcome;
}

} // namespace patchfetch
