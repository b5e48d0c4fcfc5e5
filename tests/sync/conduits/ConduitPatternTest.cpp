// The two-way rules on their own: which side a record goes to, for every
// combination of presence, id zone and dates around the last synchronisation.

#include "sync/conduits/ConduitPattern.h"

#include <QDateTime>
#include <cstdlib>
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
// the action once a conflict is settled by the newest-wins rule, `askedPda`
// once the asking variant settled it and the user answered "PDA overides PC"
// (versions within 2 s of each other are the same: nobody is asked).
struct Row {
    bool onPda;
    bool onPc;
    bool inZone;
    bool otherStation;
    int pdaSeconds;
    int pcSeconds;
    TwoWayAction action;
    TwoWayAction newestWins;
    TwoWayAction askedPda;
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
    {Y, N, Y, N, -100, 0, A::StoreOnPc, A::StoreOnPc, A::StoreOnPc},
    {Y, N, Y, N, 0, 0, A::StoreOnPc, A::StoreOnPc, A::StoreOnPc},
    // Outside: the desktop deleted it; a handheld change after LastDate (one
    // second is enough) brings it back, otherwise the deletion goes across.
    {Y, N, N, N, 0, 0, A::DeleteOnPda, A::DeleteOnPda, A::DeleteOnPda},
    {Y, N, N, N, -5, 0, A::DeleteOnPda, A::DeleteOnPda, A::DeleteOnPda},
    {Y, N, N, N, 1, 0, A::StoreOnPc, A::StoreOnPc, A::StoreOnPc},
    {Y, N, N, N, 3, 0, A::StoreOnPc, A::StoreOnPc, A::StoreOnPc},
    // Made on the other PC and never seen here: kept, never deleted.
    {Y, N, N, Y, 0, 0, A::StoreOnPc, A::StoreOnPc, A::StoreOnPc},
    {Y, N, N, Y, -100, 0, A::StoreOnPc, A::StoreOnPc, A::StoreOnPc},

    // Desktop only. In the zone: new on the desktop.
    {N, Y, Y, N, 0, -100, A::SendToPda, A::SendToPda, A::SendToPda},
    {N, Y, Y, N, 0, 100, A::SendToPda, A::SendToPda, A::SendToPda},
    // Outside: the handheld deleted it; up to 2 s counts as unchanged.
    {N, Y, N, N, 0, 0, A::RecycleOnPc, A::RecycleOnPc, A::RecycleOnPc},
    {N, Y, N, N, 0, 1, A::RecycleOnPc, A::RecycleOnPc, A::RecycleOnPc},
    {N, Y, N, N, 0, 2, A::RecycleOnPc, A::RecycleOnPc, A::RecycleOnPc},
    {N, Y, N, N, 0, 3, A::ResendToPda, A::ResendToPda, A::ResendToPda},

    // Both sides, zone or not (a never-synchronised pair is still a pair).
    {Y, Y, N, N, 0, 0, A::Nothing, A::Nothing, A::Nothing},
    {Y, Y, Y, N, 2, 2, A::Nothing, A::Nothing, A::Nothing},
    {Y, Y, N, N, 3, 2, A::ReplaceOnPc, A::ReplaceOnPc, A::ReplaceOnPc},
    {Y, Y, N, N, 2, 3, A::ResendToPda, A::ResendToPda, A::ResendToPda},
    {Y, Y, Y, N, 100, 0, A::ReplaceOnPc, A::ReplaceOnPc, A::ReplaceOnPc},
    // Changed on both: the newer wins, a tie keeps the desktop's; asking, the
    // answer decides, but versions within 2 s of each other are the same.
    {Y, Y, N, N, 3, 3, A::Conflict, A::ResendToPda, A::Nothing},
    {Y, Y, N, N, 4, 3, A::Conflict, A::ReplaceOnPc, A::Nothing},
    {Y, Y, N, N, 3, 4, A::Conflict, A::ResendToPda, A::Nothing},
    {Y, Y, N, N, 100, 50, A::Conflict, A::ReplaceOnPc, A::ReplaceOnPc},
    {Y, Y, N, N, 50, 100, A::Conflict, A::ResendToPda, A::ReplaceOnPc},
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
        const TwoWayAction asked = action == A::Conflict
                                       ? ResolveAskUser(c.pcDate, c.pdaDate, kConflictPdaOverrides)
                                       : action;
        EXPECT_STREQ(name(asked), name(r.askedPda));
    }
}

// The asking variant's answers, once the two versions differ by more than 2 s
// (in either direction); within 2 s no answer counts.
TEST(TwoWayDecision, TheAskingVariantDoesWhatTheAnswerSays) {
    const struct {
        int pdaSeconds, pcSeconds, answer;
        TwoWayAction action;
    } rows[] = {
        {100, 50, kConflictPcOverrides, A::ResendToPda},
        {50, 100, kConflictPdaOverrides, A::ReplaceOnPc},
        {100, 50, kConflictDoNotSync, A::Nothing},
        {100, 50, 0, A::Nothing}, // the dialog closed without a button
        {52, 50, kConflictPcOverrides, A::Nothing},
        {50, 52, kConflictPdaOverrides, A::Nothing},
        {53, 50, kConflictPcOverrides, A::ResendToPda},
    };
    for (const auto& r : rows) {
        const PdaDateTime pc = secondsAfterLastSync(r.pcSeconds);
        const PdaDateTime pda = secondsAfterLastSync(r.pdaSeconds);
        EXPECT_STREQ(name(ResolveAskUser(pc, pda, r.answer)), name(r.action))
            << "pda " << r.pdaSeconds << " pc " << r.pcSeconds << " answer " << r.answer;
        EXPECT_EQ(AskUserNeedsAnswer(pc, pda), std::abs(r.pdaSeconds - r.pcSeconds) > 2);
    }
}

// A record that failed to cross in an earlier session counts as changed on
// the side it still has to come from, whatever the zone and LastDate say.
TEST(TwoWayDecision, APendingSideCountsAsChanged) {
    const struct {
        bool onPda, onPc, pdaPending, pcPending;
        int pdaSeconds, pcSeconds;
        TwoWayAction action;
    } rows[] = {
        // Old and outside the zone: deleted without the mark, carried with it.
        {Y, N, N, N, -100, 0, A::DeleteOnPda},
        {Y, N, Y, N, -100, 0, A::StoreOnPc},
        {N, Y, N, N, 0, -100, A::RecycleOnPc},
        {N, Y, N, Y, 0, -100, A::ResendToPda},
        // The other side's mark changes nothing for a record on one side.
        {Y, N, N, Y, -100, 0, A::DeleteOnPda},
        {N, Y, Y, N, 0, -100, A::RecycleOnPc},
        // On both sides: the pending side wins unless the other changed too.
        {Y, Y, Y, N, -100, -100, A::ReplaceOnPc},
        {Y, Y, N, Y, -100, -100, A::ResendToPda},
        {Y, Y, Y, N, -100, 10, A::Conflict},
        {Y, Y, Y, Y, -100, -100, A::Conflict},
    };
    const PdaDateTime lastDate = OleDateToPdaDateTime(kLastSync);
    for (const auto& r : rows) {
        TwoWayCase c;
        c.onPda = r.onPda;
        c.onPc = r.onPc;
        c.pdaPending = r.pdaPending;
        c.pcPending = r.pcPending;
        c.pdaDate = secondsAfterLastSync(r.pdaSeconds);
        c.pcDate = secondsAfterLastSync(r.pcSeconds);
        EXPECT_STREQ(name(DecideTwoWay(c, lastDate)), name(r.action))
            << "pda=" << r.onPda << " pc=" << r.onPc << " pdaPending=" << r.pdaPending
            << " pcPending=" << r.pcPending;
    }
}

// Where a deletion wins over a change on the other side, only what is new,
// pending or the other station's still crosses; records on both sides are
// decided as always.
TEST(TwoWayDecision, WhereTheDeletionWinsAChangeDoesNotBringARecordBack) {
    const struct {
        bool onPda, onPc, inZone, otherStation, pdaPending, pcPending;
        int pdaSeconds, pcSeconds;
        TwoWayAction action;
    } rows[] = {
        {Y, N, N, N, N, N, 100, 0, A::DeleteOnPda},
        {Y, N, Y, N, N, N, 100, 0, A::StoreOnPc},
        {Y, N, N, Y, N, N, 100, 0, A::StoreOnPc},
        {Y, N, N, N, Y, N, -100, 0, A::StoreOnPc},
        {N, Y, N, N, N, N, 0, 100, A::RecycleOnPc},
        {N, Y, Y, N, N, N, 0, 100, A::SendToPda},
        {N, Y, N, N, N, Y, 0, -100, A::ResendToPda},
        {Y, Y, N, N, N, N, 3, 3, A::Conflict},
        {Y, Y, N, N, N, N, 0, 3, A::ResendToPda},
    };
    const PdaDateTime lastDate = OleDateToPdaDateTime(kLastSync);
    for (const auto& r : rows) {
        TwoWayCase c;
        c.onPda = r.onPda;
        c.onPc = r.onPc;
        c.inZone = r.inZone;
        c.otherStation = r.otherStation;
        c.pdaPending = r.pdaPending;
        c.pcPending = r.pcPending;
        c.changeOutlivesDeletion = false;
        c.pdaDate = secondsAfterLastSync(r.pdaSeconds);
        c.pcDate = secondsAfterLastSync(r.pcSeconds);
        EXPECT_STREQ(name(DecideTwoWay(c, lastDate)), name(r.action))
            << "pda=" << r.onPda << " pc=" << r.onPc << " zone=" << r.inZone
            << " other=" << r.otherStation << " pdaS=" << r.pdaSeconds << " pcS=" << r.pcSeconds;
    }
}

// The newest-wins variants: a tolerance within which nothing happens, and the
// side a tie goes to.
TEST(TwoWayDecision, NewestWinsWithToleranceAndTie) {
    const struct {
        int pdaSeconds, pcSeconds, tolerance;
        bool tieToHandheld;
        TwoWayAction action;
    } rows[] = {
        {10, 10, 0, false, A::ResendToPda}, {10, 10, 0, true, A::ReplaceOnPc},
        {11, 10, 0, false, A::ReplaceOnPc}, {10, 11, 0, true, A::ResendToPda},
        {12, 10, 2, false, A::Nothing},     {10, 12, 2, false, A::Nothing},
        {13, 10, 2, false, A::ReplaceOnPc}, {10, 13, 2, false, A::ResendToPda},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(name(ResolveNewestWins(secondsAfterLastSync(r.pcSeconds),
                                            secondsAfterLastSync(r.pdaSeconds), r.tolerance,
                                            r.tieToHandheld)),
                     name(r.action))
            << "pda " << r.pdaSeconds << " pc " << r.pcSeconds << " tolerance " << r.tolerance
            << " tie to handheld " << r.tieToHandheld;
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
    // Where the upper bound is inclusive, LastPC itself is new.
    EXPECT_TRUE(InUnsyncedZone(0x7FFFFFF0, 0, 0x7FFFFFF0, true));
    EXPECT_FALSE(InUnsyncedZone(0x7FFFFFF1, 0, 0x7FFFFFF0, true));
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
