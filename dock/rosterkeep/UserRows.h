#pragma once
// Rows of UserData as the user manager reads and writes them, in Profile.mdb
// and in the backup's profile.mdb alike. Every value is bound; a row is
// reached by its key. These throw platform::db::DbError.

#include "dock/rosterkeep/UserManager.h"

#include <optional>
#include <vector>

namespace rosterkeep {

// Every row, in name order (without regard to case, as the table sorts).
std::vector<UserRecord> ReadUserRows(platform::db::Database& database);
// The row with this key; nullopt when there is none.
std::optional<UserRecord> ReadUserRow(platform::db::Database& database, qint64 key);
// Adds the row (the twelve columns; StationNo stays unset) and gives its key.
qint64 InsertUserRow(platform::db::Database& database, const UserRecord& row);

// In one transaction: deletes every row whose UserName equals the row's
// exactly (letter case counts) and adds the row. Gives the rows it deleted.
std::vector<UserRecord> ReplaceUserRows(platform::db::Database& database, const UserRecord& row);

} // namespace rosterkeep
