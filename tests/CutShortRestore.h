#pragma once
// For tests: a restore of a user's folder that a kill cut short once its copy
// of the backup was complete (or at `killedAt`), as the user manager leaves
// it. The next program through the gate finishes it: the copy goes in, the
// row is written again, and the folder it replaced goes to the trash. The
// "backup" is the folder's own files and the user's own row as they stand,
// so the program that comes next finds the user as before, and only what it
// tells differs.

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/instance/FolderHold.h"
#include "platform/instance/UserFolderRestore.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

namespace kavritest {

inline void cutShortRestore(
    const QString& programFolder, const QString& folderName, const QString& userName,
    platform::instance::RestoreStep killedAt = platform::instance::RestoreStep::Staged) {
    namespace instance = platform::instance;
    const QString folder = programFolder + QLatin1Char('/') + folderName;
    instance::ProfileRow row{userName, {}};
    {
        platform::db::Database profile =
            platform::db::openDatabase(programFolder + QStringLiteral("/Profile.mdb"));
        const platform::db::Recordset rows = profile.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select * from UserData where UserName = ?"), {userName});
        ASSERT_FALSE(rows.isEof()) << userName.toStdString();
        for (int i = 0; i < rows.fieldCount(); ++i)
            row.columns.append({rows.fieldName(i), rows.value(i)});
    }
    const instance::ScopedRestoreStop kill(
        [killedAt](instance::RestoreStep step) { return step == killedAt; });
    instance::FolderHold hold(QStringLiteral("Rosterkeep"));
    ASSERT_TRUE(hold.takeAlone(folder));
    const instance::RestoreOutcome outcome =
        instance::UserFolderRestore(programFolder, folderName)
            .run(row, false, [&folder](const QString& staging) {
                QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                     QDirIterator::Subdirectories);
                while (entries.hasNext()) {
                    const QString from = entries.next();
                    const QString to = staging + from.mid(folder.size());
                    if (entries.fileInfo().isDir() ? !QDir().mkpath(to)
                                                   : !platform::files::copyFile(from, to))
                        return from;
                }
                return QString();
            });
    ASSERT_TRUE(outcome.stopped) << outcome.failure.toStdString();
}

// What the program that finishes it tells its user.
inline QString finishedRestoreText(const QString& programFolder, const QString& folderName) {
    const QString programs = QDir::cleanPath(QDir(programFolder).absolutePath());
    return QStringLiteral("A restore of %1 that was cut short has been finished. The replaced "
                          "folder, with the files as they were before the restore, is in the "
                          "trash as \"%2\" (from %3).")
        .arg(QDir::toNativeSeparators(programs + QLatin1Char('/') + folderName),
             folderName + platform::instance::kRestoreCopySuffix,
             QDir::toNativeSeparators(programs));
}

} // namespace kavritest
