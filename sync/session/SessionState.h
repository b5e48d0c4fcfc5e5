#pragma once
// Program-wide state of the one session that can run at a time. Plain values:
// everything that reads or writes them runs on the user-interface thread.

// The session may go on. Cleared by the Stop button, the "Connection Loss"
// path, failing steps and the session's end; every step tests it.
extern int g_bSessionAlive;

// A stop was asked for: a reply wait timed out or the user pressed Stop.
extern int g_bStopRequested;

// A session is in progress, from its first step to its end. While it is set a
// request to quit the program is dropped.
extern int g_bSessionRunning;
