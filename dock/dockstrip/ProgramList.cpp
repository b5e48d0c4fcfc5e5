/*
 * Reads the whole program table into memory in one pass, so the list returned does not depend on
 * the open database. An error thrown on the way passes to the caller, and no partial list is
 * returned.
 */
#include "dock/dockstrip/ProgramList.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

namespace dockstrip {

// The rows are read by position, so with "*" the table's column order must stay as it is.
const QString ProgramList::kQuery =
    QStringLiteral("Select * FROM ProgramInfo ORDER BY ProgramName ASC");

std::vector<ProgramEntry> ProgramList::read(const QString& path) {
    platform::db::Database db = platform::db::openDatabase(path);
    platform::db::Recordset rows = db.openRecordset(platform::db::RecordsetType::Snapshot, kQuery);
    std::vector<ProgramEntry> programs;
    // Columns by position: 1 path, 2 icon, 3 caption.
    for (; !rows.isEof(); rows.moveNext())
        programs.push_back(
            {rows.value(1).toString(), rows.value(2).toString(), rows.value(3).toString()});
    return programs;
}

} // namespace dockstrip
