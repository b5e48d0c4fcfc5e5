#pragma once
// Statements that belong together: begun on construction, rolled back on
// destruction unless commit() ran, so an early return or an exception never
// leaves half of the work in the database.

#include <QString>
#include <functional>
#include <memory>

namespace platform::db {

class Database;
namespace detail {
class Connection;
}

// When the commit of an outermost transaction returns. Wait: once the disk
// holds the work. Later: as soon as the work is in the database's log, where
// every other connection reads it at once; the disk holds it after the next
// commit of this file that waits, or the next checkpoint. A program killed
// meanwhile loses nothing; a cut of the power may take the work back whole,
// never half of it, never damaging the file. For work whose loss that way
// costs nothing that cannot be found again (a counter whose ids the records
// themselves also hold, where a highlight stood). An inner transaction
// follows the outermost one's.
enum class Flush { Wait, Later };

class Transaction {
public:
    explicit Transaction(Database& database, Flush flush = Flush::Wait);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool isActive() const { return m_active; }

private:
    std::shared_ptr<detail::Connection> m_connection;
    int m_level = 0;
    bool m_active = false;
};

// One record's share of a batch: a savepoint inside a transaction already
// begun. Released by release() (its work then stands or falls with the outer
// transaction); rolled back to on destruction otherwise, so a record the
// database refuses leaves the rows before and after it, and the old row it
// would have replaced, as they were. NoTransaction without an outer one: a
// lone savepoint would quietly be a transaction of its own.
class Savepoint {
public:
    explicit Savepoint(Database& database);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release() { m_work.commit(); }
    void rollback() { m_work.rollback(); }
    bool isActive() const { return m_work.isActive(); }

private:
    Transaction m_work;
};

// For tests: while it lives, `fault` is asked before each outermost
// transaction is committed, with the database's file; a non-zero SQLite
// result code (SQLITE_FULL, SQLITE_BUSY ...) fails that commit as the engine
// would, the transaction still open for its owner to roll back. A change
// over two databases can so be failed, or its program ended, between the two
// commits.
class ScopedCommitFault {
public:
    explicit ScopedCommitFault(std::function<int(const QString& path)> fault);
    ~ScopedCommitFault();
    ScopedCommitFault(const ScopedCommitFault&) = delete;
    ScopedCommitFault& operator=(const ScopedCommitFault&) = delete;

private:
    std::function<int(const QString&)> m_previous;
};

} // namespace platform::db
