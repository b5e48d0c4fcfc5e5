#pragma once
// Work on a database file on a connection and a thread of its own, while the
// user-interface thread goes on with its own connection: the thread stops
// (its statement ends with an error) and is waited for when the work goes.

#include "platform/db/Database.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace viewer {

class DatabaseThread {
public:
    // The work gets the database, and whether it is being stopped (a
    // statement that failed because of that failed for no fault of its own).
    using Work = std::function<void(platform::db::Database&, const std::atomic_bool& stopping)>;

    // Starts `work` on `file`, opened with `access`. `done`, when given, is
    // called on the thread once the work is over (finished() is true then),
    // whether or not it failed.
    DatabaseThread(const QString& file, platform::db::Access access, Work work,
                   std::function<void()> done = {});
    // Work still going is stopped, and its thread waited for.
    ~DatabaseThread();
    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    const QString& file() const { return m_file; }
    // The work is over: wait() returns at once.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    void wait();
    // Once waited for: whether the work (the file's opening included) failed,
    // and the database's error when that was the cause.
    bool failed() const { return m_failed; }
    const std::optional<platform::db::DbError>& error() const { return m_error; }

private:
    QString m_file;
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    std::atomic_bool m_finished{false};
    bool m_failed = false;
    std::optional<platform::db::DbError> m_error;
    std::thread m_thread; // last: starts once the rest is ready
};

} // namespace viewer
