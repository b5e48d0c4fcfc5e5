#pragma once
// The per-conduit record counts that the session log reports: the record
// writers add to one, the record packers to the other, and the dispatcher
// clears both before each conduit.

extern int g_nStoredOnPcCount;
extern int g_nSentToPdaCount;

enum class SyncCounterOp : int {
    Reset = 0,
    StoredOnPc = 1,
    SentToPda = 2,
};

// Reset clears both counts and returns 0; StoredOnPc and SentToPda return
// their count. Any other value is returned as it is and changes nothing.
int SyncCounter(int op);
inline int SyncCounter(SyncCounterOp op) {
    return SyncCounter(static_cast<int>(op));
}
