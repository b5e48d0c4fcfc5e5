#include "sync/link/LinkState.h"

int g_bSessionAlive = 0;
int g_bStopRequested = 0;
int g_bSessionRunning = 0;
int g_bUserStopped = 0;
int g_bPdaMemoryFull = 0;
