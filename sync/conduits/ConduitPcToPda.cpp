// The desktop-overrides routine of the conduit pattern: the desktop's rows
// replace the handheld's records.

#include "ConduitRun.h"
#include "sync/host/SessionState.h"
#include "sync/records/ConduitHelpers.h"

#include <algorithm>

using namespace conduit_detail;

namespace {

enum class PcToPdaStep { Nothing, Resend, CopyToPc, DeleteOnPda };

// What the desktop-overrides routine does with a listed record.
PcToPdaStep pcToPdaStep(const ConduitRun& run, const PdaRecordHeader& entry) {
    const quint32 id = entry.recordId;
    if (run.onPc(id))
        return run.sameDate(entry) && !run.pendingTo(id, PendingSide::ToPda) ? PcToPdaStep::Nothing
                                                                             : PcToPdaStep::Resend;
    // Restoring a reset handheld: what it still holds is kept. A record an
    // earlier session could not bring over is owed to the desktop, not one
    // it deleted. One the PC archived or deleted stays where the PC put it,
    // and that goes to the handheld as the rest of the PC's side does.
    return (g_nSessionDirection == 1 || run.pendingTo(id, PendingSide::ToPc)) &&
                   !run.putAway.contains(id)
               ? PcToPdaStep::CopyToPc
               : PcToPdaStep::DeleteOnPda;
}

} // namespace

int SyncConduitPcToPda(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc, ConduitMode::PcToPda};
    if (const std::optional<int> early = startRoutine(run))
        return *early;
    const std::optional<std::vector<quint32>> unlisted = unlistedRows(run, desc.sendHighestIdFirst);
    if (!unlisted)
        return run.failure();
    // Deletions on the handheld are not counted.
    const auto carries = [&run](const PdaRecordHeader& e) {
        const PcToPdaStep step = pcToPdaStep(run, e);
        return step == PcToPdaStep::Resend || step == PcToPdaStep::CopyToPc;
    };
    const int carried =
        desc.countsDown
            ? static_cast<int>(unlisted->size()) +
                  static_cast<int>(std::count_if(run.listing.cbegin(), run.listing.cend(), carries))
            : 0;
    if (!run.startRecords(carried) || !run.storeListedCategories([&run](const PdaRecordHeader& e) {
            return pcToPdaStep(run, e) == PcToPdaStep::CopyToPc;
        }))
        return run.failure();
    for (const PdaRecordHeader& entry : run.listing) {
        if (!SessionGoesOn())
            return run.failure();
        const quint32 id = entry.recordId;
        switch (pcToPdaStep(run, entry)) {
        case PcToPdaStep::Nothing:
            continue;
        case PcToPdaStep::Resend: {
            SendResult sent = SendResult::Nothing;
            if (!run.toWrite() || !run.resend(id, true, &sent))
                return run.failure();
            run.countDown();
            if (sent == SendResult::Sent && desc.setLastPcMark)
                SetLastPcMark(desc.table, id);
            if (!run.toRead())
                return run.failure();
            continue;
        }
        case PcToPdaStep::CopyToPc: {
            run.pump();
            PdaRecordHeader header;
            QByteArray body;
            const ConduitRun::Read result = run.read(id, header, body);
            run.pump();
            if (result == ConduitRun::Read::SessionOver)
                return run.failure();
            if (result == ConduitRun::Read::Whole)
                run.store(run.current(), id, header, body);
            if (!SessionGoesOn())
                return run.failure();
            run.countDown();
            continue;
        }
        case PcToPdaStep::DeleteOnPda:
            run.pump();
            if (run.keptOnPda(id))
                continue;
            if (!run.deleteOnPda(id))
                return run.failure();
            continue;
        }
    }
    if (!unlisted->empty()) {
        if (!run.toWrite())
            return run.failure();
        for (const quint32 id : *unlisted) {
            run.pump();
            const SendResult sent = run.send(id);
            if (!SessionGoesOn())
                return run.failure();
            run.countDown();
            if (sent == SendResult::Sent && desc.setLastPcMark && desc.setLastPcMarkUnlisted)
                SetLastPcMark(desc.table, id);
        }
        if (!run.toRead())
            return run.failure();
    }
    return run.finishOverriding();
}
