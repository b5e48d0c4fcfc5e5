#include "sync/link/SyncCounter.h"

#include <gtest/gtest.h>

namespace {

TEST(SyncCounter, ReportsAndResetsTheTwoCounts) {
    g_nStoredOnPcCount = 4;
    g_nSentToPdaCount = 9;
    EXPECT_EQ(SyncCounter(SyncCounterOp::StoredOnPc), 4);
    EXPECT_EQ(SyncCounter(2), 9);

    // An unknown operation echoes itself and must not touch the counts.
    EXPECT_EQ(SyncCounter(7), 7);
    EXPECT_EQ(SyncCounter(-1), -1);
    EXPECT_EQ(g_nStoredOnPcCount, 4);
    EXPECT_EQ(g_nSentToPdaCount, 9);

    EXPECT_EQ(SyncCounter(SyncCounterOp::Reset), 0);
    EXPECT_EQ(g_nStoredOnPcCount, 0);
    EXPECT_EQ(g_nSentToPdaCount, 0);
}

} // namespace
