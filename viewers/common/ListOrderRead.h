#pragma once
// The order of a long list that sorts itself (no index serves it: a user's
// older database until the program has made the list's indexes): every
// row's number and record id, in the list's order, read on a connection and
// a thread of its own. SQLite sorts the whole list for it, which takes a
// moment on a large user, and the user-interface thread goes on showing and
// paging the list meanwhile.

#include "viewers/common/DatabaseThread.h"
#include "viewers/common/RecordDoc.h"

#include <optional>
#include <vector>

namespace viewer {

// The rows of a query of the list's order (RecordDoc::listKeysQueryText) on
// the database, as keys.
std::vector<ListKey> readOrderKeys(platform::db::Database& db, const QString& sql);

class ListOrderRead {
public:
    // Starts reading the order `sql` gives from the database file, on a
    // connection that can only read: whatever the query, the thread never
    // writes the user's records. A read still going when the object goes is
    // stopped and waited for.
    ListOrderRead(const QString& databaseFile, const QString& sql);

    // The read is over: take() returns at once.
    bool finished() const { return m_thread.finished(); }
    // The keys, once the read is over (it is waited for); none when the
    // read failed or was taken already.
    std::optional<std::vector<ListKey>> take();

private:
    std::vector<ListKey> m_keys;
    bool m_taken = false;
    DatabaseThread m_thread; // last: starts once the rest is ready
};

} // namespace viewer
