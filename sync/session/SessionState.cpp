/*
 * Defines the session's shared flags, all 0 until a session starts.
 */
#include "SessionState.h"

int g_bSessionAlive = 0;
int g_bStopRequested = 0;
int g_bSessionRunning = 0;
