/*
 * Reads and writes rows of the desktop record tables as maps from column name to value. A write
 * passes from StoreCategoryRow or replaceRow into replaceRows, which deletes and inserts inside
 * one transaction. A read goes through selectRow or selectRows, which build their maps with
 * rowValues, and rowId and rowDate take typed values back out of such a map. The functions that
 * run a statement first check the table name and the database, then report a DbError and turn it
 * into a failure result, so that exception does not travel on to the caller.
 */
#include "sync/records/RecordRows.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/SqlHelpers.h"

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

bool isOpen(const Database* database) {
    return database && database->isOpen();
}

qint32 signedId(quint32 id) {
    // The cast keeps the 32 bits and changes only how they are read; rowId casts back, so an id
    // survives the round trip.
    return static_cast<qint32>(id);
}

QVariant idValue(quint32 id) {
    return signedId(id);
}

QString idText(quint32 id) {
    return IntToText(signedId(id));
}

// Needs a current row, so the readers here test isEof first.
QVariantMap rowValues(const Recordset& rows) {
    QVariantMap values;
    for (int i = 0; i < rows.fieldCount(); ++i)
        values.insert(rows.fieldName(i), rows.value(i));
    return values;
}

// Secret and Lock each come from one bit of the flags; no other flag bit is kept in these columns.
QVariantMap headerColumns(quint32 id, const PdaRecordHeader& header) {
    return {
        {QStringLiteral("RecordID"), idValue(id)},
        {QStringLiteral("ModifyDate"), PdaDateTimeToDateTime(UnpackPdaDateTime(header.modifyDate))},
        {QStringLiteral("Category"), static_cast<int>(header.category)},
        {QStringLiteral("Secret"), (header.flags & kPdaFlagSecret) != 0},
        {QStringLiteral("Lock"), (header.flags & kPdaFlagLocked) != 0},
    };
}

// Replaces every row of `table` with this id by one row of `values`, all in
// one transaction: when the database refuses the new row the old one stays.
int replaceRow(Database* database, const QString& table, quint32 id, const QVariantMap& values) {
    return replaceRows(database, table, id, {values});
}

// `id` only selects the rows to delete. The RecordID of a new row comes from its own map, so the
// caller must put the same id there, as headerColumns does. An empty list just deletes the rows
// and returns 0.
int replaceRows(Database* database, const QString& table, quint32 id,
                const std::vector<QVariantMap>& rowsOfId) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return 1;
    try {
        platform::db::Transaction transaction(*database);
        database->execute(QStringLiteral("delete from %1 where RecordID = ?").arg(*name),
                          {idValue(id)});
        // Filtered on the id just deleted, so the dynaset opens empty instead of
        // reading the whole table for one new row.
        Recordset rows = database->openRecordset(
            RecordsetType::Dynaset,
            QStringLiteral("select * from %1 where RecordID = ?").arg(*name), {idValue(id)});
        for (const QVariantMap& values : rowsOfId) {
            rows.addNew();
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                rows.setValue(it.key(), it.value());
            rows.update();
        }
        // Reached only when the delete and every insert went through; a DbError before this skips
        // the commit.
        transaction.commit();
        return 0;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Record %1 not stored in %2").arg(idText(id), *name), e);
        return 1;
    }
}

std::optional<QVariantMap> selectRow(Database* database, const QString& table, quint32 id,
                                     bool* failed) {
    *failed = false;
    // `*failed` has been written by now, so the pointer must not be null, and a caller can reuse
    // one variable for several calls.
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database)) {
        *failed = true;
        return std::nullopt;
    }
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select * from %1 where RecordID = ?").arg(*name), {idValue(id)});
        // An empty result is an answer, not a failure: `*failed` stays false. If several rows
        // share the id, only the first is returned.
        if (rows.isEof())
            return std::nullopt;
        return rowValues(rows);
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Record %1 not read from %2").arg(idText(id), *name), e);
        *failed = true;
        return std::nullopt;
    }
}

// Every desktop row of the table in the statement's order; empty when the
// table cannot be read, which the routines treat as having no rows.
std::vector<QVariantMap> selectRows(Database* database, const QString& table, const QString& tail,
                                    const QVariantList& params) {
    std::vector<QVariantMap> result;
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return result;
    try {
        // `tail` becomes part of the SQL text as it stands, so values belong in `params`, matched
        // by placeholders in `tail`.
        Recordset rows = database->openRecordset(
            RecordsetType::Snapshot, QStringLiteral("select * from %1 ").arg(*name) + tail, params);
        result.reserve(static_cast<std::size_t>(rows.recordCount()));
        for (; !rows.isEof(); rows.moveNext())
            result.push_back(rowValues(rows));
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Rows of %1 not read").arg(*name), e);
        // A failure halfway drops the rows already read, so the caller does not mistake part of a
        // table for the whole.
        result.clear();
    }
    return result;
}

quint32 rowId(const QVariantMap& row) {
    // A stored -2147483647 becomes 0x80000001 again. A map without RecordID gives 0.
    return static_cast<quint32>(row.value(QStringLiteral("RecordID")).toLongLong());
}

PdaDateTime rowDate(const QVariantMap& row) {
    return OleDateToPdaDateTime(row.value(QStringLiteral("ModifyDate")).toDateTime());
}

int StoreCategoryRow(Database* database, const QString& table, const QString& nameColumn,
                     quint32 id, const PdaRecordHeader& header, const QString& name) {
    QVariantMap values = headerColumns(id, header);
    if (!nameColumn.isEmpty()) {
        // The name becomes a column key, so it is checked before replaceRow runs; a refused name
        // leaves the table untouched.
        const std::optional<QString> column = ColumnName(nameColumn);
        if (!column)
            return 1;
        values.insert(*column, name);
    }
    return replaceRow(database, table, id, values);
}
