#pragma once
// The anniversary conduit: the handheld's "Anniversaries Database" and the
// table Anniversary of the user's databases. Its records carry twelve fields;
// everything else follows the shared conduit pattern (ConduitPattern.h).

#include "ConduitPattern.h"

#include <QByteArrayView>
#include <QVariantMap>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kAnniversaryFieldCount = 12;

// The table, the handheld database and the conversions below, as the pattern
// uses them.
const ConduitDesc& AnniversaryConduit();

// Handheld body -> the table's own columns. Every number the handheld sends
// is checked and clamped before it is stored: a month above 12 becomes 1, a
// year that is not four digits becomes `currentYear`, and so on. Dates that
// name no day (30 February) are Null.
QVariantMap AnniversaryColumnsFromBody(QByteArrayView body, int currentYear);
// A desktop row (by column name) -> the twelve handheld fields.
std::vector<QByteArray> AnniversaryFieldsFromRow(const QVariantMap& row);

// The conduit's members; results as in ConduitPattern.h.
int StoreAnniversaryRecord(platform::db::Database* database, quint32 id,
                           const PdaRecordHeader& header, QByteArrayView body);
int StoreAnniversaryCategory(platform::db::Database* database, quint32 id,
                             const PdaRecordHeader& header, QByteArrayView body);
int SendAnniversaryRecord(platform::db::Database* database, quint32 handle, quint32 id);
int ArchiveAnniversaryRecords(quint32 handle);
int CopyAnniversaryRow(platform::db::Database* source, platform::db::Database* target, quint32 id);
int CopyAnniversaryCategoryRow(platform::db::Database* source, platform::db::Database* target,
                               quint32 id);

// The three mode routines: 0 done, 1 failed or stopped.
int SyncAnniversaryPdaToPc(SessionHost& host);
int SyncAnniversaryPcToPda(SessionHost& host);
int SyncAnniversaryTwoWay(SessionHost& host);
