// The rules of the conduit pattern on their own: which ids are special, the
// unsynchronised zone, what the two-way routine does with one record and how
// a conflict is settled, and the conversions several conduits share. The run
// of a routine is ConduitRun, the writer and packer ConduitWriter, the archive
// pass ConduitArchive, the routines ConduitPdaToPc, ConduitPcToPda and
// ConduitTwoWay.

#include "ConduitPattern.h"

#include "ConduitRun.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaText.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/IdRanges.h"

#include <cstdlib>

using namespace conduit_detail;

namespace {

constexpr auto kStation2TopId = static_cast<quint32>(kStation2Top);
constexpr quint32 kPcIdFloor = 0x40000000;

} // namespace

// Tests the base as well as isCategoryId because ordinary record ids fail isCategoryId too and
// would otherwise count as special.
bool IsSpecialRecordId(quint32 id) {
    return id >= kCategoryRecordBase && !isCategoryId(id);
}

ConflictRow ConflictDateRow(const QVariantMap& desktopRow, const PdaRecordHeader& header) {
    return {QStringLiteral("Modify Date"),
            FormatSyncDateTime(desktopRow.value(QStringLiteral("ModifyDate")).toDateTime()),
            FormatJetDate(header.modifyDate).remove(QLatin1Char('#'))};
}

// Both ends are exclusive by default: with LastPDA 1000 and LastPC 1500, ids 1001 to 1499 are in,
// and 1500 only with includeLastPc. When LastPC is not above LastPDA the zone is empty, with or
// without the flag.
bool InUnsyncedZone(quint32 id, quint32 lastPda, quint32 lastPc, bool includeLastPc) {
    return lastPda < id && (id < lastPc || (includeLastPc && id == lastPc));
}

// Any station value but 2 gets the lower range, from kPcIdFloor up to and including
// kStation2TopId. Station 2 gets the ids above that, short of the category records.
bool InOtherStationRange(quint32 id, int station) {
    if (station == 2)
        return id > kStation2TopId && id < kCategoryRecordBase;
    return id >= kPcIdFloor && id <= kStation2TopId;
}

TwoWayAction ResolveNewestWins(const PdaDateTime& pcDate, const PdaDateTime& pdaDate, int tolerance,
                               bool tieToHandheld) {
    // Negative when the handheld's version is the newer one.
    const int d = DateDiffSeconds(pcDate, pdaDate);
    // A tolerance above 0 also catches a difference of 0 here, so tieToHandheld matters only when
    // the tolerance is 0.
    if (tolerance > 0 && std::abs(d) <= tolerance)
        return TwoWayAction::Nothing;
    const bool handheldWins = tieToHandheld ? d <= 0 : d < 0;
    return handheldWins ? TwoWayAction::ReplaceOnPc : TwoWayAction::ResendToPda;
}

bool AskUserNeedsAnswer(const PdaDateTime& pcDate, const PdaDateTime& pdaDate) {
    return std::abs(DateDiffSeconds(pcDate, pdaDate)) > kDateToleranceSeconds;
}

// The dates are weighed before the answer, so an answer has no effect on versions that count as
// the same.
TwoWayAction ResolveAskUser(const PdaDateTime& pcDate, const PdaDateTime& pdaDate, int answer) {
    if (!AskUserNeedsAnswer(pcDate, pdaDate))
        return TwoWayAction::Nothing;
    switch (answer) {
    case kConflictPcOverrides:
        return TwoWayAction::ResendToPda;
    case kConflictPdaOverrides:
        return TwoWayAction::ReplaceOnPc;
    default:
        return TwoWayAction::Nothing;
    }
}

QVariant TextOrNullFromPda(QByteArrayView field) {
    const QString text = TextFromPda(field);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QString PdaFieldForDisplay(QByteArrayView field) {
    return TextFromPdaCut(field);
}

QString PdaDateForDisplay(quint32 packedDate) {
    return FormatJetDate(packedDate).remove(QLatin1Char('#'));
}

TwoWayAction DecideTwoWay(const TwoWayCase& c, const PdaDateTime& lastDate) {
    if (c.onPda && !c.onPc) {
        // Any date past lastDate is enough here, even by one second; the tests further down need
        // more than kDateToleranceSeconds.
        if (c.inZone || c.pdaPending ||
            (c.changeOutlivesDeletion && DateDiffSeconds(c.pdaDate, lastDate) > 0))
            return TwoWayAction::StoreOnPc;
        // The other PC made it and this one never had it: deleting it would
        // lose it on both.
        if (c.otherStation)
            return TwoWayAction::StoreOnPc;
        return TwoWayAction::DeleteOnPda;
    }
    if (c.onPc && !c.onPda) {
        // The zone is tested before the pending mark: a row that is both goes over as new, without
        // the delete that a resend may begin with.
        if (c.inZone)
            return TwoWayAction::SendToPda;
        if (c.pcPending)
            return TwoWayAction::ResendToPda;
        // At a tolerance of 2 seconds, a row dated 2 seconds after lastDate is recycled and one
        // dated 3 seconds after it is sent back.
        return !c.changeOutlivesDeletion ||
                       DateDiffSeconds(c.pcDate, lastDate) <= kDateToleranceSeconds
                   ? TwoWayAction::RecycleOnPc
                   : TwoWayAction::ResendToPda;
    }
    // Past the two one-sided cases, onPc and onPda are equal, so this means the record is on
    // neither side.
    if (!c.onPc)
        return TwoWayAction::Nothing;
    const bool pcChanged =
        c.pcPending || DateDiffSeconds(c.pcDate, lastDate) > kDateToleranceSeconds;
    const bool pdaChanged =
        c.pdaPending || DateDiffSeconds(c.pdaDate, lastDate) > kDateToleranceSeconds;
    if (!pcChanged)
        return pdaChanged ? TwoWayAction::ReplaceOnPc : TwoWayAction::Nothing;
    return pdaChanged ? TwoWayAction::Conflict : TwoWayAction::ResendToPda;
}

namespace {
// Everything runs on the session's thread.
quint32 g_storingPcId = 0;
quint32 g_storingHandheldId = 0;
} // namespace

// The pair in force is saved before it is overwritten, so these objects can nest; they must end in
// the reverse order of their making.
StoringUnderPcId::StoringUnderPcId(quint32 pcId, quint32 handheldId)
    : m_pcId(pcId), m_previousPcId(g_storingPcId), m_previousHandheldId(g_storingHandheldId) {
    g_storingPcId = pcId;
    g_storingHandheldId = handheldId;
}

StoringUnderPcId::~StoringUnderPcId() {
    g_storingPcId = m_previousPcId;
    g_storingHandheldId = m_previousHandheldId;
}

// A g_storingPcId of 0 means no substitution is in force. While StoringUnderPcId(0x40000005, 12)
// lives, 0x40000005 gives 12 and every other id comes back unchanged.
quint32 HandheldIdOf(quint32 id) {
    return g_storingPcId != 0 && id == g_storingPcId ? g_storingHandheldId : id;
}
