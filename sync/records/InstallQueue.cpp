/*
 * Finds a user's installation queue and lists or recognises the files waiting in it; listing and
 * name test share the same two patterns, so a changed pattern reaches both.
 */
#include "sync/records/InstallQueue.h"

#include "platform/files/Files.h"

std::optional<QString> QueueFolderIn(const QString& userFolder) {
    // Stops an empty path before the queue name is looked up below it.
    if (userFolder.isEmpty())
        return std::nullopt;
    return platform::files::locate(userFolder, kQueueFolderName);
}

QStringList QueuedApplications(const QString& queueFolder) {
    return platform::files::listFiles(queueFolder, kQueuedApplicationPattern)
        .value_or(QStringList());
}

QStringList QueuedDatabases(const QString& queueFolder) {
    return platform::files::listFiles(queueFolder, kQueuedDatabasePattern).value_or(QStringList());
}

bool IsQueuedFileName(const QString& name) {
    return platform::files::matchesWildcard(name, kQueuedApplicationPattern) ||
           platform::files::matchesWildcard(name, kQueuedDatabasePattern);
}
