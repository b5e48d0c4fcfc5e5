#pragma once
// The order of a long list (every row's number and record id, in the list's
// order) read on a connection and a thread of its own: SQLite sorts the
// whole list for it, which takes a moment on a large user, and the
// user-interface thread goes on showing and paging the list meanwhile.

#include "viewers/common/RecordDoc.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace viewer {

// The rows of a query of the list's order (RecordDoc::listKeysQueryText) on
// the database, as keys.
std::vector<ListKey> readOrderKeys(platform::db::Database& db, const QString& sql);

class ListOrderRead {
public:
    // Starts reading the order `sql` gives from the database file.
    ListOrderRead(const QString& databaseFile, const QString& sql);
    // A read still going is stopped, and its thread waited for.
    ~ListOrderRead();
    ListOrderRead(const ListOrderRead&) = delete;
    ListOrderRead& operator=(const ListOrderRead&) = delete;

    // The read is over: take() returns at once.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // The keys, once the read is over (it is waited for); none when the
    // read failed or was taken already.
    std::optional<std::vector<ListKey>> take();

private:
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    std::atomic_bool m_finished{false};
    std::vector<ListKey> m_keys;
    bool m_read = false;  // m_keys holds the whole order
    std::thread m_thread; // last: starts once the rest is ready
};

} // namespace viewer
