#pragma once
// What the handheld-reset pass needs from the appointment side: moving the
// handheld-made alarm, key and repeat numbers the desktop holds out of the
// way of the numbers a freshly reset handheld will hand out, and telling the
// handheld where its counters start.

#include <QByteArray>
#include <QtGlobal>

// The handheld's record that holds the next AlarmNumber, Key and RepeatNumber.
constexpr quint32 kSchedulerCounterRecordId = 0x80001000;

// Handheld-made numbers start here; the counter bases are at least this.
constexpr qint32 kSchedulerNumberFloor = 1000;

// Keys changed on the desktop and not yet sent carry this bit.
constexpr quint32 kSchedulerKeyChanged = 0x80000000;

// Keeps the Scheduler row's record of the lowest desktop-made AlarmNumber
// (EmailNewPCDraft) and Key (EmailLastSyncDraft, change mark not counted) in
// this station's range: each drops to the lowest value the current database
// holds and never rises. Handheld-made numbers and the other station's play
// no part. Database errors leave a counter as it was.
void UpdateSchedulerCounters();

// Moves every handheld-made AlarmNumber and Key of Scheduler and every
// RepeatNumber of SchRepeat and SchException (1000 and up, below 0x3FFFFFFF)
// in the current database so that 1000 becomes the given base. Shifted keys
// also get the change mark, so their appointments go back to the handheld.
// The alarm numbers, the keys and the repeat numbers each move on their own:
// one that fails stays as it was and the others still move. The repeat
// numbers of both tables move together or not at all.
void RenumberSchedulerPdaIds(qint32 alarmBase, qint32 keyBase, qint32 repeatBase);

// The body of the counter record: two one-byte fields of 0, then the three
// numbers as 4-byte little-endian fields, each with its length prefix.
QByteArray SchedulerCounterBody(qint32 alarm, qint32 key, qint32 repeat);

// Writes the counter record `recordId` with the three numbers, dated now. The
// handheld is in its write phase and the old record is gone. The write's
// outcome is not reported (a full handheld shows through g_bPdaMemoryFull).
// Always 0.
int WriteSchedulerCounterRecord(quint32 handle, quint32 recordId, qint32 alarm, qint32 key,
                                qint32 repeat);
