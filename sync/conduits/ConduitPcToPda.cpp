// The desktop-overrides routine of the conduit pattern: the desktop's rows
// replace the handheld's records.

#include "ConduitRun.h"
#include "sync/host/SessionState.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/SqlHelpers.h"

#include <algorithm>

using namespace conduit_detail;

namespace {

enum class PcToPdaStep {
    Nothing,
    Resend,
    CopyToPc,
    DeleteOnPda,
    // The handheld's record is read first, to tell whether it is the one the
    // PC keeps under its id in Archive.mdb or Recycle.mdb.
    CheckPutAway,
};

// Whether the handheld record is owed to the desktop: restoring a reset
// handheld keeps what it still holds, and a record an earlier session could
// not bring over is one the desktop never had, not one it deleted.
bool owedToPc(const ConduitRun& run, quint32 id) {
    return g_nSessionDirection == 1 || run.pendingTo(id, PendingSide::ToPc);
}

// What the desktop-overrides routine does with a listed record.
PcToPdaStep pcToPdaStep(const ConduitRun& run, const PdaRecordHeader& entry) {
    const quint32 id = entry.recordId;
    if (run.onPc(id)) {
        return run.sameDate(entry) && !run.pendingTo(id, PendingSide::ToPda) ? PcToPdaStep::Nothing
                                                                             : PcToPdaStep::Resend;
    }
    if (!owedToPc(run, id))
        return PcToPdaStep::DeleteOnPda;
    // One the PC archived or deleted stays where the PC put it, and that goes
    // to the handheld as the rest of the PC's side does: if it is that record.
    return run.putAway.contains(id) ? PcToPdaStep::CheckPutAway : PcToPdaStep::CopyToPc;
}

bool carries(PcToPdaStep step) {
    return step != PcToPdaStep::Nothing && step != PcToPdaStep::DeleteOnPda;
}

enum class Weighed {
    SessionOver,
    Settled, // nothing more to do for the record
    Same,    // the PC's own record: the routine goes on as for any other
};

// The handheld record of an id the PC put away, read and weighed against the
// PC's copy. Another version (the same entry, put away on the PC and changed
// since) is kept in Current.mdb beside its copy. (On a handheld that lost
// its memory, another entry took an id of the PC's own before: see
// ConduitRun::settleListing.)
Weighed weighListed(ConduitRun& run, const PdaRecordHeader& entry) {
    const quint32 id = entry.recordId;
    PdaRecordHeader header;
    QByteArray body;
    run.pump();
    const ConduitRun::Read result = run.read(id, header, body);
    run.pump();
    if (result == ConduitRun::Read::SessionOver)
        return Weighed::SessionOver;
    run.countDown();
    if (result == ConduitRun::Read::NotRead)
        return Weighed::Settled; // pending: neither side is changed for it
    const ConduitRun::PcMatch onPc = run.matchOnPc(id, header, body, false);
    if (onPc.same || onPc.otherIn.isEmpty())
        return Weighed::Same;
    if (run.store(run.current(), id, header, body) == StoreResult::Stored)
        for (const QString& file : onPc.otherIn)
            run.keptBeside[file].insert(id);
    return SessionGoesOn() ? Weighed::Settled : Weighed::SessionOver;
}

} // namespace

int SyncConduitPcToPda(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc, ConduitMode::PcToPda};
    if (const std::optional<int> early = startRoutine(run))
        return *early;
    std::optional<std::vector<quint32>> unlisted = unlistedRows(run, desc.sendHighestIdFirst);
    if (!unlisted)
        return run.failure();
    // Deletions on the handheld are not counted.
    const int carried =
        desc.countsDown
            ? static_cast<int>(unlisted->size()) +
                  static_cast<int>(std::count_if(
                      run.listing.cbegin(), run.listing.cend(),
                      [&run](const PdaRecordHeader& e) { return carries(pcToPdaStep(run, e)); }))
            : 0;
    if (!run.startRecords(carried) || !run.storeListedCategories([&run](const PdaRecordHeader& e) {
            return pcToPdaStep(run, e) == PcToPdaStep::CopyToPc;
        }))
        return run.failure();
    // An archive pass that ran only now may have given the PC's entries of
    // some ids back to the record passes (ConduitRun::released).
    for (const quint32 id : run.released) {
        if (std::find(unlisted->cbegin(), unlisted->cend(), id) == unlisted->cend() &&
            RecordExists(run.current(), desc.table, id)) {
            unlisted->push_back(id);
            run.seen.insert(id);
        }
    }
    for (const PdaRecordHeader& entry : run.listing) {
        if (!SessionGoesOn())
            return run.failure();
        const quint32 id = entry.recordId;
        // The desktop version over the handheld's (deleted first, where there
        // still is one).
        const auto resend = [&run, &desc, id](bool deleteFirst) {
            SendResult sent = SendResult::Nothing;
            if (!run.toWrite() || !run.resend(id, deleteFirst, &sent))
                return false;
            if (sent == SendResult::Sent && desc.setLastPcMark)
                SetLastPcMark(desc.table, id);
            return run.toRead();
        };
        const PcToPdaStep step = pcToPdaStep(run, entry);
        switch (step) {
        case PcToPdaStep::Nothing:
            continue;
        case PcToPdaStep::Resend:
            run.countDown();
            if (!resend(true))
                return run.failure();
            continue;
        case PcToPdaStep::CheckPutAway:
            switch (weighListed(run, entry)) {
            case Weighed::SessionOver:
                return run.failure();
            case Weighed::Settled:
                continue;
            case Weighed::Same:
                if (run.keptOnPda(id))
                    continue;
                if (!run.deleteOnPda(id))
                    return run.failure();
                continue;
            }
            continue;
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
