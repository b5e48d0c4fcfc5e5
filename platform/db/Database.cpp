/*
 * Gives callers a DAO-style database whose work is done by one shared Connection. Calls that need
 * a live connection go through connection(), which throws on a moved-from object, while the plain
 * queries answer with an empty or zero value instead. A statement run by execute() is taken from
 * the connection's cache or translated from Jet SQL and prepared, then bound, run and put back.
 * Transactions, the affected-row count and the stop flag live in the Connection too, so whoever
 * shares it sees the same state.
 */
#include "platform/db/Database.h"

#include "platform/db/Connection.h"
#include "platform/db/JetDialect.h"
#include "platform/db/SqlLexer.h"

#include <new>

namespace platform::db {

Database::Database() : m_connection(std::make_shared<detail::Connection>()) {
}

Database::~Database() {
    close();
}

Database::Database(Database&&) noexcept = default;

// Closes the current connection explicitly: recordsets may still share it, so dropping this
// pointer alone could leave the file open.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        m_connection = std::move(other.m_connection);
    }
    return *this;
}

detail::Connection& Database::connection() const {
    // Null only after a move. A closed Database still has its Connection and passes here; handle()
    // is what refuses it.
    if (!m_connection)
        throw DbError(ErrorCode::ObjectClosed,
                      QStringLiteral("Object invalid or no longer set: the database was moved."));
    return *m_connection;
}

void Database::open(const QString& path, Access access) {
    if (!m_connection)
        m_connection = std::make_shared<detail::Connection>();
    m_connection->open(path, false, access == Access::ReadOnly);
}

void Database::create(const QString& path) {
    if (!m_connection)
        m_connection = std::make_shared<detail::Connection>();
    m_connection->open(path, true);
}

void Database::close() noexcept {
    if (m_connection)
        m_connection->close();
}

bool Database::isOpen() const {
    return m_connection && m_connection->isOpen();
}

void Database::stopWhen(std::shared_ptr<const std::atomic_bool> stop) {
    connection().stopWhen(std::move(stop));
}

QString Database::path() const {
    return m_connection ? m_connection->path() : QString();
}

qint64 Database::execute(const QString& sql, const QVariantList& params, ExecOption option) {
    detail::Connection& c = connection();
    // Called only for its throw when the database is closed, before the count is reset or the
    // cache touched.
    c.handle();
    // Reset first, so a statement that then fails leaves 0 here, not the count of the one before.
    c.recordsAffected = 0;
    // The option is part of the cache key because the same Jet text is prepared differently under
    // None, with conflicts ignored.
    const char16_t use = option == ExecOption::None ? u'N' : u'F';
    detail::StatementPtr statement = c.takeCached(use, sql);
    if (!statement) {
        QString translated = translateJetSql(sql);
        if (detail::firstKeyword(translated) == u"select")
            throw DbError(ErrorCode::CannotExecuteSelect,
                          QStringLiteral("Cannot execute a select query: open a recordset."));
        if (option == ExecOption::None)
            translated = detail::withConflictIgnore(translated);
        statement = c.prepare(translated);
    }
    // On an error the statement is dropped, not kept: it is finalized here.
    c.bindAll(statement.get(), params);
    c.recordsAffected = c.run(statement.get());
    c.keep(use, sql, std::move(statement));
    return c.recordsAffected;
}

// bad_alloc is caught ahead of std::exception, its base, which would otherwise report it as
// ReservedError. On an error rowsAffected stays 0.
ExecResult Database::tryExecute(const QString& sql, const QVariantList& params,
                                ExecOption option) noexcept {
    ExecResult result;
    try {
        result.rowsAffected = execute(sql, params, option);
    } catch (const DbError& e) {
        result.error = e;
    } catch (const std::bad_alloc&) {
        result.error = DbError(ErrorCode::OutOfMemory, QStringLiteral("Out of memory."));
    } catch (const std::exception& e) {
        result.error = DbError(ErrorCode::ReservedError, QString::fromUtf8(e.what()));
    }
    return result;
}

qint64 Database::recordsAffected() const {
    return m_connection ? m_connection->recordsAffected : 0;
}

Recordset Database::openRecordset(RecordsetType type, const QString& sql,
                                  const QVariantList& params) {
    Recordset recordset(*this);
    recordset.open(type, sql, params);
    return recordset;
}

void Database::beginTrans() {
    connection().begin();
}
void Database::commitTrans() {
    connection().commit();
}
void Database::rollback() {
    connection().rollback();
}
int Database::transactionDepth() const {
    return m_connection ? m_connection->transactionDepth : 0;
}

void Database::backupTo(const QString& path) const {
    detail::Connection& c = connection();
    // Inside a transaction the copy would carry work not yet committed.
    if (c.transactionDepth > 0)
        throw DbError(ErrorCode::InvalidArgument,
                      QStringLiteral("Cannot copy a database inside a transaction."));
    // The source path lets backupInto refuse a target that is this same file.
    detail::backupInto(c.handle(), c.path(), path);
}

Database openDatabase(const QString& path, Access access) {
    Database db;
    db.open(path, access);
    return db;
}

Database createDatabase(const QString& path) {
    Database db;
    db.create(path);
    return db;
}

} // namespace platform::db
