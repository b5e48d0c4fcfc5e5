/*
 * Settles which folder the bar works in, fills it for a first start and finds the programs to run.
 * choose() only computes a path; seed() makes the folder and copies in what is missing, leaving
 * existing files alone. findProgram() goes from the most specific place to the most general and
 * gives an empty string when nothing fits.
 */
#include "dock/dockstrip/ProgramFolder.h"

#include "platform/db/DatabaseCopy.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"
#include "platform/settings/Settings.h"
#include "sync/records/NewUserFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

namespace dockstrip {

namespace files = platform::files;
namespace settings = platform::settings;

const QString ProgramFolder::kProgramList = QStringLiteral("Program.mdb");
const QString ProgramFolder::kProgramListTemplate = QStringLiteral("program.def");
const QString ProgramFolder::kManual = QStringLiteral("manual.pdf");

QString ProgramFolder::choose(const QString& given) {
    // A given folder is taken without a look at the disk; a relative one counts from the current
    // directory.
    if (!given.isEmpty())
        return QFileInfo(given).absoluteFilePath();
    const QString stored = settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                               QStringLiteral("AppPath"))
                               .value_or(QString());
    // A stored path that is relative or no longer names a folder is passed over for the default.
    if (!stored.isEmpty() && QFileInfo(stored).isAbsolute() && QFileInfo(stored).isDir())
        return QDir::cleanPath(stored);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("kavri"));
}

bool ProgramFolder::seed(const QString& folder, QString* problem) {
    if (!QDir().mkpath(folder)) {
        *problem = QStringLiteral("%1: the folder cannot be made").arg(folder);
        return false;
    }
    // The manual comes before the list because a list already there ends the function early; the
    // other way round, a folder with a list would never get its missing manual.
    const QString manual = files::resolve(QDir(folder).filePath(kManual));
    if (files::kindOf(manual) == files::Kind::Missing) {
        const auto installed = TemplateFile(folder, kManual);
        if (installed && !files::copyFile(*installed, manual))
            std::fprintf(stderr, "Dockstrip: the manual %s was not copied into %s\n",
                         qPrintable(*installed), qPrintable(folder));
    }
    const QString list = files::resolve(QDir(folder).filePath(kProgramList));
    if (files::kindOf(list) != files::Kind::Missing)
        return true;
    const auto tmpl = TemplateFile(folder, kProgramListTemplate);
    if (!tmpl) {
        *problem = QStringLiteral("%1: missing, and no template %2 to make it from")
                       .arg(list, kProgramListTemplate);
        return false;
    }
    // The copy reports failure by throwing; it is turned into text here so that callers only
    // handle false and *problem.
    try {
        platform::db::copyDatabaseFile(*tmpl, list);
    } catch (const platform::db::DbError& error) {
        *problem = QStringLiteral("%1: %2").arg(list, error.what());
        return false;
    }
    return true;
}

QString ProgramFolder::findProgram(const QString& folder, const QString& name) {
    if (name.trimmed().isEmpty())
        return QString();
    // An absolute path is final: when it is not an executable file, no other place is searched for
    // its name.
    const QFileInfo direct(name);
    if (direct.isAbsolute())
        return direct.isFile() && direct.isExecutable() ? direct.absoluteFilePath() : QString();
    if (const QString inFolder = platform::process::findProgramIn(folder, name);
        !inFolder.isEmpty())
        return inFolder;
    // A name with a folder in it is the program folder's business only.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    // The suite's programs are looked up without the ending, in any case: "Tracereader.exe" and
    // "Tracereader.EXE" both become "Tracereader".
    QString bare = name;
    if (bare.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        bare.chop(4);
    return platform::process::findSuiteProgram(bare);
}

} // namespace dockstrip
