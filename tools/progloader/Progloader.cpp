#include "Progloader.h"

#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "sync/records/UserFolders.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace progloader {

namespace {

std::optional<QString> olderValue(const char* name) {
    return platform::settings::readValue(platform::settings::Hive::CurrentUser,
                                         platform::settings::kOlderKey, QString::fromLatin1(name));
}

platform::db::Database openProfile(const QString& appPath) {
    const std::optional<QString> path =
        platform::files::locate(appPath, QStringLiteral("Profile.mdb"));
    if (!path || !platform::files::isFile(*path))
        throw platform::db::DbError(platform::db::ErrorCode::FileNotFound,
                                    QStringLiteral("no Profile.mdb in %1").arg(appPath));
    return platform::db::Workspace().openDatabase(*path);
}

// The user's name as a folder name below Extras: one component, whatever it holds.
QString folderNameOf(QString userName) {
    userName.replace(QLatin1Char('/'), QLatin1Char('_'));
    userName.replace(QLatin1Char('\\'), QLatin1Char('_'));
    userName = userName.trimmed();
    if (userName.isEmpty() || userName == QStringLiteral(".") || userName == QStringLiteral(".."))
        userName = QStringLiteral("_");
    return userName;
}

InstallOutcome failure(const QString& message) {
    return {false, message};
}

} // namespace

QByteArray CarriedPackage() {
    QFile resource(QStringLiteral(":/progloader/Tessmaze.app"));
    return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
}

QString PromptText() {
    return QStringLiteral("Please select user you wish to install '%1' to:").arg(kDisplayName);
}

QString WindowTitle() {
    return kDisplayName + QStringLiteral(" Auto Install");
}

std::optional<InstallerStart> OpenInstaller() {
    const std::optional<QString> appPath = olderValue("AppPath");
    const std::optional<QString> lastUser = olderValue("LastUser");
    if (!appPath || !lastUser)
        return std::nullopt;
    InstallerStart start;
    start.appPath = *appPath;
    start.lastUser = *lastUser;
    try {
        platform::db::Database profile = openProfile(start.appPath);
        platform::db::Recordset users = profile.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT UserName,Path FROM UserData ORDER BY UserName ASC"));
        for (; !users.isEof(); users.moveNext())
            start.users << users.value(0).toString();
    } catch (const platform::db::DbError&) {
        return std::nullopt;
    }
    // The list keeps its entries sorted, as a sorted combo box does.
    std::stable_sort(
        start.users.begin(), start.users.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (int i = 0; i < start.users.size(); ++i) {
        if (start.users[i].compare(start.lastUser, Qt::CaseInsensitive) == 0) {
            start.selected = i;
            break;
        }
    }
    QDir(start.appPath).mkpath(QStringLiteral("Extras"));
    return start;
}

InstallOutcome InstallPackage(const QString& appPath, const QString& userName,
                              const QByteArray& package, bool keepCopy) {
    if (userName.isEmpty())
        return failure(kNoUserChosenText);
    if (package.isEmpty())
        return failure(QStringLiteral("The application %1 is missing from this program.")
                           .arg(kPackageFileName));
    std::optional<QString> storedPath;
    try {
        platform::db::Database profile = openProfile(appPath);
        platform::db::Recordset user = profile.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT Path FROM UserData WHERE UserName = ?"), {userName});
        if (!user.isEof())
            storedPath = user.value(0).toString();
    } catch (const platform::db::DbError& error) {
        return failure(QStringLiteral("The user list cannot be read: %1").arg(error.message()));
    }
    if (!storedPath)
        return failure(QStringLiteral("The user %1 is not in the user list.").arg(userName));
    const std::optional<QString> userFolder = UserFolderIn(appPath, NormaliseUserPath(*storedPath));
    const std::optional<QString> acc =
        userFolder ? platform::files::locate(*userFolder, QStringLiteral("Acc")) : std::nullopt;
    if (!acc || !platform::files::isFolder(*acc))
        return failure(QStringLiteral("The user %1 has no folder for applications to install "
                                      "(Acc in the user's folder).")
                           .arg(userName));
    const QString target = platform::files::resolve(QDir(*acc).filePath(kPackageFileName));
    if (!platform::files::writeFile(target, package))
        return failure(
            QStringLiteral("%1 cannot be written.").arg(QDir::toNativeSeparators(target)));

    if (keepCopy) {
        const QString extras = QDir(appPath).filePath(QStringLiteral("Extras"));
        const QString copyFolder = QDir(extras).filePath(folderNameOf(userName));
        const QString copy = platform::files::resolve(QDir(copyFolder).filePath(kPackageFileName));
        if (!QDir().mkpath(copyFolder) || !platform::files::copyFile(target, copy))
            return failure(QStringLiteral("The application was queued for %1, but its copy %2 "
                                          "cannot be written.")
                               .arg(userName, QDir::toNativeSeparators(copy)));
    }
    return {true, {}};
}

} // namespace progloader
