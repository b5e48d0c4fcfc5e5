/*
 * Groups the stores of many records into few commits. A store first joins its database to the
 * batch, then runs the caller's function in a savepoint; recordDone decides when to commit, and
 * commit closes the transactions, runs the queued actions and resets the batch. g_nStoredOnPcCount
 * is corrected along the way.
 */
#include "StoreBatch.h"

#include "ConduitPattern.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/link/SyncCounter.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"

#include <QDebug>
#include <optional>

using platform::db::Database;
using platform::db::DbError;

StoreBatch::StoreBatch() = default;

StoreBatch::~StoreBatch() {
    // The result is dropped here, so a caller that must know of lost stores calls commit() itself
    // first. Queued actions may run here and must not throw.
    commit();
}

void StoreBatch::join(Database* database) {
    if (!isOpen(database) || database->transactionDepth() > 0)
        return; // not open, or already in one (ours or the caller's)
    try {
        m_open.push_back(std::make_unique<platform::db::Transaction>(*database));
    } catch (const DbError& e) {
        // Each store then commits on its own, as it would without a batch.
        qWarning().noquote() << "No batch on" << database->path() << ":" << e.message();
        return;
    }
    // Only the first transaction starts the clock, so the age is that of the oldest one open.
    if (m_open.size() == 1)
        m_started.start();
}

void StoreBatch::recordDone() {
    ++m_records;
    // The 250th record commits, and so does the third if it ends 600 ms after the first join. A
    // failure is remembered in m_lost, which is never reset, so later commits return false too.
    if (m_records >= kBatchRecords || (m_started.isValid() && m_started.hasExpired(kBatchTimeMs)))
        commit();
}

StoreResult StoreBatch::store(Database* database, const std::function<StoreResult()>& storeRecord) {
    join(database);
    const int before = g_nStoredOnPcCount;
    const StoreResult result = storeInSavepoint(database, storeRecord);
    if (result != StoreResult::Stored)
        g_nStoredOnPcCount = before;
    // Only a store inside an open batch can still be lost with it.
    else if (isOpen(database) && database->transactionDepth() > 0)
        m_counted += g_nStoredOnPcCount - before;
    return result;
}

bool StoreBatch::commit() {
    bool lostNow = false;
    for (auto& transaction : m_open) {
        try {
            if (transaction->isActive())
                transaction->commit();
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("Stored records not committed"), e);
            lostNow = true;
            // What the later ones hold leans on this one (a row stored in
            // place of the copies it removed): undone with it, when cleared.
            break;
        }
    }
    if (lostNow) {
        m_lost = true;
        g_nStoredOnPcCount -= m_counted;
    }
    // Moved out first, so an action that queues another adds to the emptied list and not to the
    // one being walked.
    std::vector<std::function<void()>> then = std::move(m_afterCommit);
    m_afterCommit.clear();
    if (!lostNow) {
        for (const std::function<void()>& action : then)
            action();
    }
    m_counted = 0;
    m_open.clear();
    m_records = 0;
    m_started.invalidate();
    return !m_lost;
}

void StoreBatch::afterCommit(std::function<void()> then) {
    m_afterCommit.push_back(std::move(then));
}

StoreResult storeInSavepoint(Database* database, const std::function<StoreResult()>& storeRecord) {
    if (!isOpen(database) || database->transactionDepth() == 0)
        return storeRecord();
    std::optional<platform::db::Savepoint> savepoint;
    try {
        savepoint.emplace(*database);
    } catch (const DbError& e) {
        qWarning().noquote() << "No savepoint on" << database->path() << ":" << e.message();
        return StoreResult::Failed;
    }
    const StoreResult result = storeRecord();
    try {
        // Skipped is released like Stored; only Failed undoes the record's writes.
        if (result == StoreResult::Failed)
            savepoint->rollback();
        else
            savepoint->release();
    } catch (const DbError& e) {
        qWarning().noquote() << "Savepoint not closed on" << database->path() << ":" << e.message();
        // Turns even a Stored result into Failed, which makes store() restore the count.
        return StoreResult::Failed;
    }
    return result;
}
