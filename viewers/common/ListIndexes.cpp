#include "viewers/common/ListIndexes.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "viewers/common/ListOrder.h"

#include <QDebug>
#include <QDir>
#include <QSet>

namespace viewer {

QString ListIndex::createSql() const {
    // Rows with a negative id are no records (categories, counters): no list
    // shows them, and no index of a list holds them.
    return QStringLiteral("CREATE INDEX IF NOT EXISTS [%1] ON [%2] (%3) WHERE RecordID >= 0")
        .arg(name, table, columns);
}

std::vector<ListIndex> listIndexes(const ProgramDescriptor& d) {
    std::vector<ListIndex> indexes;
    for (const QString& lead : d.orderIndexLeads) {
        for (const auto& [code, order] : d.sortOrders) {
            const QString columns = ListOrder(order).indexColumns();
            if (columns.isEmpty())
                continue;
            indexes.push_back({QStringLiteral("%1_%2Order%3").arg(d.listTable, lead).arg(code),
                               code, d.listTable,
                               lead.isEmpty() ? columns : lead + QStringLiteral(", ") + columns});
        }
    }
    return indexes;
}

std::optional<ListIndex> fileNameIndex(const ProgramDescriptor& d) {
    const AttachmentPolicy& files = d.attachments;
    if (!files.active() || files.voiceRows() || files.fileColumn.isEmpty())
        return std::nullopt;
    return ListIndex{QStringLiteral("%1_%2").arg(d.recordTable, files.fileColumn), 0, d.recordTable,
                     QStringLiteral("[%1]").arg(files.fileColumn)};
}

std::vector<ListIndex> lookUpIndexes(const ProgramDescriptor& d) {
    std::vector<ListIndex> indexes;
    if (std::optional<ListIndex> files = fileNameIndex(d))
        indexes.push_back(std::move(*files));
    for (const auto& [name, columns] : d.lookUpIndexes)
        indexes.push_back({name, 0, d.recordTable, columns});
    return indexes;
}

std::vector<ListIndex> missingListIndexes(platform::db::Database& db, const ProgramDescriptor& d) {
    QSet<QString> held;
    for (platform::db::Recordset names = db.openRecordset(
             platform::db::RecordsetType::Snapshot,
             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?"),
             {d.listTable});
         !names.isEof(); names.moveNext())
        held.insert(names.value(0).toString().toLower());
    std::vector<ListIndex> missing;
    std::vector<ListIndex> wanted = listIndexes(d);
    for (ListIndex& index : lookUpIndexes(d)) {
        if (index.table == d.listTable)
            wanted.push_back(std::move(index));
    }
    for (ListIndex& index : wanted) {
        if (!held.contains(index.name.toLower()))
            missing.push_back(std::move(index));
    }
    return missing;
}

ListIndexBuild::ListIndexBuild(const QString& databaseFile, std::vector<ListIndex> indexes)
    : m_thread(databaseFile, platform::db::Access::ReadWrite,
               [this, indexes = std::move(indexes)](platform::db::Database& db,
                                                    const std::atomic_bool& stopping) {
                   for (const ListIndex& index : indexes) {
                       try {
                           db.execute(index.createSql());
                       } catch (const platform::db::DbError& error) {
                           // Stopped as the program closes the file: made next time.
                           if (stopping.load())
                               return;
                           m_failed = true;
                           qWarning().noquote()
                               << "The list's index" << index.name << "could not be made in"
                               << QDir::toNativeSeparators(db.path()) + QLatin1Char(':')
                               << error.message()
                               << "- the list sorts its rows until it is made, the next time "
                                  "the program opens the file.";
                           return;
                       }
                   }
               }) {
}

} // namespace viewer
