#pragma once
// The state of the link for the one session that can run at a time: whether
// it may go on, whether a stop was asked for, and what the handheld said about
// its memory. Plain values: everything that reads or writes them runs on the
// user-interface thread.

// The session may go on. Cleared by the Stop button, the "Connection Loss"
// path, failing steps and the session's end; every step tests it.
extern int g_bSessionAlive;

// A stop was asked for: a reply wait timed out or the user pressed Stop.
extern int g_bStopRequested;

// A session is in progress, from its first step to its end. While it is set a
// request to quit the program is dropped.
extern int g_bSessionRunning;

// The user pressed Stop in this session. Block transfers then abandon the
// transfer instead of asking the handheld to send again.
extern int g_bUserStopped;

// The handheld said its memory is full. Set once per session: the first time
// the user is told, later refusals are silent, and every dispatcher reports
// its conduit as failed.
extern int g_bPdaMemoryFull;

// A reply wait of this session timed out while the session was alive: the
// handheld stopped answering. Cleared when a session starts.
extern int g_bPdaSilent;

// The session may go on: alive, and no stop asked for. A stop request ends
// the session here (the alive flag is cleared), as every step after a
// handheld command does.
bool SessionGoesOn();
