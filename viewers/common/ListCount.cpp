#include "viewers/common/ListCount.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"

namespace viewer {

std::optional<int> keptListLength(platform::db::Database& db, const ListQuery& list) {
    using platform::db::Recordset;
    using platform::db::RecordsetType;
    if (list.lengthSql.isEmpty())
        return std::nullopt;
    try {
        if (const Recordset kept = db.openRecordset(RecordsetType::Snapshot, list.lengthSql);
            !kept.isEof() && !kept.value(0).isNull())
            return static_cast<int>(kept.value(0).toLongLong());
    } catch (const platform::db::DbError&) {
        // Not made in this database (yet): counted, which tells of anything
        // else wrong with it.
    }
    return std::nullopt;
}

namespace {

int countRows(platform::db::Database& db, const ListQuery& list, bool alongItsIndex) {
    using platform::db::Recordset;
    using platform::db::RecordsetType;
    const QString where = QStringLiteral(" WHERE (") + list.where + QLatin1Char(')');
    const QString count = QStringLiteral("SELECT count(*) FROM [") + list.table + QLatin1Char(']');
    QString from = count + QStringLiteral(" NOT INDEXED");
    if (alongItsIndex) {
        from = count;
    } else {
        // An index that holds every column the condition asks for counts the
        // list without reading the table (the record id's, a few bytes a
        // row, for a list of every record). One that does not would look
        // each of its entries up in the table, where one pass through the
        // table reads each page once.
        for (Recordset plan = db.openRecordset(
                 RecordsetType::Snapshot, QStringLiteral("EXPLAIN QUERY PLAN ") + count + where);
             !plan.isEof(); plan.moveNext()) {
            if (plan.value(QStringLiteral("detail"))
                    .toString()
                    .contains(QLatin1String("COVERING INDEX")))
                from = count;
        }
    }
    return static_cast<int>(
        db.openRecordset(RecordsetType::Snapshot, from + where).value(0).toLongLong());
}

} // namespace

int countListRows(platform::db::Database& db, const ListQuery& list, bool alongItsIndex) {
    if (const std::optional<int> kept = keptListLength(db, list); kept && *kept >= 0)
        return *kept;
    return countRows(db, list, alongItsIndex);
}

ListLength countListLength(platform::db::Database& db, const ListQuery& list, bool alongItsIndex) {
    ListLength length;
    length.kept = keptListLength(db, list);
    length.rows = countRows(db, list, alongItsIndex);
    return length;
}

ListCount::ListCount(const QString& databaseFile, ListQuery list, bool alongItsIndex,
                     std::function<void(platform::db::Database&)> beside,
                     std::function<void()> done)
    // The document's connection stays open meanwhile, and with it the shared
    // memory through which a reader sees a WAL database.
    : m_thread(
          databaseFile, platform::db::Access::ReadOnly,
          [this, list = std::move(list), alongItsIndex,
           beside = std::move(beside)](platform::db::Database& db, const std::atomic_bool&) {
              m_length = countListLength(db, list, alongItsIndex);
              if (beside)
                  beside(db);
          },
          std::move(done)) {
}

std::optional<ListLength> ListCount::take() {
    m_thread.wait();
    if (m_thread.failed())
        return std::nullopt;
    return m_length;
}

} // namespace viewer
