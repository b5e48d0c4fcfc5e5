#pragma once
// The repeat and exception conduits: "Scheduler Repeat Database" against
// SchRepeat and "Scheduler Exception Database" against SchException. Both run
// the shared conduit pattern (ConduitPattern.h) with the same rules; their
// descriptions state where the tables differ:
// - an exception record is several desktop rows (one per excepted day), sent
//   once and judged in the two-way routine by its newest row;
// - in the two-way routine the exception rows of a repeat first take the id
//   of the handheld's exception record of that repeat;
// - a repeat changed on both sides is settled by its dates, an exception
//   record changed on both sides becomes the union of both lists of days;
// - an older exception record one side deleted stays deleted even when the
//   other side changed it (it went with its repeat), where a repeat changed
//   on the other side comes back.

#include "sync/conduits/ConduitPattern.h"

class SessionHost;

const ConduitDesc& SchRepeatConduit();
const ConduitDesc& SchExceptionConduit();

// The archive passes: records the handheld marks for archiving go to
// Archive.mdb (the current and recycled rows only when the archive held the
// record before). 0 done, 1 when more than 10000 records are listed. The
// mode is the routine's (1, 4 restoring, 2 or 3) and changes nothing here.
int ArchiveSchRepeatRecords(quint32 handle, int mode);
int ArchiveSchExceptionRecords(quint32 handle, int mode);

// The mode routines: 0 done, 1 failed or stopped.
int SyncSchRepeatPdaToPc(SessionHost& host);
int SyncSchRepeatPcToPda(SessionHost& host);
int SyncSchRepeatTwoWay(SessionHost& host);
int SyncSchExceptionPdaToPc(SessionHost& host);
int SyncSchExceptionPcToPda(SessionHost& host);
int SyncSchExceptionTwoWay(SessionHost& host);
