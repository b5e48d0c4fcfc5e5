#pragma once
// The bookkeeping row of each handheld database (table ApplicationDB of the
// user's AppDB.mdb): when it was last synchronised and which record ids each
// side already knows. All of it works on the session's databases; a missing
// row or database and every database error leave things as they were and are
// never reported: the marks only ever make the next session send more.

#include "sync/link/PdaDate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <map>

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
// NewPC := n, the PC-made id last given.
void SetNewPcMark(const QString& table, qint32 n);

// --- records still to cross ---------------------------------------------------
// A record that could not cross in a session (a refused read or write, a row
// the database refused) and the side that still has to take it. The next
// routine of the table treats it as changed on the side it must come from,
// whatever the zone and LastDate say, so it is carried and never taken for a
// deletion. Kept in the table SyncRetry of AppDB.mdb, beside the marks.
enum class PendingSide : int {
    ToPc = 1,  // the handheld's version has to reach the desktop
    ToPda = 2, // the desktop's version has to reach the handheld
    // A handheld record the desktop does not keep (the writer left it out):
    // no routine deletes it on the handheld as if the desktop had deleted it.
    KeptOnPda = 3,
};
using PendingRecords = std::map<quint32, PendingSide>;

// The pending records of `table`; none when there are none or they cannot be
// read.
PendingRecords ReadPendingRecords(const QString& table);

// Replaces the pending records of `table` with `pending`, all in one
// transaction (the table is made when an older AppDB.mdb lacks it). False
// when they could not be written: the caller must then not move the marks.
bool WritePendingRecords(const QString& table, const PendingRecords& pending);

// --- a decision still to be carried out -----------------------------------------
// How the two sides meet, as the owner matching or the station check decided
// it (the desktop overrides the handheld, or the other way round). It is kept
// in the table SessionDecision of AppDB.mdb from before the handheld hears of
// it, because what the handheld is told (its SyncID, its station back) takes
// away what the decision was made from: a session cut after that would leave
// the next one to decide afresh on a handheld that looks synchronised, and
// its two-way pass would take the PC's own records for ones the handheld
// deleted. The next session asks the question again, saying what was decided
// and when, and its answer replaces what was kept: what changed on either
// side since cannot be told for certain (a record's date is its clock's, and
// a handheld may have none). The session that carries a decision out to the
// end drops it.
struct KeptDecision {
    int direction = 0;          // g_nSessionDirection: 1 or 2
    bool restore = false;       // the handheld is restored as after a reset
    bool resetAccepted = false; // g_bResetAccepted
    // The station string the handheld is given with the decision; empty when
    // it was made before the station check. A handheld that shows another one
    // never heard of the decision (it was cut before, or was reset since), and
    // what the decision was made on is gone.
    QString station;
    // When it was made, by the PC's clock, as the question asked again says
    // it; invalid for a decision kept without its time.
    QDateTime decided;
    // What the person asked how the sides meet (dialog 176, then 179)
    // answered in that session, as a direction: 1 Yes, 2 No then OK; 0 when
    // nobody was asked. Where it differs from `direction` the station check
    // replaced the answer, and the question asked again must not pass its
    // decision off as the person's.
    int answered = 0;
    // A restore after a handheld reset has moved the PC's handheld-made
    // numbers (voice attachment ids, appointment keys) out of the way of the
    // handheld's new ones. A restore asked again must not move them once
    // more: what the handheld made since stands among them by then.
    bool numbersMoved = false;
    // The tables whose part of the decision has been carried out and
    // committed, by the session that made it or one that carried it on, and
    // those whose part a session began (the PC may have written to them).
    QStringList doneTables = {};
    QStringList begunTables = {};
};

enum class KeptDecisionRead {
    None,       // nothing kept
    Kept,       // a decision waits to be asked about again
    Unreadable, // it cannot be told what was decided
};

// `why`, when given, says what is wrong with a kept decision that cannot be
// read.
KeptDecisionRead ReadKeptDecision(KeptDecision& out, QString* why = nullptr);
// Replaces what is kept, in one transaction, the time of the decision and
// the answer with it (an older AppDB.mdb gains their columns). False
// (reported as a failed step) when it could not be written: the handheld
// must not be told then.
bool KeepDecision(const KeptDecision& decision);
// A table's part of the kept decision has begun, or is carried out and
// committed; nothing to do when no decision is kept. False (reported) when
// it could not be noted: a session that carries the decision on then takes
// the table for one not begun, or not done.
enum class DecisionStage { Begun, Done };
bool NoteDecisionTable(const QString& table, DecisionStage stage);
// Nothing kept any more. False (reported) when it could not be removed.
bool DropKeptDecision();
// The kept decision's restore has moved the PC's numbers (numbersMoved).
// False (reported) when that could not be written.
bool NoteNumbersMoved();
