#include "dock/rosterkeep/UserFolderCopy.h"

#include "platform/db/DatabaseCopy.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace files = platform::files;

namespace rosterkeep {

bool IsDatabaseCompanion(const QString& name) {
    for (const char* suffix : {".mdb-wal", ".mdb-shm", ".mdb-journal"}) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool CopyUserFolder(const QString& from, const QString& to) {
    if (!QFileInfo(from).isDir() || !QDir(from).isReadable()) {
        qWarning().noquote() << "Folder" << from << "cannot be read";
        return false;
    }
    const QFileInfoList entries = QDir(from).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isSymLink() || IsDatabaseCompanion(name))
            continue;
        const QString target = files::resolve(to + QLatin1Char('/') + name);
        if (entry.isDir()) {
            if (files::makeFolder(target) == files::MakeFolderResult::Failed ||
                !files::isFolder(target) || !CopyUserFolder(entry.absoluteFilePath(), target)) {
                qWarning().noquote()
                    << "Folder" << entry.absoluteFilePath() << "not copied to" << target;
                return false;
            }
            continue;
        }
        if (name.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive)) {
            try {
                platform::db::copyDatabaseFile(entry.absoluteFilePath(), target);
            } catch (const platform::db::DbError& e) {
                qWarning().noquote()
                    << "Database" << entry.absoluteFilePath() << "not copied:" << e.message();
                return false;
            }
            continue;
        }
        if (!files::copyFile(entry.absoluteFilePath(), target)) {
            qWarning().noquote() << "File" << entry.absoluteFilePath() << "not copied to" << target;
            return false;
        }
    }
    return true;
}

} // namespace rosterkeep
