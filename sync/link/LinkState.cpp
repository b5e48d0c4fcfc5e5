/*
 * Defines the link's flags, all clear at start, and the test that turns a stop request into a
 * session's end.
 */
#include "sync/link/LinkState.h"

int g_bSessionAlive = 0;
int g_bStopRequested = 0;
int g_bSessionRunning = 0;
int g_bUserStopped = 0;
int g_bPdaMemoryFull = 0;
int g_bPdaSilent = 0;

bool SessionGoesOn() {
    if (!g_bSessionAlive)
        return false;
    if (g_bStopRequested) {
        g_bSessionAlive = 0;
        return false;
    }
    return true;
}
