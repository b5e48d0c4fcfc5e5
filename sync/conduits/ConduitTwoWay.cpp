// The two-way routine of the conduit pattern: pass A (handheld records
// without a desktop row), pass B (desktop rows the handheld does not list)
// and pass C (records on both sides, their conflicts).

#include "ConduitRun.h"
#include "ValueNotes.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/SyncCounter.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/IdRanges.h"
#include "sync/records/RecordRows.h"

#include <unordered_map>

using namespace conduit_detail;

namespace {

// The case of a handheld record without a desktop row (pass A).
TwoWayCase onlyOnPdaCase(const ConduitRun& run, const PdaRecordHeader& entry) {
    const quint32 id = entry.recordId;
    TwoWayCase c;
    c.onPda = true;
    c.inZone = InUnsyncedZone(id, run.lastPda, run.lastPc);
    c.otherStation = InOtherStationRange(id, g_nStation);
    c.pdaPending = run.pendingTo(id, PendingSide::ToPc);
    c.changeOutlivesDeletion = run.desc.changeOutlivesDeletion;
    c.pdaDate = UnpackPdaDateTime(entry.modifyDate);
    return c;
}

// The case of a desktop row the handheld does not list (pass B).
TwoWayCase onlyOnPcCase(const ConduitRun& run, const HeldRow& row) {
    const quint32 id = row.id;
    TwoWayCase c;
    c.onPc = true;
    c.inZone = InUnsyncedZone(id, run.lastPda, run.lastPc, run.desc.zoneIncludesLastPc);
    c.pcPending = run.pendingTo(id, PendingSide::ToPda);
    c.changeOutlivesDeletion = run.desc.changeOutlivesDeletion;
    c.pcDate = row.date;
    return c;
}

// The case of a record on both sides (pass C).
TwoWayCase onBothCase(const ConduitRun& run, const HeldRow& row, const PdaRecordHeader& entry) {
    const quint32 id = row.id;
    TwoWayCase c;
    c.onPc = c.onPda = true;
    c.inZone = InUnsyncedZone(id, run.lastPda, run.lastPc);
    c.pcPending = run.pendingTo(id, PendingSide::ToPda);
    c.pdaPending = run.pendingTo(id, PendingSide::ToPc);
    c.pcDate = row.date;
    c.pdaDate = UnpackPdaDateTime(entry.modifyDate);
    return c;
}

// Whether a category record of the plain listing comes to the desktop: where a
// record would be stored or replace its row. A category changed on both sides
// goes to the newer, without asking; where the desktop's would win, or the
// desktop deleted it, both stay as they are.
bool storesCategory(const ConduitRun& run, const PdaRecordHeader& entry) {
    const quint32 id = entry.recordId;
    if (!run.onPc(id))
        return DecideTwoWay(onlyOnPdaCase(run, entry), run.lastDate) == TwoWayAction::StoreOnPc;
    const TwoWayCase c = onBothCase(run, HeldRow{id, run.pcDates.at(id)}, entry);
    TwoWayAction action = DecideTwoWay(c, run.lastDate);
    if (action == TwoWayAction::Conflict)
        action = ResolveNewestWins(c.pcDate, c.pdaDate, run.desc.conflictTolerance,
                                   run.desc.tieToHandheld);
    return action == TwoWayAction::ReplaceOnPc;
}

// How many records the three passes will carry or look at in conflict.
int twoWayWork(const ConduitRun& run, const QSet<quint32>& pcIds,
               const std::unordered_map<quint32, const PdaRecordHeader*>& byId) {
    int total = 0;
    for (const PdaRecordHeader& entry : run.listing) {
        if (!pcIds.contains(entry.recordId) &&
            DecideTwoWay(onlyOnPdaCase(run, entry), run.lastDate) != TwoWayAction::DeleteOnPda)
            ++total;
    }
    for (const HeldRow& row : run.onlyOnPc) {
        if (DecideTwoWay(onlyOnPcCase(run, row), run.lastDate) != TwoWayAction::RecycleOnPc)
            ++total;
    }
    for (const HeldRow& row : run.onBoth) {
        if (DecideTwoWay(onBothCase(run, row, *byId.at(row.id)), run.lastDate) !=
            TwoWayAction::Nothing)
            ++total;
    }
    return total;
}

// One row per id, in the order the ids first appear: the row with the newest
// ModifyDate (of equal dates the later), which speaks for its record.
void keepNewestRowPerId(std::vector<HeldRow>& rows) {
    std::vector<HeldRow> kept;
    std::unordered_map<quint32, std::size_t> at;
    for (HeldRow& row : rows) {
        const quint32 id = row.id;
        const auto found = at.find(id);
        if (found == at.end()) {
            at.emplace(id, kept.size());
            kept.push_back(std::move(row));
        } else if (DateDiffSeconds(row.date, kept[found->second].date) >= 0) {
            kept[found->second] = std::move(row);
        }
    }
    rows = std::move(kept);
}

// Pass A: handheld records without a desktop row. False when the session ended.
bool passA(ConduitRun& run, const QSet<quint32>& pcIds) {
    const ConduitDesc& desc = run.desc;
    for (const PdaRecordHeader& entry : run.listing) {
        if (!SessionGoesOn())
            return false;
        const quint32 id = entry.recordId;
        if (pcIds.contains(id))
            continue;
        const TwoWayCase c = onlyOnPdaCase(run, entry);
        if (DecideTwoWay(c, run.lastDate) == TwoWayAction::DeleteOnPda) {
            if (run.keptOnPda(id))
                continue;
            if (!run.deleteOnPda(id))
                return false;
            continue;
        }
        PdaRecordHeader header;
        QByteArray body;
        const ConduitRun::Read result = run.read(id, header, body);
        if (result == ConduitRun::Read::SessionOver)
            return false;
        run.countDown();
        if (result == ConduitRun::Read::NotRead)
            continue;
        // New on the handheld: stored in the handheld's write phase, as the
        // handheld expects between a read and the next.
        if (c.inZone && !run.toWrite())
            return false;
        const StoreResult stored = run.store(run.current(), id, header, body);
        if (!c.inZone && stored == StoreResult::Stored)
            run.dropPutAwayCopies(id, header, body, desc.restoreClearsArchiveCopies,
                                  desc.restoreClearsArchiveCopies || desc.restoreClearsRecycleCopy);
        else if (stored == StoreResult::Stored)
            // New on the handheld beside an entry the PC put away under its
            // id, another or a copy of it: both stay, and the user is told
            // where.
            for (const auto& [database, file] : UserRecordFiles()) {
                if (database == run.current())
                    continue;
                const RecordMatch put = matchRecord(desc, database, id, header, body);
                if (put == RecordMatch::Other)
                    run.keptBeside[file].insert(id);
                else if (put == RecordMatch::Same)
                    hostLog(run.host, QStringLiteral("%1 %2, new on the handheld, is kept in "
                                                     "Current.mdb beside its copy of the same "
                                                     "id in %3; both stay")
                                          .arg(desc.table, run.titled(run.current(), id), file));
            }
        if (!SessionGoesOn() || !run.toRead())
            return false;
    }
    return true;
}

// Pass B: desktop rows without a handheld record.
bool passB(ConduitRun& run) {
    const ConduitDesc& desc = run.desc;
    if (run.onlyOnPc.empty())
        return true;
    if (!run.toWrite())
        return false;
    for (const HeldRow& row : run.onlyOnPc) {
        const quint32 id = row.id;
        if (desc.pumpPerRow)
            run.pump();
        const TwoWayCase c = onlyOnPcCase(run, row);
        const TwoWayAction action = DecideTwoWay(c, run.lastDate);
        switch (action) {
        case TwoWayAction::SendToPda:
            run.send(id);
            break;
        case TwoWayAction::RecycleOnPc:
            if (desc.recycleReplacedRows)
                CopyConduitRow(desc, run.current(), run.recycle(), id);
            else
                DeletePcRecord(run.current(), desc.table, id);
            break;
        default:
            // Still in the write phase: the next row may be sent as it is.
            if (!run.toWrite() || !run.resend(id, desc.resendDeletesFirst))
                return false;
            break;
        }
        if (!SessionGoesOn())
            return false;
        if (action != TwoWayAction::RecycleOnPc)
            run.countDown();
    }
    return run.toRead();
}

// Changed on both sides, for a conduit that asks. `remembered` is the answer
// "Apply to all" kept for the rest of the routine.
bool askAbout(ConduitRun& run, const HeldRow& held, const PdaRecordHeader& entry, int& remembered) {
    const quint32 id = held.id;
    const PdaDateTime pcDate = held.date;
    const PdaDateTime pdaDate = UnpackPdaDateTime(entry.modifyDate);
    if (!AskUserNeedsAnswer(pcDate, pdaDate))
        return run.toRead();
    int choice = remembered;
    PdaRecordHeader header;
    QByteArray body;
    bool haveRecord = false;
    // "PC overides PDA" for all needs nothing more from the handheld.
    if (choice == 0 || choice == kConflictPdaOverrides) {
        if (!run.toRead())
            return false;
        const ConduitRun::Read result = run.read(id, header, body);
        if (result == ConduitRun::Read::SessionOver)
            return false;
        haveRecord = result == ConduitRun::Read::Whole;
        // The cells are filled while the handheld still reads (a row may
        // name its category), then it waits in its write phase.
        std::vector<ConflictRow> rows;
        if (choice == 0 && haveRecord && run.desc.conflictRows) {
            // The whole desktop row only now, for the dialog; a row gone
            // meanwhile shows nothing and is left as it is.
            bool unreadable = false;
            const std::optional<QVariantMap> row =
                selectRow(run.current(), run.desc.table, id, &unreadable);
            if (row)
                rows = run.desc.conflictRows(run, *row, header, body);
            if (!SessionGoesOn())
                return false;
        }
        if (haveRecord && run.desc.writePhaseBeforeDialog && !run.toWrite())
            return false;
        if (choice == 0 && haveRecord) {
            bool applyToAll = false;
            // The user may take a while: nothing stays locked meanwhile.
            run.batch.commit();
            // No rows: a record the conduit will not show is left as it is.
            choice =
                rows.empty() ? kConflictDoNotSync : hostAskConflict(run.host, rows, &applyToAll);
            if (applyToAll)
                remembered = choice;
            if (!SessionGoesOn())
                return false;
        }
    }
    switch (ResolveAskUser(pcDate, pdaDate, choice)) {
    case TwoWayAction::ResendToPda:
        if (!run.toWrite() || !run.resend(id, true))
            return false;
        break;
    case TwoWayAction::ReplaceOnPc:
        if (haveRecord)
            run.replaceWith(id, header, body);
        break;
    default:
        break;
    }
    return run.toRead();
}

// Changed on both sides, for a conduit that joins both versions: the
// handheld's is joined into the desktop rows, and only once they hold it does
// the joined record replace the handheld's.
bool mergeBoth(ConduitRun& run, quint32 id) {
    if (!run.toRead())
        return false;
    PdaRecordHeader header;
    QByteArray body;
    const ConduitRun::Read result = run.read(id, header, body);
    if (result == ConduitRun::Read::SessionOver)
        return false;
    if (result == ConduitRun::Read::Whole) {
        const ValueNotes notes;
        const StoreResult merged = run.batch.store(run.current(), [&] {
            const StoreResult result =
                run.desc.mergeRecord(run.desc, run.current(), id, header, body);
            if (result == StoreResult::Stored)
                ++g_nStoredOnPcCount;
            return result;
        });
        run.batch.recordDone();
        if (merged == StoreResult::Failed) {
            run.recordFailed(id, PendingSide::ToPc, QStringLiteral("not merged on the PC"), &notes);
        } else {
            notes.log(run.desc.table, id);
            if (merged == StoreResult::Stored)
                run.afterRecord(id);
            if (!SessionGoesOn() || !run.toWrite() || !run.resend(id, true))
                return false;
        }
    }
    return run.toRead();
}

// Pass C: records on both sides.
bool passC(ConduitRun& run, const std::unordered_map<quint32, const PdaRecordHeader*>& byId) {
    const ConduitDesc& desc = run.desc;
    if (run.onBoth.empty())
        return true;
    if (!run.toWrite())
        return false;
    int remembered = 0;
    for (const HeldRow& row : run.onBoth) {
        const quint32 id = row.id;
        const PdaRecordHeader& entry = *byId.at(id);
        if (desc.pumpPerRow)
            run.pump();
        const TwoWayCase c = onBothCase(run, row, entry);
        const TwoWayAction decided = DecideTwoWay(c, run.lastDate);
        TwoWayAction action = decided;
        if (action == TwoWayAction::Conflict && desc.conflict == ConflictRule::NewestWins)
            action =
                ResolveNewestWins(c.pcDate, c.pdaDate, desc.conflictTolerance, desc.tieToHandheld);
        const bool conflict = decided == TwoWayAction::Conflict;
        switch (action) {
        case TwoWayAction::ReplaceOnPc:
            if (!run.toRead() || !run.replaceOnPc(id))
                return false;
            if (conflict && !run.toRead())
                return false;
            break;
        case TwoWayAction::ResendToPda:
            if (!run.toWrite() || !run.resend(id, true))
                return false;
            if (conflict && !run.toRead())
                return false;
            break;
        case TwoWayAction::Conflict:
            if (desc.conflict == ConflictRule::MergeBoth ? !mergeBoth(run, id)
                                                         : !askAbout(run, row, entry, remembered))
                return false;
            break;
        default:
            if (conflict && !run.toRead())
                return false;
            break;
        }
        if (!SessionGoesOn())
            return false;
        if (decided != TwoWayAction::Nothing)
            run.countDown();
    }
    return run.toRead();
}

} // namespace

int SyncConduitTwoWay(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc, ConduitMode::TwoWay};
    if (const std::optional<int> early = startRoutine(run))
        return *early;

    // Sets B and C, read before pass A changes anything.
    std::unordered_map<quint32, const PdaRecordHeader*> byId;
    byId.reserve(run.listing.size());
    for (const PdaRecordHeader& entry : run.listing)
        byId.emplace(entry.recordId, &entry);
    QSet<quint32> pcIds;
    for (const HeldRow& row : run.held) {
        const quint32 id = row.id;
        pcIds.insert(id);
        run.seen.insert(id);
        if (byId.count(id))
            run.onBoth.push_back(row);
        else if (!(id & kCategoryRecordBase) && static_cast<qint32>(id) >= desc.desktopIdFloor &&
                 !(desc.twoWaySkipsLocked && row.locked))
            run.onlyOnPc.push_back(row);
    }
    if (desc.multiRowRecords) {
        keepNewestRowPerId(run.onBoth);
        keepNewestRowPerId(run.onlyOnPc);
    }
    if (!run.startRecords(desc.countsDown ? twoWayWork(run, pcIds, byId) : 0) ||
        !run.storeListedCategories(
            [&run](const PdaRecordHeader& e) { return storesCategory(run, e); }))
        return run.failure();
    // An archive pass that ran only now may have given the PC's entries of
    // some ids back to the record passes (ConduitRun::released): the
    // handheld holds none of them.
    if (!run.released.empty()) {
        std::vector<HeldRow> back;
        for (const quint32 id : run.released) {
            if (pcIds.contains(id) || byId.count(id))
                continue;
            const std::optional<std::vector<HeldRow>> rows =
                selectHeldRows(run.current(), desc.table, QStringLiteral("where RecordID = ?"),
                               {idValue(id)}, desc.twoWaySkipsLocked);
            if (!rows)
                return run.failure();
            for (const HeldRow& row : *rows) {
                pcIds.insert(id);
                run.seen.insert(id);
                run.pcDates.emplace(id, row.date);
                if (!(desc.twoWaySkipsLocked && row.locked))
                    back.push_back(row);
            }
        }
        if (desc.multiRowRecords)
            keepNewestRowPerId(back);
        run.onlyOnPc.insert(run.onlyOnPc.end(), back.begin(), back.end());
    }

    if (!passA(run, pcIds) || !passB(run) || !passC(run, byId))
        return run.failure();

    // The highest handheld-made id this session has seen inside the zone.
    quint32 candidate = run.lastPda;
    for (const PdaRecordHeader& entry : run.listing) {
        const quint32 id = entry.recordId;
        if (candidate < id && id < run.lastPc && id < kPdaIdLimit)
            candidate = id;
    }
    run.listing.clear();
    if (!SessionGoesOn())
        return run.failure();
    // Committed before the closing commands: silence there finds the work
    // done and counted.
    const bool committed = run.commit(static_cast<qint32>(candidate));
    if (!SessionGoesOn() || !run.closing())
        return run.failure();
    if (!committed)
        return run.stoppedShort();
    run.exitHook(true);
    return 0;
}
