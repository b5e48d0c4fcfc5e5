#pragma once
// Expense's kept number of items in each folder beside what counting the
// table gives: whatever program writes the table (the viewer, the conduit,
// another program's connection), the two agree.

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QString>
#include <map>

namespace kavritest {

// By folder as SQLite types and shows its value ("integer 1", "text abc"),
// so that values of other types never fall together.
struct FolderLengths {
    std::map<QString, qint64> kept;    // folders with items, as the table of lengths holds them
    std::map<QString, qint64> counted; // the same, counted in Expense
};

inline FolderLengths folderLengths(platform::db::Database& db) {
    using platform::db::Recordset;
    using platform::db::RecordsetType;
    FolderLengths lengths;
    for (Recordset rows =
             db.openRecordset(RecordsetType::Snapshot,
                              QStringLiteral("SELECT typeof(Lead) || ' ' || Lead, Listed FROM "
                                             "Expense_CategoryLengths WHERE Listed <> 0"));
         !rows.isEof(); rows.moveNext())
        lengths.kept[rows.value(0).toString()] = rows.value(1).toLongLong();
    for (Recordset rows = db.openRecordset(
             RecordsetType::Snapshot,
             QStringLiteral("SELECT typeof(Category) || ' ' || Category, count(*) FROM Expense "
                            "WHERE RecordID >= 0 AND Category IS NOT NULL GROUP BY Category"));
         !rows.isEof(); rows.moveNext())
        lengths.counted[rows.value(0).toString()] = rows.value(1).toLongLong();
    return lengths;
}

} // namespace kavritest
