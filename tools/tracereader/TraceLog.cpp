#include "TraceLog.h"

#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "sync/records/UserFolders.h"

#include <QDir>
#include <QFileInfo>

namespace tracereader {

namespace {

TraceLog failed(TraceLog::Status status, const QString& message) {
    TraceLog log;
    log.status = status;
    log.message = message;
    return log;
}

// The stored Path of the user, or nullopt when no row matches.
std::optional<QString> userPath(platform::db::Database& profile, const QString& lastUser) {
    platform::db::Recordset users =
        profile.openRecordset(platform::db::RecordsetType::Snapshot,
                              QStringLiteral("SELECT UserName, Path FROM UserData"));
    const QString wanted = lastUser.trimmed();
    for (; !users.isEof(); users.moveNext()) {
        // Exact, unlike the database's own comparisons: letter case counts.
        if (users.value(QStringLiteral("UserName")).toString().trimmed() == wanted)
            return users.value(QStringLiteral("Path")).toString();
    }
    return std::nullopt;
}

} // namespace

TraceLog LoadTraceLog() {
    namespace settings = platform::settings;
    const auto value = [](const char* name) {
        return settings::readValueChecked(settings::Hive::CurrentUser, settings::kSharedKey,
                                          QString::fromLatin1(name));
    };
    const settings::ValueRead appPath = value("AppPath");
    const settings::ValueRead lastUser = value("LastUser");
    // A store that is not there yet holds no values. One that cannot be read,
    // or whose damage cost a value, is an error: which file, and what is wrong
    // with it, since neither the user nor the log can be found otherwise.
    const QString fault = appPath.fault.isEmpty() ? lastUser.fault : appPath.fault;
    if (!fault.isEmpty())
        return failed(TraceLog::Status::SettingsUnreadable,
                      kCannotReadSettingsText + QStringLiteral("\n\n") + fault);
    const QString folder = appPath.value.value_or(QString());
    return LoadTraceLog(folder.isEmpty() ? QDir::currentPath() : folder,
                        lastUser.value.value_or(QString()));
}

TraceLog LoadTraceLog(const QString& programFolder, const QString& lastUser) {
    std::optional<QString> stored;
    try {
        const std::optional<QString> profilePath =
            platform::files::locate(programFolder, QStringLiteral("profile.mdb"));
        if (!profilePath || !platform::files::isFile(*profilePath))
            return failed(TraceLog::Status::ProfileError, kProfileErrorText);
        platform::db::Workspace workspace;
        platform::db::Database profile = workspace.openDatabase(*profilePath);
        stored = userPath(profile, lastUser);
    } catch (const platform::db::DbError&) {
        return failed(TraceLog::Status::ProfileError, kProfileErrorText);
    }
    if (!stored)
        return failed(TraceLog::Status::NotFound, kLogNotFoundText);
    const std::optional<QString> folder = UserFolderIn(programFolder, NormaliseUserPath(*stored));
    const std::optional<QString> path =
        folder ? UserFolderFile(*folder, QStringLiteral("Sync.log")) : std::nullopt;
    if (!path || !platform::files::isFile(*path))
        return failed(TraceLog::Status::NotFound, kLogNotFoundText);

    TraceLog log;
    log.status = TraceLog::Status::Shown;
    log.path = *path;
    log.text = std::make_shared<LogText>();
    // Why it cannot be read is shown in the window, where Delete still works.
    const auto unreadable = [&](const QString& why) {
        log.text->SetText(QStringLiteral("The log file %1 cannot be read: %2.")
                              .arg(QDir::toNativeSeparators(*path), why)
                              .toUtf8());
        return log;
    };
    // A pipe or device in its place would hold the window until someone wrote to it.
    if (!QFileInfo(*path).isFile())
        return unreadable(QStringLiteral("it is not a plain file"));
    // Opening reads nothing: the window shows at once, whatever the log's size.
    QString error;
    if (!log.text->Open(*path, &error))
        return unreadable(error);
    return log;
}

bool DeleteTraceLog(const QString& path) {
    return !path.isEmpty() && platform::files::removeFile(path);
}

} // namespace tracereader
