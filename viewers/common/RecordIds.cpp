/*
 * Hands out record ids downwards from a stored counter, passing over those in use. The search only
 * reads: it takes the counter's value, then probes each database given and, for records with
 * files, the folder and the column of file names. A recycle database opened here can be one of
 * those probed. Storing the id found is a separate step, which makes the next search start below
 * it.
 */
#include "viewers/common/RecordIds.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "viewers/common/RecordProgram.h"

#include <QFileInfo>

namespace viewer {

using platform::db::Access;
using platform::db::Database;
using platform::db::DbError;
using platform::db::ErrorCode;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

bool fileTaken(const IdCounter& counter, qint32 id) {
    if (counter.fileFolder.isEmpty())
        return false;
    // The path found is in the spelling on disk, or as asked when nothing
    // has the name: looked at as it stands, without the folder searched again.
    const std::optional<QString> path =
        platform::files::locate(counter.fileFolder, attachmentName(id, counter.fileExtension));
    return path && QFileInfo::exists(*path);
}

} // namespace

qint32 nextFreeId(Database& appDb, const IdCounter& counter,
                  const std::vector<Database*>& databases) {
    const Recordset row = appDb.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT NewPC FROM ApplicationDB WHERE DatabaseName = ?"),
        {counter.appDbRow});
    if (row.isEof())
        throw DbError(ErrorCode::NoCurrentRecord,
                      QStringLiteral("no ApplicationDB row %1").arg(counter.appDbRow));
    // The table and column are the program's own names, never outside text.
    const QString held =
        QStringLiteral("SELECT RecordID FROM [%1] WHERE RecordID = ?").arg(counter.table);
    // With either the folder or the column empty, neither files nor file names are checked, and
    // the query built below is never run.
    const bool files = !counter.fileFolder.isEmpty() && !counter.fileColumn.isEmpty();
    const QString named =
        QStringLiteral("SELECT RecordID FROM [%1] WHERE RecordID >= 0 AND [%2] = ?")
            .arg(counter.table, counter.fileColumn);
    auto taken = [&](qint32 id) {
        for (Database* db : databases) {
            // Null entries are skipped, so a caller can pass a database it does not have.
            if (db && !db->openRecordset(RecordsetType::Snapshot, held, {id}).isEof())
                return true;
        }
        if (!files)
            return false;
        if (fileTaken(counter, id))
            return true;
        const QString name = attachmentName(id, counter.fileExtension);
        for (Database* db : databases) {
            if (db && !db->openRecordset(RecordsetType::Snapshot, named, {name}).isEof())
                return true;
        }
        return false;
    };
    // With NewPC 500, a row holding 499 and a file named for 498, the result is 497. A NewPC of 1
    // or less leaves no candidate and ends in the throw below.
    qint32 id = static_cast<qint32>(row.value(0).toLongLong()) - 1;
    while (id > 0 && taken(id))
        --id;
    if (id <= 0)
        throw DbError(ErrorCode::ReservedError,
                      QStringLiteral("no free id left below NewPC of %1").arg(counter.appDbRow));
    return id;
}

std::optional<Database> openRecycledIds(const QString& file, const QString& table) {
    if (file.isEmpty() || !platform::files::isFile(file))
        return std::nullopt;
    Database recycle = platform::db::openDatabase(file, Access::ReadOnly);
    // SQLite matches table names without regard to case, so this lookup must too, or a table
    // spelled differently would pass for absent and its ids for free.
    const Recordset tables = recycle.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                       "name = ? COLLATE NOCASE"),
        {table});
    // Without this, the id query would fail on the absent table.
    if (tables.value(0).toLongLong() == 0)
        return std::nullopt;
    return recycle;
}

void takeId(Database& appDb, const QString& appDbRow, qint32 id) {
    appDb.execute(QStringLiteral("UPDATE ApplicationDB SET NewPC = ? WHERE DatabaseName = ?"),
                  {id, appDbRow});
}

} // namespace viewer
