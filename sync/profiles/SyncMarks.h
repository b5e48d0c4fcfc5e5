#pragma once
// The bookkeeping row of each handheld database (table ApplicationDB of the
// user's AppDB.mdb): when it was last synchronised and which record ids each
// side already knows. All of it works on the session's databases; a missing
// row or database and every database error leave things as they were and are
// never reported: the marks only ever make the next session send more.

#include "sync/link/PdaDate.h"

#include <QString>
#include <QtGlobal>

// The highest PC-made RecordID of this PC for g_nStation: 0x5FFFFFFF on
// station 2, 0x7FFFFFFF otherwise.
qint32 CurrentStationTop();

// Handheld-made ids run from 1 up to below this.
constexpr quint32 kPdaIdLimit = 0x3FFFFFFF;

// LastDate of `table` as a handheld date. Without a row: 1 January of year 0,
// 00:00:00 (older than any record), the reserved words kept. When the query
// cannot run, `out` is left as it was.
void GetLastSyncDate(const QString& table, PdaDateTime& out);

// LastDate of `table` := now.
void SetLastSyncDate(const QString& table);

// The last step of every mode routine: LastPC := NewPC, and LastPDA := the
// highest handheld-made id in the current database's table (0 when it holds
// none), or `fallback` when that cannot be queried.
void CommitSyncMarks(const QString& table, qint32 fallback);

// After a PC-made record (0x3FFFFFFF and above, unsigned) went to the
// handheld: LastPC := the lower (unsigned) of LastPC and the id. Any other id
// changes nothing.
void SetLastPcMark(const QString& table, quint32 recordId);

// LastPDA, LastPC and NewPC of `table` into the outputs that are given (each
// may be null); without a row 0, the station top and the station top. Always 1.
int ReadSyncMarks(const QString& table, qint32* lastPda, qint32* lastPc, qint32* newPc);
// The same; what the two-way routines call at their start.
int GetSyncMarks(const QString& table, qint32* lastPda, qint32* lastPc, qint32* newPc);

// LastPC := the station top, NewPC := n.
void ResetPcMarks(const QString& table, qint32 n);
// LastPDA := n.
void SetLastPdaMark(const QString& table, qint32 n);
