#pragma once
// The user's installation queue: the Acc folder of the user's folder, where
// handheld applications (X.app) and handheld databases (X.kvb) wait for the
// next session. The session gives every file it handled another ending
// (.apo/.err, .kvo/.kvx), so the files still waiting are exactly those the
// queue lists here. The queue dialog and the session's install steps read it
// through these, so both always mean the same files.

#include <QString>
#include <QStringList>
#include <optional>

inline const QString kQueueFolderName = QStringLiteral("Acc");
inline const QString kQueuedApplicationPattern = QStringLiteral("*.app");
inline const QString kQueuedDatabasePattern = QStringLiteral("*.kvb");

// The queue folder of `userFolder` (absolute), as spelt on disk; nullopt
// while no user folder is known (empty). The folder may not exist.
std::optional<QString> QueueFolderIn(const QString& userFolder);

// Names of the waiting applications, of the waiting databases, sorted without
// regard to case; empty when the folder cannot be read.
QStringList QueuedApplications(const QString& queueFolder);
QStringList QueuedDatabases(const QString& queueFolder);

// True for a name the session installs: one ending in .app or .kvb, in any
// letter case.
bool IsQueuedFileName(const QString& name);
