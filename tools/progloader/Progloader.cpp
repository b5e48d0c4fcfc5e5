/*
 * Lists the users of the profile and queues a package for one of them. OpenInstaller() reads the
 * two settings and the user list into an InstallerStart; InstallPackage() later opens the profile
 * again, finds the user's folder, enters the gate for it and writes the package, then the copy if
 * one is wanted. Nothing is shown from here: failures come back as a StartProblem or an
 * InstallOutcome with a text for the caller, and database errors are turned into such texts too.
 */
#include "Progloader.h"

#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderWrite.h"
#include "platform/instance/UserFolderGate.h"
#include "platform/settings/Settings.h"
#include "sync/records/UserFolders.h"
#include "sync/records/UserLookup.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace progloader {

namespace {

// The checked read keeps a settings fault apart from an absent value; OpenInstaller() needs both,
// as only the absent value counts as not set up.
platform::settings::ValueRead olderValue(const char* name) {
    return platform::settings::readValueChecked(platform::settings::Hive::CurrentUser,
                                                platform::settings::kOlderKey,
                                                QString::fromLatin1(name));
}

// A missing file is thrown as a DbError like any other failure to open, so callers need one catch.
// Its code FileNotFound makes ProfileProblem() set notSetUp.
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
    // Both separators are replaced, so "a/b" becomes "a_b" and cannot name a folder inside
    // another. Different names can end up the same: "a\b" gives "a_b" as well.
    userName.replace(QLatin1Char('/'), QLatin1Char('_'));
    userName.replace(QLatin1Char('\\'), QLatin1Char('_'));
    userName = userName.trimmed();
    // Must follow the trimming, as a name of blanks is empty only then. An empty name or "." would
    // put the copy into Extras itself, and ".." into the program folder.
    if (userName.isEmpty() || userName == QStringLiteral(".") || userName == QStringLiteral(".."))
        userName = QStringLiteral("_");
    return userName;
}

InstallOutcome failure(const QString& message) {
    return {false, message};
}

// Writes through `write`, the file and why in the outcome when it fails.
template <typename Write> InstallOutcome written(const QString& file, Write write) {
    QString reason;
    // Declared after `reason`, so it is destroyed first: its callback holds a reference to that
    // string.
    platform::files::ScopedWriteFailureSink sink(
        [&reason](const platform::files::WriteFailure& failure) { reason = failure.reason(); });
    if (write())
        return {true, {}};
    // `reason` stays empty when `write` returns false without a failure being reported to the
    // sink; the general wording then stands in.
    return failure(QStringLiteral("%1 cannot be written: %2.")
                       .arg(QDir::toNativeSeparators(file),
                            reason.isEmpty() ? QStringLiteral("it cannot be replaced") : reason));
}

// A folder that leads outside the program folder (a link someone left) is
// nobody's queue.
InstallOutcome outside(const QString& folder) {
    return failure(QStringLiteral("%1 leads outside the program folder; nothing was written there.")
                       .arg(QDir::toNativeSeparators(folder)));
}

} // namespace

QByteArray CarriedPackage() {
    QFile resource(QStringLiteral(":/progloader/Tessmaze.app"));
    // A resource that cannot be opened gives an empty array, which InstallPackage() turns down
    // with a message.
    return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
}

QString PromptText() {
    return QStringLiteral("Please select user you wish to install '%1' to:").arg(kDisplayName);
}

QString WindowTitle() {
    return kDisplayName + QStringLiteral(" Auto Install");
}

QString StartProblem::message() const {
    if (notSetUp)
        return kUserInfoErrorText + QStringLiteral("\r\n\r\n") + detail;
    return detail + QStringLiteral("\r\n\r\nError retrieving user information.");
}

StartProblem ProfileProblem(const QString& file, const platform::db::DbError& error) {
    using platform::db::ErrorCode;
    StartProblem problem;
    problem.detail = QStringLiteral("%1 cannot be read: %2.")
                         .arg(QDir::toNativeSeparators(file), platform::db::plainReason(error));
    // Only what is missing says the suite or a user was never set up.
    problem.notSetUp = error.code() == ErrorCode::FileNotFound ||
                       error.code() == ErrorCode::InvalidPath ||
                       error.code() == ErrorCode::TableNotFound;
    return problem;
}

std::optional<InstallerStart> OpenInstaller(StartProblem* problem) {
    // Fills `problem` only when the caller passed one, so OpenInstaller() can also be called
    // without an argument.
    const auto fail = [problem](const StartProblem& what) {
        if (problem)
            *problem = what;
        return std::nullopt;
    };
    const platform::settings::ValueRead appPath = olderValue("AppPath");
    const platform::settings::ValueRead lastUser = olderValue("LastUser");
    // The values are checked in this order, so when both are missing the message names AppPath.
    for (const auto& [read, name] :
         {std::pair(&appPath, "AppPath"), std::pair(&lastUser, "LastUser")}) {
        // A settings file that lost the value is no missing set-up.
        if (!read->fault.isEmpty())
            return fail({read->fault, false});
        if (!read->value)
            return fail({QStringLiteral("The setting %1 is missing from %2.")
                             .arg(QLatin1String(name), platform::settings::kOlderKey),
                         true});
    }
    // The loop above has returned unless both values are there, which the two dereferences below
    // rely on.
    InstallerStart start;
    start.appPath = *appPath.value;
    start.lastUser = *lastUser.value;
    try {
        platform::db::Database profile = openProfile(start.appPath);
        platform::db::Recordset users = profile.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT UserName,Path FROM UserData ORDER BY UserName ASC"));
        for (; !users.isEof(); users.moveNext())
            start.users << users.value(0).toString();
    } catch (const platform::db::DbError& error) {
        // The path is put together from folder and file name, so the message can name the file
        // even when it was not found.
        return fail(
            ProfileProblem(QDir(start.appPath).filePath(QStringLiteral("Profile.mdb")), error));
    }
    // The list keeps its entries sorted, as a sorted combo box does.
    std::stable_sort(
        start.users.begin(), start.users.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Names that differ only in case keep the query's order after the stable sort, and the first
    // that matches is selected. Without a match `selected` stays -1.
    for (int i = 0; i < start.users.size(); ++i) {
        if (start.users[i].compare(start.lastUser, Qt::CaseInsensitive) == 0) {
            start.selected = i;
            break;
        }
    }
    // The result is not checked, so a failure here does not stop the start. InstallPackage() makes
    // the folders again when a copy is wanted.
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
    // Carries the path out of the try block, so the profile goes out of scope before the gate is
    // entered. Still unset afterwards, it means that no user was found.
    std::optional<QString> storedPath;
    try {
        platform::db::Database profile = openProfile(appPath);
        const UserMatch user = FindUser(profile, userName);
        // Several users fit the name: the choice is left to the person, and nothing is written.
        if (user.result == UserMatch::Result::Ambiguous)
            return failure(AmbiguousUserText(user.names, profile.path()));
        if (user.found())
            storedPath = user.path;
    } catch (const platform::db::DbError& error) {
        return failure(QStringLiteral("The user list cannot be read: %1").arg(error.message()));
    }
    if (!storedPath)
        return failure(QStringLiteral("The user %1 is not in the user list.").arg(userName));
    // Shared by two cases: a stored path that gives no user folder, and a user folder without an
    // Acc folder.
    const auto noQueue = [&userName] {
        return failure(QStringLiteral("The user %1 has no folder for applications to install "
                                      "(Acc in the user's folder).")
                           .arg(userName));
    };
    const std::optional<QString> userFolder = UserFolderIn(appPath, NormaliseUserPath(*storedPath));
    if (!userFolder)
        return noQueue();
    const auto notQueued = [&userName](const QString& why) {
        return failure(
            QStringLiteral("The application was not queued for %1. %2").arg(userName, why));
    };
    // Through the gate, and held until the package is in place: a restore
    // that replaced the folder meanwhile would take the package to the trash
    // with the folder it replaced. The session installs from the queue:
    // nothing is changed under it either.
    platform::instance::UserFolderGate gate(QStringLiteral("Progloader"));
    if (!gate.enter(appPath, *userFolder))
        return notQueued(gate.refusal());
    // Asks for leave to write on top of the entered gate, each with its own refusal text. Both
    // objects live until the function returns, so the copy to Extras is made while they are held
    // too.
    const platform::instance::FolderWrite write(gate);
    if (!write.allowed())
        return notQueued(write.refusal());
    // Looked up only once the gate is held. Found earlier, the folder could be replaced between
    // this check and the write.
    const std::optional<QString> acc = platform::files::locate(*userFolder, QStringLiteral("Acc"));
    if (!acc || !platform::files::isFolder(*acc))
        return noQueue();
    if (!platform::files::isInside(appPath, *acc))
        return outside(*acc);
    const QString target = platform::files::resolve(QDir(*acc).filePath(kPackageFileName));
    // Returns only on failure; after a successful write control goes on to the optional copy.
    if (InstallOutcome queued =
            written(target, [&] { return platform::files::writeFile(target, package); });
        !queued.ok)
        return queued;

    if (keepCopy) {
        const QString extras = QDir(appPath).filePath(QStringLiteral("Extras"));
        const QString copyFolder = QDir(extras).filePath(folderNameOf(userName));
        const QString copy = platform::files::resolve(QDir(copyFolder).filePath(kPackageFileName));
        // The place is checked before anything is made: mkpath runs only inside the second branch,
        // so no folder is created outside the program folder.
        InstallOutcome kept =
            !platform::files::isInside(appPath, copyFolder)
                ? outside(copyFolder)
                : written(copy, [&] {
                      // mkpath is also true for a folder that already exists. If it fails,
                      // copyFile is not called. The copy is taken from the file just queued, not
                      // from `package`.
                      return QDir().mkpath(copyFolder) && platform::files::copyFile(target, copy);
                  });
        // `ok` stays false although the package is in the Acc folder, and the message says that
        // only the copy failed. Calling again is possible, as the queued file is simply replaced.
        if (!kept.ok)
            kept.message = QStringLiteral("The application was queued for %1, but its copy: %2")
                               .arg(userName, kept.message);
        return kept;
    }
    return {true, {}};
}

} // namespace progloader
