#pragma once
// Desktop record rows as the conduits and the viewers read and write them:
// the header columns every record table has (RecordID, ModifyDate, Category,
// Secret, Lock), rows as name -> value maps, and the one way a row is
// replaced. Ids are unsigned on the handheld and signed 32-bit in the tables;
// signedId is the one cast between them. A table name only ever reaches a
// statement through RecordTableName (SqlHelpers.h).

#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecord.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
class Recordset;
} // namespace platform::db

// True for a database that exists and is open.
bool isOpen(const platform::db::Database* database);

// A record id as the tables store it (0x80000001 is -2147483647), and as a
// bound value.
qint32 signedId(quint32 id);
QVariant idValue(quint32 id);
// Its decimal text as stored, for logs.
QString idText(quint32 id);

// Every column of the recordset's current row by name.
QVariantMap rowValues(const platform::db::Recordset& rows);

// The header columns of a handheld record with this id.
QVariantMap headerColumns(quint32 id, const PdaRecordHeader& header);

// Replaces every row of `table` with this id by one row of `values`, all in
// one transaction: when the database refuses the new row the old one stays.
// 0 stored; 1 refused, a closed database or a table that is not a record table.
int replaceRow(platform::db::Database* database, const QString& table, quint32 id,
               const QVariantMap& values);
// The same with every row of a record kept as several rows of one id, in
// their order.
int replaceRows(platform::db::Database* database, const QString& table, quint32 id,
                const std::vector<QVariantMap>& rowsOfId);

// The row of `table` with this id; nullopt when there is none, and with
// `*failed` set when it could not be read.
std::optional<QVariantMap> selectRow(platform::db::Database* database, const QString& table,
                                     quint32 id, bool* failed);

// Every row of the table in the statement's order ("select * from T " +
// `tail`); empty when the table cannot be read.
std::vector<QVariantMap> selectRows(platform::db::Database* database, const QString& table,
                                    const QString& tail, const QVariantList& params = {});

// The id and modification date of a row read by the helpers above.
quint32 rowId(const QVariantMap& row);
PdaDateTime rowDate(const QVariantMap& row);

// A category row: the header columns and, unless `nameColumn` is empty, the
// name in that column (a plain column name only). 0 stored; 1 as replaceRow.
int StoreCategoryRow(platform::db::Database* database, const QString& table,
                     const QString& nameColumn, quint32 id, const PdaRecordHeader& header,
                     const QString& name);
