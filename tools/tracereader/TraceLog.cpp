#include "TraceLog.h"

#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderWrite.h"
#include "platform/instance/UserFolderGate.h"
#include "platform/settings/Settings.h"
#include "sync/records/UserFolders.h"
#include "sync/records/UserLookup.h"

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
    UserMatch user;
    try {
        const std::optional<QString> profilePath =
            platform::files::locate(programFolder, QStringLiteral("profile.mdb"));
        if (!profilePath || !platform::files::isFile(*profilePath))
            return failed(TraceLog::Status::ProfileError, kProfileErrorText);
        platform::db::Workspace workspace;
        platform::db::Database profile = workspace.openDatabase(*profilePath);
        user = FindUser(profile, lastUser.trimmed());
        if (user.result == UserMatch::Result::Ambiguous)
            return failed(TraceLog::Status::Ambiguous, AmbiguousUserText(user.names, *profilePath));
    } catch (const platform::db::DbError&) {
        return failed(TraceLog::Status::ProfileError, kProfileErrorText);
    }
    if (!user.found())
        return failed(TraceLog::Status::NotFound, kLogNotFoundText);
    const std::optional<QString> folder = UserFolderIn(programFolder, NormaliseUserPath(user.path));
    const std::optional<QString> path =
        folder ? UserFolderFile(*folder, QStringLiteral("Sync.log")) : std::nullopt;
    if (!path || !platform::files::isFile(*path))
        return failed(TraceLog::Status::NotFound, kLogNotFoundText);

    TraceLog log;
    log.status = TraceLog::Status::Shown;
    log.path = *path;
    log.programFolder = programFolder;
    log.userFolder = *folder;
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

bool DeleteTraceLog(const TraceLog& log, QString* refusal) {
    if (log.path.isEmpty())
        return false;
    platform::instance::UserFolderGate gate(QStringLiteral("Tracereader"));
    if (!gate.enter(log.programFolder, log.userFolder)) {
        if (refusal)
            *refusal = gate.refusal();
        return false;
    }
    const platform::instance::FolderWrite write(gate);
    if (!write.allowed()) {
        if (refusal)
            *refusal = write.refusal();
        return false;
    }
    return platform::files::removeFile(log.path);
}

} // namespace tracereader
