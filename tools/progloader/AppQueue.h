#pragma once
// Progloader's work without a window: the program folder and last user from
// the older settings key, the users of Profile.mdb, and queuing the carried
// application in a user's `Acc` folder (with a copy under Extras on request).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace progloader {

inline const QString kPackageFile = QStringLiteral("Tessmaze.app");
inline const QString kDisplayName = QStringLiteral("Tessmaze");
inline const QString kSetupErrorText = QStringLiteral(
    "Error retrieving user information.\r\nPlease be sure Kavri Desktop has been properly "
    "installed and a user has been setup.");
inline const QString kErrorCaption = QStringLiteral("Kavri Application Installer");

struct AppQueueSetup {
    QString programFolder; // `AppPath`
    QString lastUser;      // `LastUser`
    QStringList users;     // `UserName` of every row, sorted
};

// The older key's `AppPath` and `LastUser` and the user list; the Extras
// folder is made. nullopt when the key, a value or the database is missing
// or unreadable (the caller shows kSetupErrorText and ends with -1).
std::optional<AppQueueSetup> readAppQueueSetup();

// The entry of `users` that is `lastUser` without regard to case; -1 none.
int lastUserEntry(const QStringList& users, const QString& lastUser);

// The carried package (built into the program), or nullopt.
std::optional<QByteArray> carriedPackage();

// Writes `package` as kPackageFile into the user's `Acc` folder (replacing an
// earlier one) and, with `copyToExtras`, copies it to Extras/<user>/. A
// message for the user when something failed (no user chosen, no row, no
// `Acc` folder, a name that is no folder name, a write or copy error);
// nullopt on success.
std::optional<QString> queueApplication(const AppQueueSetup& setup, const QString& userName,
                                        bool copyToExtras, const QByteArray& package);

} // namespace progloader
