/*
 * Keeps two plain integer counts that other code changes directly, and answers an operation code
 * with a reset or a reading.
 */
#include "sync/link/SyncCounter.h"

int g_nStoredOnPcCount = 0;
int g_nSentToPdaCount = 0;

int SyncCounter(int op) {
    switch (static_cast<SyncCounterOp>(op)) {
    case SyncCounterOp::Reset:
        g_nStoredOnPcCount = 0;
        g_nSentToPdaCount = 0;
        return 0;
    case SyncCounterOp::StoredOnPc:
        return g_nStoredOnPcCount;
    case SyncCounterOp::SentToPda:
        return g_nSentToPdaCount;
    }
    return op;
}
