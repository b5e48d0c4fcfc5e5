/*
 * Turns a set of candidate places into the path of an executable and starts it. The places travel
 * as a plain value from defaultPivanePlaces through startPivane to findPivane, and no result is
 * kept, so every start searches the disk afresh. An empty path is the only sign of a failed
 * search; startPivane turns it into an error text.
 */
#include "tools/core/PivaneLocation.h"

#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace core {

namespace {

const QString kPivane = QStringLiteral("Pivane");

// Gives the absolute path of an existing executable file, else an empty string, which findPivane
// takes as "try the next place".
QString runnable(const QString& file) {
    const QFileInfo info(file);
    return !file.isEmpty() && info.isFile() && info.isExecutable() ? info.absoluteFilePath()
                                                                   : QString();
}

} // namespace

PivanePlaces defaultPivanePlaces() {
    PivanePlaces places;
    places.programFolder = platform::settings::programFolder();
    places.ownFolder = QCoreApplication::applicationDirPath();
#ifdef KAVRI_BUILD_PIVANE
    places.buildFile = QStringLiteral(KAVRI_BUILD_PIVANE);
#endif
    return places;
}

QString findPivane(const PivanePlaces& places) {
    if (!places.programFolder.isEmpty()) {
        const QString inFolder = platform::process::findProgramIn(places.programFolder,
                                                                  kPivane + QStringLiteral(".exe"));
        if (!inFolder.isEmpty())
            return inFolder;
    }
    // An empty ownFolder must become an empty name: QDir of an empty path means the current
    // folder, which would then be searched by mistake.
    for (const QString& file :
         {places.ownFolder.isEmpty() ? QString() : QDir(places.ownFolder).filePath(kPivane),
          places.buildFile}) {
        if (const QString found = runnable(file); !found.isEmpty())
            return found;
    }
    return QStandardPaths::findExecutable(kPivane);
}

platform::process::StartResult startPivane(const PivanePlaces& places) {
    const QString pivane = findPivane(places);
    if (pivane.isEmpty()) {
        platform::process::StartResult result;
        // This list repeats the order and the empty checks of findPivane, so a place added there
        // belongs here too. With only ownFolder set to /c, the error reads "no Pivane in Core's
        // folder /c, the folders of the PATH".
        QStringList looked;
        if (!places.programFolder.isEmpty())
            looked << QStringLiteral("the program folder %1")
                          .arg(QDir::toNativeSeparators(places.programFolder));
        if (!places.ownFolder.isEmpty())
            looked << QStringLiteral("Core's folder %1")
                          .arg(QDir::toNativeSeparators(places.ownFolder));
        if (!places.buildFile.isEmpty())
            looked << QDir::toNativeSeparators(places.buildFile);
        looked << QStringLiteral("the folders of the PATH");
        result.error = QStringLiteral("no Pivane in %1").arg(looked.join(QStringLiteral(", ")));
        return result;
    }
    return platform::process::startDetached(pivane, {}, places.programFolder);
}

} // namespace core
