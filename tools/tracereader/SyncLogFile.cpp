/*
 * Finds the sync log of the user named in the settings, and reads, deletes or explains the lack of
 * such a log. locateSyncLog() follows a chain: the settings give a user name and a program folder,
 * profile.mdb turns the name into a path, and that path leads to the folder with Sync.log. The
 * first link that fails ends the search with its LogProblem, which problemText() puts into words.
 * readLogText() and deleteLog() need only a path.
 */
#include "tools/tracereader/SyncLogFile.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "sync/records/UserFolders.h"

#include <QFile>

namespace settings = platform::settings;
namespace db = platform::db;

namespace tracereader {

SyncLog locateSyncLog() {
    const auto user = settings::Hive::CurrentUser;
    const QString problem = settings::hiveProblem(user);
    // A store that is not there yet holds no values: they read as empty. One
    // that is there but cannot be read is the settings' error.
    if (!problem.isEmpty() && QFile::exists(settings::hivePath(user))) {
        return {LogProblem::Registry, {}};
    }
    const auto value = [&](const char* name) {
        return settings::readValue(user, settings::kSharedKey, QString::fromLatin1(name))
            .value_or(QString());
    };
    // Trimmed here and in the rows below, so blanks around either name do not matter; upper and
    // lower case do.
    const QString lastUser = value("LastUser").trimmed();
    const QString programFolder = value("AppPath");

    QString userPath;
    bool found = false;
    try {
        const QString profile =
            platform::files::locate(programFolder.isEmpty() ? QStringLiteral("/") : programFolder,
                                    QStringLiteral("profile.mdb"))
                .value_or(QString());
        if (profile.isEmpty()) {
            // A missing profile counts as a database problem; NotFound is kept for a missing user,
            // folder or log.
            return {LogProblem::Database, {}};
        }
        db::Database database = db::openDatabase(profile);
        db::Recordset rows = database.openRecordset(
            db::RecordsetType::Snapshot, QStringLiteral("SELECT UserName, Path FROM UserData"));
        // The first matching row wins. `found` is kept apart from userPath because a matching row
        // may hold an empty path.
        for (; !rows.isEof(); rows.moveNext()) {
            if (rows.value(QStringLiteral("UserName")).toString().trimmed() == lastUser) {
                userPath = rows.value(QStringLiteral("Path")).toString();
                found = true;
                break;
            }
        }
    } catch (const db::DbError&) {
        // Opening, querying and reading the rows can each end here, and the caller sees one
        // problem for all of them.
        return {LogProblem::Database, {}};
    }
    if (!found) {
        return {LogProblem::NotFound, {}};
    }
    const auto folder = UserFolderIn(programFolder, NormaliseUserPath(userPath));
    // Without a folder there is no log name either, and both cases end as NotFound below.
    const auto log = folder ? UserFolderFile(*folder, QStringLiteral("Sync.log")) : std::nullopt;
    if (!log || !QFile::exists(*log)) {
        return {LogProblem::NotFound, {}};
    }
    return {LogProblem::None, *log};
}

QString problemText(LogProblem problem) {
    switch (problem) {
    case LogProblem::Registry:
        return QStringLiteral("Cannot read from registry!");
    case LogProblem::Database:
        return QStringLiteral("Error in log file.");
    case LogProblem::NotFound:
        return QStringLiteral(
            "Log file not found! (Pi-Vane operation has not been performed before.)");
    case LogProblem::None:
        break;
    }
    return QString();
}

// Gives each line a CR LF end, also a last line that had none: "a\nb" becomes "a\r\nb\r\n". A file
// that cannot be opened reads as empty text, the same as an empty file.
QString readLogText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QString text;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // A blank line still holds its LF here, so it does not end the loop.
        if (line.isEmpty()) {
            break; // a read error: keep what came
        }
        // Takes off a whole run of line-end characters, so "x\r\r\n" leaves "x".
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    }
    return text;
}

// False also when there is no file at `path`.
bool deleteLog(const QString& path) {
    return QFile::remove(path);
}

} // namespace tracereader
