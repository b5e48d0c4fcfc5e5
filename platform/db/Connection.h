#pragma once
// Internal: one SQLite connection, shared by a Database and the recordsets and
// transactions made from it, so those never hold a dangling pointer when the
// Database closes or goes away first.

#include "platform/db/FolderWalk.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace platform::db {
class DbError;
}

namespace platform::db::detail {

struct Fields; // a recordset's columns

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Maps an SQLite result to the Jet error a DAO caller would have seen.
DbError makeError(int sqliteCode, const QString& sqliteMessage);

// What is done with a database file, for the program folder's rule.
enum class FileUse {
    Write,   // opened to change, or made
    Replace, // made anew in place of whatever stands at the name (a copy's
             // target): a link there is replaced, so only its folder counts
    Read,    // only read (a copy's source)
};
// The program folder's rule for a database file, in the one place every
// open and copy passes: with a program folder set (platform/files'
// ScopedProgramFolder), a database is written only where it leads inside
// it, every link on the way followed; one that lies outside by its name
// and where it leads (an installed template) may be read, read-only; one
// in it by its name that leads out through a link is not opened at all,
// whatever its name. Throws DbError(OutsideProgramFolder) naming the file
// and where it leads; answers whether it lies outside (to be opened
// read-only) otherwise.
bool refuseOutside(const QString& path, FileUse use);

// With a program folder set, walks to the database file at `absolute` from
// the program folder's descriptor (FolderWalk.h): the folder it lies in,
// held, and its name there, which the engine opens it by. Throws DbError
// naming the file where the walk cannot reach it inside (a link on the way
// that leads out, a folder missing); nullopt with no program folder set.
// `create`: the file is to be made, so a missing folder is InvalidPath.
std::optional<WalkedFile> walkToDatabase(const QString& absolute, bool create);

// A file the engine keeps beside a database (its log, shared memory or
// journal) that is a link is never opened, and the engine then says only
// that it cannot open the database: `error` is made to name that file and
// where it leads instead, when there is such a link. The database is `name`
// in the held `folder`, or, with `folder` -1, at `path` by its path.
void nameCompanionLink(DbError& error, int folder, const QByteArray& name, const QString& path);

// Throws what Jet said of a file that is no database to open: FileNotFound
// when it is missing, CannotOpen for a folder, UnrecognizedFormat when empty.
void refuseUnlessDatabase(const QString& absolute, bool exists, bool isFolder, qint64 size);

class Connection {
public:
    static constexpr int kBusyTimeoutMs = 5000;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens an existing file read-write (create = false), or makes a new one;
    // `readOnly` opens an existing file for reading only.
    void open(const QString& path, bool create, bool readOnly = false);
    void close() noexcept;
    bool isOpen() const { return m_db != nullptr; }
    const QString& path() const { return m_path; }

    // The live handle; throws DbError(ObjectClosed) when closed.
    sqlite3* handle() const;
    // Statements stop with an error soon after `stop` is set, from any thread.
    void stopWhen(std::shared_ptr<const std::atomic_bool> stop);
    DbError lastError(int rc) const;

    // Prepares exactly one statement; text after it is refused.
    StatementPtr prepare(const QString& sqliteSql) const;
    void bindAll(sqlite3_stmt* statement, const QVariantList& params) const;
    // Runs a statement that returns no rows; returns the rows it changed.
    qint64 run(sqlite3_stmt* statement) const;
    void runSql(const QString& sqliteSql) const;

    // Nested transactions: the outer level is BEGIN IMMEDIATE, inner levels savepoints.
    // waitForDisk false: the outermost commit returns once the work is in the
    // log, without waiting for the disk (Transaction.h's Flush::Later).
    void begin(bool waitForDisk = true);
    void commit();
    void rollback();

    // Statements kept for reuse, keyed by what they are for (a letter each
    // user picks) and the Jet text they came from. A kept statement has been
    // reset: it holds no lock and no read transaction.
    // A recordset's statement comes with what was read about its fields.
    StatementPtr takeCached(char16_t use, const QString& sql,
                            std::shared_ptr<const Fields>* fields = nullptr);
    void keep(char16_t use, const QString& sql, StatementPtr statement,
              std::shared_ptr<const Fields> fields = {});

    // Room for recordset cells, kept from recordsets gone for the next one to
    // fill: a large result read again then touches no fresh memory (which
    // the allocator would have handed back to the system in between).
    static constexpr size_t kCellBlock = 2048;
    std::vector<QVariant> takeCellBlock();
    void giveCellBlock(std::vector<QVariant>&& block);

    int transactionDepth = 0;
    qint64 recordsAffected = 0;

private:
    static constexpr size_t kCacheSize = 16;
    struct Cached {
        char16_t use;
        QString sql;
        StatementPtr statement;
        std::shared_ptr<const Fields> fields;
    };

    // Asks the checks of the folders above the file (WriteCheck.h) as a
    // write transaction commits; a refusal turns the commit into a rollback.
    static int onCommit(void* connection);

    // The outermost transaction's commit set not to wait for the disk: the
    // level of syncing to go back to once it ends; -1 none.
    void restoreSyncing() noexcept;
    int m_syncingBefore = -1;

    sqlite3* m_db = nullptr;
    // The engine's file system the connection was opened on, kept until it
    // is closed.
    HeldVfs m_vfs;
    // The folder the database lies in, held open while it is: the engine
    // names the file and its companions below it; null when not confined.
    HeldFolder m_folder;
    QByteArray m_name; // the database's name in that folder
    QString m_path;
    QString m_realPath; // links resolved, for the folder checks
    QString m_refusal;  // why the last commit was refused
    std::shared_ptr<const std::atomic_bool> m_stop;
    std::vector<Cached> m_cache; // most recently used last
    // What bindAll() bound last, so that keep() lets a statement hold on to
    // small values: SQLite then reuses their memory for the next row's
    // instead of freeing it now and allocating it again. Large ones go.
    static constexpr qsizetype kKeptBindingBytes = 4096;
    mutable const sqlite3_stmt* m_lastBound = nullptr;
    mutable qsizetype m_lastBoundBytes = 0;
    // At most 2 MiB of cells: enough for a listing of ten thousand rows of a
    // few columns, little next to the rows themselves.
    static constexpr size_t kSpareCellBlocks = 32;
    std::vector<std::vector<QVariant>> m_spareCells;
};

// Copies the database behind `source` into `to` through the backup API, by
// way of a temporary file renamed into place.
void backupInto(sqlite3* source, const QString& sourcePath, const QString& to);

} // namespace platform::db::detail
