#pragma once
// The expense type conduit: the handheld's "ExpenseTypeDB" and the table
// ExpenseTypeNumberName, the named types the expenses refer to by number (a
// type's number is its record id on both sides). A handheld type whose name a
// desktop type of another number already has takes that type's place, and
// the expenses of the same database follow it to the handheld's number. The
// built-in types (ids up to 255) are never deleted because the handheld lacks
// them, nor sent on their own.

#include "ConduitPattern.h"

#include <QByteArrayView>
#include <QVariantMap>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kExpenseTypeFieldCount = 1;

const ConduitDesc& ExpenseTypeConduit();

// A desktop row -> the one handheld field, the name.
std::vector<QByteArray> ExpenseTypeFieldsFromRow(const QVariantMap& row);

// 0 stored; 1 when the database refused the record (nothing then changed).
int StoreExpenseTypeRecord(platform::db::Database* database, quint32 id,
                           const PdaRecordHeader& header, QByteArrayView body);
// 0 sent or nothing to send; 1 when the row could not be read or the handheld
// refused it.
int SendExpenseTypeRecord(platform::db::Database* database, quint32 handle, quint32 id);
// 0 done; 1 above 10000 archived entries.
int ArchiveExpenseTypeRecords(quint32 handle);

// The three mode routines: 0 done, 1 failed or stopped.
int SyncExpenseTypePdaToPc(SessionHost& host);
int SyncExpenseTypePcToPda(SessionHost& host);
int SyncExpenseTypeTwoWay(SessionHost& host);
