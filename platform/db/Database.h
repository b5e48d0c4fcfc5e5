#pragma once
// Stand-in for a DAO database on Jet: one SQLite file opened shared and
// read-write by absolute path, in WAL mode with a busy timeout, speaking the
// Jet dialect the suite's code writes (see JetDialect.h).
//
// Errors are thrown as DbError, whose code() is the Jet error number
// (FileNotFound = 3024 ...), so each call site catches what DAO raised there.
// tryExecute() is the shape for the many statements whose errors are ignored.
//
// A Database and the recordsets made from it belong to one thread; another
// thread opens its own Database on the same file.

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"

#include <QString>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <optional>

namespace platform::db {

namespace detail {
class Connection;
}

enum class ExecOption {
    // Jet's plain Execute: rows that would break a constraint are skipped and
    // the rest are changed; other errors still throw.
    None,
    // dbFailOnError: the statement changes everything or nothing and throws.
    FailOnError,
};

// A connection that only reads can never change the file, nor its journal
// mode: a reader on a thread of its own that must not write takes it.
enum class Access { ReadWrite, ReadOnly };

struct ExecResult {
    qint64 rowsAffected = 0;
    std::optional<DbError> error;
    bool ok() const { return !error.has_value(); }
};

class Database {
public:
    Database();
    ~Database();
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing database; a database already open here is closed
    // first. Never creates a missing file: that is FileNotFound. A database
    // opened ReadOnly refuses every write (ReadOnly).
    void open(const QString& path, Access access = Access::ReadWrite);
    // Makes a new, empty database and opens it; DatabaseExists when the file is there.
    void create(const QString& path);
    void close() noexcept;
    bool isOpen() const;
    QString path() const;

    // Runs one statement in the Jet dialect with '?' parameters bound in
    // order. Returns the rows it changed, also kept as recordsAffected().
    qint64 execute(const QString& sql, const QVariantList& params = {},
                   ExecOption option = ExecOption::FailOnError);
    // The same, with the error handed back instead of thrown.
    ExecResult tryExecute(const QString& sql, const QVariantList& params = {},
                          ExecOption option = ExecOption::FailOnError) noexcept;
    qint64 recordsAffected() const;

    Recordset openRecordset(RecordsetType type, const QString& sql,
                            const QVariantList& params = {});

    // Transactions nest: inner levels are savepoints. A write transaction is
    // taken at once (BEGIN IMMEDIATE), so two writers wait for each other at
    // the start instead of failing half-way.
    void beginTrans();
    void commitTrans();
    void rollback();
    int transactionDepth() const;

    // Statements on this database stop, throwing DbError, soon after `stop`
    // is set, which any thread may do: a long read nobody wants any more
    // ends early. Null: they run to their end.
    void stopWhen(std::shared_ptr<const std::atomic_bool> stop);

    // A consistent copy of this database into `path` (see copyDatabaseFile).
    void backupTo(const QString& path) const;

private:
    friend class Recordset;
    friend class Transaction;
    detail::Connection& connection() const;

    std::shared_ptr<detail::Connection> m_connection;
};

// Opens an existing database file.
Database openDatabase(const QString& path, Access access = Access::ReadWrite);
// Makes a new database file (tests, generated templates, new users).
Database createDatabase(const QString& path);

} // namespace platform::db
