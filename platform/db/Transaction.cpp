/*
 * Ties a database transaction to the lifetime of an object: construction begins it, and
 * destruction rolls it back unless commit or rollback came first. Nested objects share the
 * connection's depth counter, and each remembers its own level to detect inner ones still open.
 */
#include "platform/db/Transaction.h"

#include "platform/db/Connection.h"
#include "platform/db/Database.h"

namespace platform::db {

Transaction::Transaction(Database& database, Flush flush) : m_connection(database.m_connection) {
    database.connection().begin(flush == Flush::Wait);
    // Read after begin, so the level includes this transaction.
    m_level = m_connection->transactionDepth;
    m_active = true;
}

Transaction::~Transaction() {
    if (!m_active)
        return;
    try {
        rollback();
    } catch (...) {
        // Nothing more can be done from a destructor; SQLite drops an
        // unfinished transaction when the connection closes.
    }
}

void Transaction::commit() {
    if (!m_active)
        throw DbError(ErrorCode::NoTransaction, QStringLiteral("The transaction is not active."));
    if (m_connection->transactionDepth != m_level)
        throw DbError(ErrorCode::InvalidArgument,
                      QStringLiteral("An inner transaction is still open."));
    // The active flag is cleared after the commit, so if that throws, the destructor still rolls
    // back.
    m_connection->commit();
    m_active = false;
}

void Transaction::rollback() {
    if (!m_active)
        return;
    // Cleared first, so a rollback that throws is not tried again by the destructor.
    m_active = false;
    if (!m_connection->isOpen())
        return;
    // Inner levels left open are undone with this one.
    while (m_connection->transactionDepth >= m_level && m_connection->transactionDepth > 0)
        m_connection->rollback();
}

namespace {

// Runs while m_work is being initialised, so the depth is checked before m_work is constructed.
Database& withOuterTransaction(Database& database) {
    if (database.transactionDepth() == 0)
        throw DbError(ErrorCode::NoTransaction,
                      QStringLiteral("A savepoint needs a transaction begun."));
    return database;
}

} // namespace

Savepoint::Savepoint(Database& database) : m_work(withOuterTransaction(database)) {
}

} // namespace platform::db
