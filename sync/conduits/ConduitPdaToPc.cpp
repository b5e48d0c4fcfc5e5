// The handheld-overrides routine of the conduit pattern: the handheld's
// listing replaces the desktop's rows.

#include "ConduitRun.h"
#include "sync/host/SessionState.h"
#include "sync/records/ConduitHelpers.h"

#include <algorithm>

using namespace conduit_detail;

namespace {

// Whether the handheld-overrides routine reads this listed record: new, changed
// or still owed to the desktop. (On a handheld that lost its memory, another
// entry under an id the PC keeps took an id of its own before: see
// ConduitRun::settleListing.)
bool pdaToPcReads(const ConduitRun& run, const PdaRecordHeader& entry) {
    const quint32 id = entry.recordId;
    return run.pendingTo(id, PendingSide::ToPc) || !run.onPc(id) || !run.sameDate(entry);
}

} // namespace

int SyncConduitPdaToPc(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc, ConduitMode::PdaToPc};
    if (const std::optional<int> early = startRoutine(run))
        return *early;
    const auto reads =
        desc.countsDown
            ? std::count_if(run.listing.cbegin(), run.listing.cend(),
                            [&run](const PdaRecordHeader& e) { return pdaToPcReads(run, e); })
            : 0;
    if (!run.startRecords(static_cast<int>(reads)) ||
        !run.storeListedCategories(
            [&run](const PdaRecordHeader& e) { return pdaToPcReads(run, e); }))
        return run.failure();
    for (const PdaRecordHeader& entry : run.listing) {
        if (!SessionGoesOn())
            return run.failure();
        const quint32 id = entry.recordId;
        if (!pdaToPcReads(run, entry))
            continue;
        PdaRecordHeader header;
        QByteArray body;
        const ConduitRun::Read result = run.read(id, header, body);
        run.pump();
        if (result == ConduitRun::Read::SessionOver)
            return run.failure();
        run.countDown();
        if (result == ConduitRun::Read::NotRead)
            continue;
        run.pump();
        // A row replaced here is recycled where the conduit keeps them.
        const bool replacedIsRecycled =
            desc.pdaToPcRecycles && desc.recycleReplacedRows && run.onPc(id);
        const StoreResult stored = desc.pdaToPcRecycles
                                       ? run.replaceWith(id, header, body)
                                       : run.store(run.current(), id, header, body);
        // The handheld's version is the record now, in Current.mdb alone.
        if (stored == StoreResult::Stored && desc.pdaToPcClearsCopies)
            run.dropPutAwayCopies(id, header, body, true, !replacedIsRecycled);
        if (!SessionGoesOn())
            return run.failure();
    }
    // Desktop rows the handheld does not list go to Recycle.mdb, as the
    // rows a session both ways finds deleted on the handheld do; category
    // rows stay.
    const std::optional<std::vector<quint32>> unlisted = unlistedRows(run, false);
    if (!unlisted)
        return run.failure();
    run.recycleRows(*unlisted);
    if (!SessionGoesOn())
        return run.failure();
    return run.finishOverriding();
}
