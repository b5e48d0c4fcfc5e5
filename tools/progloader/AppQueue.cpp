/*
 * Reads the program folder, last user and user list, and writes a package into the folder of one
 * user. The setup from readAppQueueSetup() is handed to queueApplication(), which opens the
 * profile database again to look up that user's path. Database errors are caught here and come
 * back as plain results: nullopt from the reader, a message from queueApplication(), where nullopt
 * means success instead.
 */
#include "tools/progloader/AppQueue.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "sync/records/UserFolders.h"

#include <QDir>
#include <QFile>

namespace settings = platform::settings;
namespace db = platform::db;

namespace progloader {

std::optional<AppQueueSetup> readAppQueueSetup() {
    const auto user = settings::Hive::CurrentUser;
    // Only the older key: the suite's own key is never read here.
    if (!settings::keyExists(user, settings::kOlderKey)) {
        return std::nullopt;
    }
    // Both values must be present, as they are dereferenced below; one alone is treated like a
    // missing key.
    const auto folder = settings::readValue(user, settings::kOlderKey, QStringLiteral("AppPath"));
    const auto last = settings::readValue(user, settings::kOlderKey, QStringLiteral("LastUser"));
    if (!folder || !last) {
        return std::nullopt;
    }
    AppQueueSetup setup{*folder, *last, {}};
    try {
        const auto profile = platform::files::locate(*folder, QStringLiteral("Profile.mdb"));
        if (!profile || !QFile::exists(*profile)) {
            return std::nullopt;
        }
        db::Database database = db::openDatabase(*profile);
        db::Recordset rows = database.openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral("SELECT UserName,Path FROM UserData ORDER BY UserName ASC"));
        for (; !rows.isEof(); rows.moveNext()) {
            setup.users << rows.value(0).toString();
        }
    } catch (const db::DbError&) {
        return std::nullopt;
    }
    // Sorts again without regard to case, so the order does not depend on how the database
    // compares names.
    setup.users.sort(Qt::CaseInsensitive);
    // The result is not checked: a folder that cannot be made does not stop the setup from being
    // returned.
    QDir(*folder).mkpath(QStringLiteral("Extras"));
    return setup;
}

int lastUserEntry(const QStringList& users, const QString& lastUser) {
    for (int i = 0; i < users.size(); ++i) {
        // The first match wins: for the users Anna and Bert and the last user "BERT" the result is
        // 1.
        if (users[i].compare(lastUser, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

std::optional<QByteArray> carriedPackage() {
    QFile file(QStringLiteral(":/progloader/140"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // An empty resource gives an empty array, not nullopt; nullopt means that it could not be
    // opened.
    return file.readAll();
}

std::optional<QString> queueApplication(const AppQueueSetup& setup, const QString& userName,
                                        bool copyToExtras, const QByteArray& package) {
    if (userName.isEmpty()) {
        return QStringLiteral("Please select the user to install '%1' to.").arg(kDisplayName);
    }
    const QString failed =
        QStringLiteral("'%1' could not be installed for %2: ").arg(kDisplayName, userName);
    QString userPath;
    try {
        const auto profile =
            platform::files::locate(setup.programFolder, QStringLiteral("Profile.mdb"));
        db::Database database = db::openDatabase(profile.value_or(QString()));
        // The name is bound: any name a user can have is found as it is.
        const db::Recordset row = database.openRecordset(
            db::RecordsetType::Snapshot,
            QStringLiteral("SELECT Path FROM UserData WHERE UserName = ?"), {userName});
        if (row.isEof()) {
            return failed + QStringLiteral("the user is not in the profile database.");
        }
        userPath = row.value(0).toString();
    } catch (const db::DbError& error) {
        return failed + QString::fromUtf8(error.what());
    }
    // The stored path is normalised before it is looked up below the program folder. A path that
    // gives no folder ends in the same message as a missing Acc folder.
    const auto userFolder = UserFolderIn(setup.programFolder, NormaliseUserPath(userPath));
    const auto acc = userFolder ? UserFolderFile(*userFolder, QStringLiteral("Acc")) : std::nullopt;
    // isDir() is false for a missing path and also for a plain file named Acc.
    if (!acc || !QFileInfo(*acc).isDir()) {
        return failed + QStringLiteral("the user's Acc folder is missing.");
    }
    if (!WriteFileInFolder(*acc + QLatin1Char('/'), kPackageFile, package)) {
        return failed + QStringLiteral("the file could not be written in %1.").arg(*acc);
    }
    // The package is already in the Acc folder here and stays there if a step below fails; such a
    // message concerns the copy.
    if (copyToExtras) {
        // The user's name becomes a folder name: it must stay one folder
        // below Extras.
        if (userName == QStringLiteral(".") || userName == QStringLiteral("..") ||
            userName.contains(QLatin1Char('/')) || userName.contains(QLatin1Char('\\'))) {
            return failed + QStringLiteral("the name cannot be a folder name for the copy.");
        }
        const QString extras =
            QDir(setup.programFolder).filePath(QStringLiteral("Extras/") + userName) +
            QLatin1Char('/');
        if (!WriteFileInFolder(extras, kPackageFile, package)) {
            return failed + QStringLiteral("the copy could not be written in %1.").arg(extras);
        }
    }
    return std::nullopt;
}

} // namespace progloader
