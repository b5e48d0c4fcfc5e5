#include "viewers/common/ListOrderRead.h"

#include "platform/db/Database.h"

namespace viewer {

std::vector<ListKey> readOrderKeys(platform::db::Database& db, const QString& sql) {
    platform::db::Recordset rows = db.openRecordset(platform::db::RecordsetType::Snapshot, sql);
    std::vector<ListKey> keys;
    keys.reserve(static_cast<std::size_t>(rows.recordCount()));
    for (; !rows.isEof(); rows.moveNext())
        keys.push_back(
            {rows.value(0).toLongLong(), static_cast<qint32>(rows.value(1).toLongLong())});
    return keys;
}

ListOrderRead::ListOrderRead(const QString& databaseFile, const QString& sql)
    // The document's connection stays open meanwhile, and with it the shared
    // memory through which a reader sees a WAL database.
    : m_thread(databaseFile, platform::db::Access::ReadOnly,
               [this, sql](platform::db::Database& db, const std::atomic_bool&) {
                   m_keys = readOrderKeys(db, sql);
               }) {
}

std::optional<std::vector<ListKey>> ListOrderRead::take() {
    m_thread.wait();
    // Whatever went wrong, the list reads the order itself.
    if (m_thread.failed() || m_taken)
        return std::nullopt;
    m_taken = true;
    return std::move(m_keys);
}

} // namespace viewer
