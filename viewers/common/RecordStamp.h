#pragma once
// A record's stored rows as one short text that changes whenever any value
// of them changes: what an edit dialog compares at OK with the record as it
// opened it, and what a move between the databases notes of the rows it
// wrote, to tell later whether someone else changed them since.

#include <QString>

namespace platform::db {
class Database;
}

namespace viewer {

// The stamp of the rows of `id` in `table` of `db`; empty when it has none.
// Throws DbError.
QString recordStamp(platform::db::Database& db, const QString& table, qint32 id);

} // namespace viewer
