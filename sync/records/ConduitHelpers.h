#pragma once
// Helpers the conduits share: deleting a record on either side, testing for a
// file, and naming a category on either side.

#include <QString>
#include <QtGlobal>

namespace platform::db {
class Database;
}

// What a category without a name on the handheld is shown as.
inline const QString kUnfiledCategory = QStringLiteral("Unfiled");
inline const QString kUnknownCategory = QStringLiteral("Unknown");

// Handheld category records are 0x80000000 + n for n below 255.
constexpr quint32 kCategoryRecordBase = 0x80000000;

// Deletes record `recordId` on the handheld, which the caller has put into its
// write phase. 0 deleted; 1 for every other outcome (refused, no such record,
// no answer: the session flags tell the last one).
int PdaDeleteRecord(quint32 handle, quint32 recordId);

// Deletes every row of `table` with this id. A closed database, an unknown
// table or a database error change nothing.
void DeletePcRecord(platform::db::Database* database, const QString& table, quint32 recordId);

// True when the file can be opened for reading; the name is matched without
// regard to case.
bool FileExists(const QString& path);

// The name of handheld category n (its low 8 bits only): "Unfiled" for 0
// without asking the handheld, "Unknown" when its record cannot be read.
QString GetPdaCategoryName(quint32 handle, quint32 n);

// The name of handheld category n (low 8 bits only) into `out`. False for
// category 0 and when the record cannot be read. The name is field 0 of the
// record, decoded up to its terminator.
bool ReadPdaCategoryName(quint32 handle, quint32 n, QString& out);

// Column `nameColumn` of the desktop category row n (low 8 bits only) of
// `table`; "Unknown" when there is no such row or it cannot be read.
QString GetPcCategoryName(platform::db::Database* database, const QString& table, quint32 n,
                          const QString& nameColumn);

// Called by every dispatcher just before a two-way routine. Nothing needs to
// happen there yet.
inline void BeginTwoWaySync(platform::db::Database* /*database*/, const QString& /*table*/) {
}
