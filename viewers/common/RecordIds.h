#pragma once
// The ids of records made on the PC, for every viewer and every counter of
// theirs. They count down from the NewPC of a counter row in ApplicationDB
// and step past every id already taken: by a row of the table in Current.mdb
// or in Archive.mdb (a user's two record databases share one range of ids,
// and a record keeps its id when it moves between them), or by a file named
// after the id in the attachment folder. A counter set back (a restored
// backup, a synchronisation that handed the range out again) so never gives
// an id twice, and a later Delete never takes two records with it.

#include <QString>
#include <vector>

namespace platform::db {
class Database;
}

namespace viewer {

struct IdCounter {
    QString appDbRow; // the ApplicationDB row whose NewPC counts ("Memo", "ToDoVoice")
    QString table;    // the table whose RecordID the ids become
    // Records whose file is named after their id (attachmentName): the
    // folder (absolute), the extension and the column of `table` naming a
    // record's file. An id is then taken too while its file is there, or a
    // record of either database names it (a name from elsewhere), so a new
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

// Stores `id` as the counter's NewPC: the lowest id handed out so far, so the
// ids stepped past are never handed out later either.
void takeId(platform::db::Database& appDb, const QString& appDbRow, qint32 id);

} // namespace viewer
