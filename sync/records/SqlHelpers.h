#pragma once
// Small helpers every conduit and bookkeeping routine uses to test desktop
// rows. Values go into statements as bound parameters; a table or column name
// can only be one of the suite's own (RecordTableName, ColumnName), so nothing
// from the handheld or a user ever becomes SQL text.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform::db {
class Database;
}

// The decimal text of a record id read as signed 32 bits, as the desktop
// tables store it: 0x80000001 gives "-2147483647". For logs and diagnostics;
// statements bind the id instead.
QString IntToText(qint32 value);

// The first four bytes of a handheld field as a little-endian signed 32-bit
// number, in decimal; "0" when the field is shorter than that.
QString FieldToIntText(QByteArrayView field);

// The table's name as the databases spell it when `name` is one of the
// suite's record tables (compared without regard to case), nullopt otherwise.
// Every helper that puts a table name into a statement goes through it.
std::optional<QString> RecordTableName(const QString& name);

// `name` when it is a plain column name (letters, digits, '_', not starting
// with a digit), nullopt otherwise.
std::optional<QString> ColumnName(const QString& name);

// True when `table` holds a row with this id. False when none does, and when
// the database is not open, the table unknown or the query fails.
bool RecordExists(platform::db::Database* database, const QString& table, quint32 recordId);

// The handheld's date (packed) minus the desktop row's ModifyDate, in seconds,
// for the first row with this id. 1 when there is no such row, 0 when the
// query fails: callers test RecordExists first to tell those from real
// differences.
int CompareModifyDate(platform::db::Database* database, const QString& table, quint32 recordId,
                      quint32 packedPdaDate);

// The same against the newest of the rows with this id (the scheduler keeps
// several rows per id).
int CompareLatestModifyDate(platform::db::Database* database, const QString& table,
                            quint32 recordId, quint32 packedPdaDate);
