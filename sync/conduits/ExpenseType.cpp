/*
 * Syncs the handheld's expense types with the table ExpenseTypeNumberName, in which a type's
 * number equals its record id. Storing a type merges by name: a desktop type of the same name
 * gives way to the handheld's, and the expenses that used its number are switched to the new one.
 * The descriptor kExpenseType supplies this store step and the conversions, and the shared conduit
 * routines run the sessions with it.
 */
#include "ExpenseType.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/link/PdaText.h"

#include <QDebug>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

const QString kNameColumn = QStringLiteral("TypeName");

// The name merge and the row itself in one transaction: a refused row leaves
// the desktop type it would have replaced, and the expenses, as they were.
StoreResult storeType(const ConduitDesc& desc, Database* database, quint32 id,
                      const PdaRecordHeader& header, QByteArrayView body) {
    // Checked here because the SQL below runs before StoreConduitColumns gets to see the database.
    if (!database || !database->isOpen())
        return StoreResult::Failed;
    QByteArray nameField;
    GetRecordField(0, body, &nameField);
    const QString name = TextFromPdaCut(nameField);
    // One signed value serves as RecordID, as TypeNumber and as the Type of the expenses, which is
    // what lets an expense find its type.
    const QVariant number = static_cast<qint32>(id);
    try {
        platform::db::Transaction transaction(*database);
        // The type's own old row goes first, so the search by name below can only find a type
        // stored under another id.
        database->execute(QStringLiteral("delete from ExpenseTypeNumberName where RecordID = ?"),
                          {number});
        const Recordset same = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select TypeNumber from ExpenseTypeNumberName where TypeName = ?"),
            {name});
        // If the desktop has "Taxi" as 300 and the handheld sends "Taxi" as 12, row 300 is deleted
        // and expenses of type 300 become type 12.
        if (!same.isEof()) {
            const QVariant oldNumber = same.value(0);
            database->execute(
                QStringLiteral("delete from ExpenseTypeNumberName where TypeName = ?"), {name});
            database->execute(QStringLiteral("update Expense set Type = ? where Type = ?"),
                              {number, oldNumber});
        }
        // A skipped row counts as failed too: returning without the commit gives up the deletes
        // and the renumbering along with it.
        if (StoreConduitColumns(desc, database, id, header,
                                {{QStringLiteral("TypeNumber"), number}, {kNameColumn, name}}) !=
            StoreResult::Stored)
            return StoreResult::Failed;
        transaction.commit();
        return StoreResult::Stored;
    } catch (const DbError& e) {
        qWarning().noquote() << "Expense type" << id << "not stored:" << e.message();
        return StoreResult::Failed;
    }
}

// kNameColumn must stay defined above this, as both are set up in source order during static
// initialisation.
const ConduitDesc kExpenseType = [] {
    ConduitDesc desc;
    desc.table = QStringLiteral("ExpenseTypeNumberName");
    desc.titleColumns = {kNameColumn};
    desc.pdaDatabase = QByteArrayLiteral("ExpenseTypeDB");
    desc.fieldCount = kExpenseTypeFieldCount;
    desc.storeRecord = storeType;
    // Decodes the name and encodes it again, giving the bytes that a desktop row of that name
    // would yield, with any change the conversion makes.
    desc.asStored = [](quint32, const PdaRecordHeader&, QByteArrayView body) {
        QByteArray name;
        GetRecordField(0, body, &name);
        return std::optional(ExpenseTypeFieldsFromRow({{kNameColumn, TextFromPdaCut(name)}}));
    };
    desc.fieldsFromRow = [](const QVariantMap& row) {
        return std::optional(ExpenseTypeFieldsFromRow(row));
    };
    desc.categoryNameColumn = kNameColumn;
    desc.categoryNameField = 0;
    // No category writer: the handheld's category records stay there.
    desc.storeCategories = false;
    desc.archiveCopies = ArchiveCopies::WhenAlreadyArchived;
    desc.flushCategories = {CategoryFlush::BeforeCommit, CategoryFlush::BeforeCommit,
                            CategoryFlush::BeforeCommit};
    desc.caps = {10000, 10000, 1000};
    desc.commitFallback = 1000;
    desc.closingCommands = false;
    desc.desktopIdFloor = 256;
    desc.setLastPcMark = false;
    desc.sendHighestIdFirst = false;
    desc.restoreClearsArchiveCopies = true;
    desc.resendDeletesFirst = false;
    desc.recycleReplacedRows = false;
    desc.conflict = ConflictRule::NewestWins;
    desc.conflictTolerance = kDateToleranceSeconds;
    return desc;
}();

} // namespace

const ConduitDesc& ExpenseTypeConduit() {
    return kExpenseType;
}

std::vector<QByteArray> ExpenseTypeFieldsFromRow(const QVariantMap& row) {
    return {TextToPda(row.value(kNameColumn).toString())};
}

int StoreExpenseTypeRecord(Database* database, quint32 id, const PdaRecordHeader& header,
                           QByteArrayView body) {
    // Only a failure gives 1; a skipped record counts as done, unlike in StoreExpenseRecord, where
    // a skipped expense type gives 1.
    return StoreConduitRecord(kExpenseType, database, id, header, body) == StoreResult::Failed ? 1
                                                                                               : 0;
}

int SendExpenseTypeRecord(Database* database, quint32 handle, quint32 id) {
    return SendConduitRecord(kExpenseType, database, handle, id) == SendResult::Failed ? 1 : 0;
}

int ArchiveExpenseTypeRecords(quint32 handle) {
    return ArchiveConduitRecords(kExpenseType, handle);
}

int SyncExpenseTypePdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kExpenseType);
}

int SyncExpenseTypePcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kExpenseType);
}

int SyncExpenseTypeTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kExpenseType);
}
