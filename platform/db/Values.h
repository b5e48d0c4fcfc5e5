#pragma once
// Internal: how values cross between QVariant and SQLite, and how a column's
// declared type makes Jet's Yes/No and Date fields out of stored 0/1 and text.

#include <QString>
#include <QVariant>
#include <sqlite3.h>

namespace platform::db::detail {

// What a declared column type stands for. Date: DATETIME, DATE, TIME,
// TIMESTAMP. YesNo: BOOLEAN, BOOL, YESNO, BIT, LOGICAL. Anything else Plain.
enum class ColumnKind { Plain, Date, YesNo };
// SQLite's affinity of a declared type.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

ColumnKind columnKind(const char* declaredType);
Affinity columnAffinity(const char* declaredType);

// Binds one parameter; text as UTF-8 with its length (a NUL inside survives),
// QByteArray as a BLOB, dates in the stored text form, bool as 0/1, an
// invalid QVariant as Null. Returns the SQLite result.
int bindValue(sqlite3_stmt* statement, int index, const QVariant& value);

// The stored value as it is: qlonglong, double, QString, QByteArray or an
// invalid QVariant for Null.
QVariant readStored(sqlite3_stmt* statement, int column);

// What a recordset keeps of a field as it loads a row: the stored value,
// except that a Yes/No 0 or 1 is kept as its bool. A date is kept as its
// stored text, made a QDateTime only when read (presentValue). Either binds
// back to the very value stored.
QVariant readCell(sqlite3_stmt* statement, int column, ColumnKind kind);

// What a caller reads from a field of this kind.
QVariant presentValue(const QVariant& stored, ColumnKind kind);

// A value assigned to a field, turned into what the column stores; throws
// DbError(ConversionError) when Jet would have refused it.
QVariant storedValueFor(const QVariant& value, ColumnKind kind, Affinity affinity,
                        const QString& fieldName);

bool isNullValue(const QVariant& value);

} // namespace platform::db::detail
