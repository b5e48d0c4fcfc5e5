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
    : m_thread([this, databaseFile, sql] {
          try {
              // A connection of the thread's own: the document's belongs to
              // the user-interface thread.
              platform::db::Database db = platform::db::openDatabase(databaseFile);
              db.stopWhen(m_stop);
              m_keys = readOrderKeys(db, sql);
              m_read = true;
          } catch (...) {
              // Whatever went wrong, the list reads the order itself.
              m_keys.clear();
          }
          m_finished.store(true, std::memory_order_release);
      }) {
}

ListOrderRead::~ListOrderRead() {
    m_stop->store(true);
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<std::vector<ListKey>> ListOrderRead::take() {
    if (m_thread.joinable())
        m_thread.join();
    if (!m_read)
        return std::nullopt;
    m_read = false;
    return std::move(m_keys);
}

} // namespace viewer
