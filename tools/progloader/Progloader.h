#pragma once
// The one-application installer's rules: it carries one handheld application
// and queues it for a user chosen from the profile, in the user's Acc folder,
// from where the next synchronisation installs it; on request it keeps a copy
// in the program folder's Extras folder, under the user's name. No window.

#include "platform/db/DbError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace progloader {

inline const QString kPackageFileName = QStringLiteral("Tessmaze.app");
inline const QString kDisplayName = QStringLiteral("Tessmaze");
inline const QString kErrorCaption = QStringLiteral("Kavri Application Installer");
inline const QString kUserInfoErrorText =
    QStringLiteral("Error retrieving user information.\r\nPlease be sure Kavri Desktop has been "
                   "properly installed and a user has been setup.");
inline const QString kNoUserChosenText =
    QStringLiteral("Please choose the user you wish to install the application to.");

// The application the program carries, byte for byte.
QByteArray CarriedPackage();

// "Please select user you wish to install 'Tessmaze' to:"
QString PromptText();
// "Tessmaze Auto Install"
QString WindowTitle();

struct InstallerStart {
    QString appPath;
    QString lastUser;
    QStringList users; // the profile's user names, sorted without regard to case
    int selected = -1; // the entry equal to the last user, without regard to case
};

// Why the installer cannot start.
struct StartProblem {
    QString detail;        // the value or the file, and the reason
    bool notSetUp = false; // a value, the profile or its user list is missing
    // The box's text. Something not set up follows kUserInfoErrorText; any
    // other failure (a full disk, a damaged or busy file, a settings file
    // that cannot be read) comes first, so it is not taken for a missing user.
    QString message() const;
};

// The problem of a profile `file` that cannot be read.
StartProblem ProfileProblem(const QString& file, const platform::db::DbError& error);

// Reads `AppPath` and `LastUser` from the older settings key (only there),
// lists the profile's users and makes the Extras folder. nullopt when either
// value is missing or the profile cannot be read, with what failed in
// `problem`: the program then shows its message() and ends with exit code -1.
std::optional<InstallerStart> OpenInstaller(StartProblem* problem = nullptr);

struct InstallOutcome {
    bool ok = false;
    QString message; // what went wrong, naming the user, file or folder
};

// Writes `package` whole as Tessmaze.app into the user's Acc folder, replacing
// an earlier copy, and with `keepCopy` copies it to Extras/<user name>/. A
// link left where a file goes is replaced, never written through, and no
// folder that leads outside the program folder is written to.
InstallOutcome InstallPackage(const QString& appPath, const QString& userName,
                              const QByteArray& package, bool keepCopy);

} // namespace progloader
