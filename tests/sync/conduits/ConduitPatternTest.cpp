// The two-way rules on their own: which side a record goes to, for every
// combination of presence, id zone and dates around the last synchronisation.

#include "sync/conduits/ConduitPattern.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

const QDateTime kLastSync(QDate(2026, 6, 1), QTime(12, 0, 0));

PdaDateTime secondsAfterLastSync(int seconds) {
    return OleDateToPdaDateTime(kLastSync.addSecs(seconds));
}

const char* name(TwoWayAction action) {
    switch (action) {
    case TwoWayAction::Nothing:
        return "Nothing";
    case TwoWayAction::StoreOnPc:
        return "StoreOnPc";
    case TwoWayAction::DeleteOnPda:
        return "DeleteOnPda";
    case TwoWayAction::SendToPda:
        return "SendToPda";
    case TwoWayAction::RecycleOnPc:
        return "RecycleOnPc";
    case TwoWayAction::ResendToPda:
        return "ResendToPda";
    case TwoWayAction::ReplaceOnPc:
        return "ReplaceOnPc";
    case TwoWayAction::Conflict:
        return "Conflict";
    }
    return "?";
}

// One row: where the record is, its zone, its dates as seconds after
// LastDate (absent side: unused), and what the routine does. `newestWins` is
// the action once a conflict is settled by the newest-wins rule; a conduit
// with another variant adds its column here.
struct Row {
    bool onPda;
    bool onPc;
    bool inZone;
    bool otherStation;
    int pdaSeconds;
    int pcSeconds;
    TwoWayAction action;
    TwoWayAction newestWins;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "pda=" << r.onPda << " pc=" << r.onPc << " zone=" << r.inZone
               << " other=" << r.otherStation << " pdaS=" << r.pdaSeconds << " pcS=" << r.pcSeconds;
}

using A = TwoWayAction;
constexpr bool Y = true;
constexpr bool N = false;

const Row kRows[] = {
    // Handheld only. In the zone: new there, whatever its date.
    {Y, N, Y, N, -100, 0, A::StoreOnPc, A::StoreOnPc},
    {Y, N, Y, N, 0, 0, A::StoreOnPc, A::StoreOnPc},
    // Outside: the desktop deleted it; a handheld change after LastDate (one
    // second is enough) brings it back, otherwise the deletion goes across.
    {Y, N, N, N, 0, 0, A::DeleteOnPda, A::DeleteOnPda},
    {Y, N, N, N, -5, 0, A::DeleteOnPda, A::DeleteOnPda},
    {Y, N, N, N, 1, 0, A::StoreOnPc, A::StoreOnPc},
    {Y, N, N, N, 3, 0, A::StoreOnPc, A::StoreOnPc},
    // Made on the other PC and never seen here: kept, never deleted.
    {Y, N, N, Y, 0, 0, A::StoreOnPc, A::StoreOnPc},
    {Y, N, N, Y, -100, 0, A::StoreOnPc, A::StoreOnPc},

    // Desktop only. In the zone: new on the desktop.
    {N, Y, Y, N, 0, -100, A::SendToPda, A::SendToPda},
    {N, Y, Y, N, 0, 100, A::SendToPda, A::SendToPda},
    // Outside: the handheld deleted it; up to 2 s counts as unchanged.
    {N, Y, N, N, 0, 0, A::RecycleOnPc, A::RecycleOnPc},
    {N, Y, N, N, 0, 1, A::RecycleOnPc, A::RecycleOnPc},
    {N, Y, N, N, 0, 2, A::RecycleOnPc, A::RecycleOnPc},
    {N, Y, N, N, 0, 3, A::ResendToPda, A::ResendToPda},

    // Both sides, zone or not (a never-synchronised pair is still a pair).
    {Y, Y, N, N, 0, 0, A::Nothing, A::Nothing},
    {Y, Y, Y, N, 2, 2, A::Nothing, A::Nothing},
    {Y, Y, N, N, 3, 2, A::ReplaceOnPc, A::ReplaceOnPc},
    {Y, Y, N, N, 2, 3, A::ResendToPda, A::ResendToPda},
    {Y, Y, Y, N, 100, 0, A::ReplaceOnPc, A::ReplaceOnPc},
    // Changed on both: the newer wins, a tie keeps the desktop's.
    {Y, Y, N, N, 3, 3, A::Conflict, A::ResendToPda},
    {Y, Y, N, N, 4, 3, A::Conflict, A::ReplaceOnPc},
    {Y, Y, N, N, 3, 4, A::Conflict, A::ResendToPda},
    {Y, Y, N, N, 100, 50, A::Conflict, A::ReplaceOnPc},
};

TEST(TwoWayDecision, EachCaseGoesWhereTheTableSays) {
    const PdaDateTime lastDate = OleDateToPdaDateTime(kLastSync);
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::PrintToString(r));
        TwoWayCase c;
        c.onPda = r.onPda;
        c.onPc = r.onPc;
        c.inZone = r.inZone;
        c.otherStation = r.otherStation;
        c.pdaDate = secondsAfterLastSync(r.pdaSeconds);
        c.pcDate = secondsAfterLastSync(r.pcSeconds);
        const TwoWayAction action = DecideTwoWay(c, lastDate);
        EXPECT_STREQ(name(action), name(r.action));
        const TwoWayAction settled =
            action == A::Conflict ? ResolveNewestWins(c.pcDate, c.pdaDate) : action;
        EXPECT_STREQ(name(settled), name(r.newestWins));
    }
}

TEST(TwoWayDecision, TheZoneIsOpenAndUnsigned) {
    const struct {
        quint32 id, lastPda, lastPc;
        bool inZone;
    } cases[] = {
        {1001, 1000, 0x7FFFFFFF, true},
        {1000, 1000, 0x7FFFFFFF, false}, // LastPDA itself was known
        {0x7FFFFFFE, 1000, 0x7FFFFFFF, true},
        {0x7FFFFFFF, 1000, 0x7FFFFFFF, false}, // LastPC itself was known
        {0x80000001, 1000, 0x7FFFFFFF, false}, // a category id is never new
        {0x7FFFFFF0, 0, 0x7FFFFFF0, false},
        {0x5FFFFFF0, 0, 0x7FFFFFF0, true}, // the other station's new record
    };
    for (const auto& c : cases)
        EXPECT_EQ(InUnsyncedZone(c.id, c.lastPda, c.lastPc), c.inZone) << std::hex << c.id;
}

TEST(TwoWayDecision, EachStationSeesTheOtherOnesRange) {
    EXPECT_TRUE(InOtherStationRange(0x7FFFFFF0, 2));
    EXPECT_FALSE(InOtherStationRange(0x5FFFFFF0, 2));
    EXPECT_TRUE(InOtherStationRange(0x5FFFFFF0, 1));
    EXPECT_FALSE(InOtherStationRange(0x7FFFFFF0, 1));
    EXPECT_FALSE(InOtherStationRange(1001, 1));
    EXPECT_FALSE(InOtherStationRange(1001, 2));
    EXPECT_FALSE(InOtherStationRange(0x80000001, 2));
}

} // namespace
