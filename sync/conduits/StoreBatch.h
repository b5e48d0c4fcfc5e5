#pragma once
// The desktop stores of one routine: one transaction per database they touch,
// committed every kBatchRecords records or kBatchTime, before the routine's
// marks, before the user is asked anything and on every exit. Each record is
// a savepoint inside it, so a record the database refuses is undone alone.
// A session killed mid-routine loses at most the uncommitted stores, and the
// marks, committed only after them, make the next session carry those again.
//
// The routine's "Sync to PC" count is the batch's too: a store counts only
// while the database keeps it, so a record whose savepoint could not be closed,
// or whose batch failed to commit, is not said to have been synchronised.

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <vector>

namespace platform::db {
class Database;
class Transaction;
} // namespace platform::db

enum class StoreResult : int;

class StoreBatch {
public:
    static constexpr int kBatchRecords = 250;
    static constexpr qint64 kBatchTimeMs = 500;

    StoreBatch();
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;
    ~StoreBatch();

    // A transaction on `database` from here to the next commit. The batch
    // commits its databases in the order they joined it.
    void join(platform::db::Database* database);

    // One record's stores, in a savepoint on `database` within the batch;
    // what `storeRecord` counted as stored on the PC stays counted only when
    // the result is Stored.
    StoreResult store(platform::db::Database* database,
                      const std::function<StoreResult()>& storeRecord);

    // After each record: the batch commits when it is big or old enough.
    void recordDone();

    // Commits what is open, in order; once one commit fails the later
    // transactions are rolled back. False when any commit of this routine
    // failed: stores were lost, and the marks must not move past them.
    // A commit that fails takes back the count of the stores it lost.
    bool commit();

    // Runs `then` once what is open now is committed whole; dropped with it
    // when any of its commits fails.
    void afterCommit(std::function<void()> then);

private:
    // In the order they commit.
    std::vector<std::unique_ptr<platform::db::Transaction>> m_open;
    int m_records = 0;
    // Stores counted since the last commit.
    int m_counted = 0;
    QElapsedTimer m_started;
    bool m_lost = false;
    std::vector<std::function<void()>> m_afterCommit;
};

// One record's stores, undone together when the record is refused.
StoreResult storeInSavepoint(platform::db::Database* database,
                             const std::function<StoreResult()>& storeRecord);
