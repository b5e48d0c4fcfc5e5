#pragma once
// After the handheld lost its memory, the PC still holds records with the ids
// the handheld gave out before. These passes reset the bookkeeping marks and,
// when the PC restores the handheld, send each handheld database an id range
// above the highest handheld-made id the PC holds, so the handheld never hands
// out an id again that the PC already uses. Two smaller passes keep NewPC
// right in other sessions.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <vector>

// One handheld database of the restore pass: the PC table whose highest
// handheld-made id is measured, and the value sent with its range.
struct IdRangeEntry {
    const char* pdaDatabase;
    const char* table;
    quint32 value;
};

// The databases of the restore pass, in the order they are sent.
const std::vector<IdRangeEntry>& IdRangeTable();

// Ids and numbers below this count as this much when a range is computed.
constexpr qint32 kIdRangeFloor = 1000;

// Resets LastPC (to the station top), LastPDA and LastDate of every database
// and, when the session restores the handheld (g_nSessionDirection 1), gives
// the voice attachments fresh ids, sends every database its id range, moves
// the Scheduler's handheld-made numbers and rewrites its counter record. Ends
// with the end-of-reset command. A failure or stop shows in g_bSessionAlive.
void ResetAllSyncMarks();

// Sends one database its id range between a ping and the write phase and a
// ping and the read phase.
void SendIdRange(quint32 handle, quint32 firstId, quint32 value);

// The highest handheld-made value (above 0, below 0x3FFFFFFF) in the current,
// the archive and the recycle database; 0 when there is none or it cannot be
// read.
qint32 MaxPdaRecordId(const QString& table);
qint32 MaxPdaAlarmNumber();
// Keys carrying the change mark count without it.
qint32 MaxPdaKey();
qint32 MaxPdaRepeatNumber();

// LastPC := NewPC where NewPC is higher, in every session.
void PromoteNewPcMarks();

// For a new user on a handheld that was not reset: NewPC of each database
// below every id of this station the handheld already holds.
void RecomputeNewPcMarks();
void RecomputeNewPcMark(QByteArrayView pdaDatabase, const QString& table);
