#pragma once
// The appointment conduit: "Scheduler Appointment Database" (one day record
// per date) against table Scheduler (one row per appointment), then the
// appointments' voice attachments. Three mode routines, chosen by the sync
// option of the Scheduler row: the handheld overrides the desktop, the
// desktop overrides the handheld (in a restore keeping and merging what the
// handheld holds), or both ways, merged entry by entry without asking.
//
// Each routine returns 0 when everything crossed and 1 when it failed or was
// stopped. A routine that got past opening the handheld's databases and then
// stops still ends the handheld's scheduler exchange (0xAF), puts it back
// into its read phase and keeps the id counters, but commits no marks and
// leaves the attachments for the next session.

#include "sync/link/PdaDate.h"

class SessionHost;

// The session the routines run in: they pump its messages between records and
// write the days that could not cross into its log.
using SchedulerSession = SessionHost;

int SyncSchedulerPdaToPc(SchedulerSession& session);
int SyncSchedulerPcToPda(SchedulerSession& session);
int SyncSchedulerTwoWay(SchedulerSession& session);

// A two-way session of a user who never synchronised appointments (LastDate
// older than any handheld date): every entry of the handheld is new to this
// desktop, so none is filtered out as stale.
bool IsFirstSchedulerSession(const PdaDateTime& lastSync);
