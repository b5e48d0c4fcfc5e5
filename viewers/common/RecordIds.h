#pragma once
// The ids of records made on the PC, for every viewer and every counter of
// theirs. They count down from the NewPC of a counter row in ApplicationDB
// and step past every id already taken: by a row of the table in Current.mdb
// or in Archive.mdb (a user's two record databases share one range of ids,
// and a record keeps its id when it moves between them), in Recycle.mdb
// (the synchronisation keeps there the rows it replaced or deleted, and a
// row it moves there later replaces the one of its id: a recycled record
// would be lost for good), or by a file named after the id in the
// attachment folder. A counter set back (a restored backup, a
// synchronisation that handed the range out again) so never gives an id
// twice, and a later Delete never takes two records with it.

#include "platform/db/Database.h"

#include <QString>
#include <optional>
#include <vector>

namespace viewer {

struct IdCounter {
    QString appDbRow; // the ApplicationDB row whose NewPC counts ("Memo", "ToDoVoice")
    QString table;    // the table whose RecordID the ids become
    // Records whose file is named after their id (attachmentName): the
    // folder (absolute), the extension and the column of `table` naming a
    // record's file. An id is then taken too while its file is there, or a
    // record of any database asked names it (a name from elsewhere), so a new
    // record never writes over another's file. An empty folder: the id
    // names no file here (or the file is made before the row, under the id
    // given).
    QString fileFolder{};
    QString fileExtension{};
    QString fileColumn{};
};

// The next free id of the counter: NewPC - 1, or the first id below it that
// none of `databases` holds and no file takes. Nothing is written: the caller
// stores the id with takeId in the transaction of `appDb` it read NewPC in,
// so that another program handing out ids meanwhile waits for it. Throws
// DbError (also when the range below NewPC is used up).
qint32 nextFreeId(platform::db::Database& appDb, const IdCounter& counter,
                  const std::vector<platform::db::Database*>& databases);

// The user's Recycle.mdb (`file`), opened to read the ids of `table` it
// holds: nullopt when there is no such file, or no such table in it, which
// then holds none of its ids. Read-only: only the synchronisation writes
// there. Throws DbError when it cannot be read (or leads out of the program
// folder), so that no id it may hold is handed out unseen.
std::optional<platform::db::Database> openRecycledIds(const QString& file, const QString& table);

// Stores `id` as the counter's NewPC: the lowest id handed out so far, so the
// ids stepped past are never handed out later either.
void takeId(platform::db::Database& appDb, const QString& appDbRow, qint32 id);

} // namespace viewer
