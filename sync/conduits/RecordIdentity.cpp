/*
 * Decides whether a handheld record is the PC's entry of its id, a leftover of an entry that moved
 * to a new id, or another entry, and supplies the steps for renumbering. The weighing puts a test
 * supplied by the caller to Current, Archive and Recycle in turn and writes nothing itself.
 * TakePcRecordId draws a new id and lowers the table's NewPC mark; MoveHandheldRecord rewrites a
 * record on the handheld under another id. Whether ids may have been reused is read from session
 * globals.
 */
#include "RecordIdentity.h"

#include "ConduitRun.h"
#include "SchedulerLink.h"
#include "platform/db/Database.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/IdRanges.h"
#include "sync/records/RecordRows.h"

using platform::db::Database;

namespace {

// Whether any of the user's three databases holds a row of `id`; also when
// one cannot be read, so an id is never given twice.
bool idTaken(const QString& table, quint32 id) {
    for (const UserFile& file : UserRecordFiles()) {
        // A closed database is passed over and does not make the id taken; a failed read of an
        // open one does, through the empty optional below.
        if (!isOpen(file.database))
            continue;
        const std::optional<std::vector<HeldRow>> held = conduit_detail::selectHeldRows(
            file.database, table, QStringLiteral("where RecordID = ?"), {idValue(id)}, false, true);
        if (!held || !held->empty())
            return true;
    }
    return false;
}

} // namespace

// Current must stay first, because IdentifyHandheldRecord takes the front entry as the live
// database. The pointers are borrowed from the session globals, not owned.
std::vector<UserFile> UserRecordFiles() {
    return {{g_pCurrentDb.get(), QStringLiteral("Current.mdb")},
            {g_pArchiveDb.get(), QStringLiteral("Archive.mdb")},
            {g_pRecycleDb.get(), QStringLiteral("Recycle.mdb")}};
}

bool HandheldMayReuseIds() {
    return g_bPdaLostStation != 0;
}

bool HandheldMayReuseIdsIn(const QString& table) {
    return HandheldMayReuseIds() && !g_strDecisionDoneTables.contains(table, Qt::CaseInsensitive);
}

// A value of 1 makes every table fresh; another nonzero value does so only for tables not noted as
// begun, and 0 for none.
bool HandheldFreshIn(const QString& table) {
    return g_bPdaLostStation == 1 || (HandheldMayReuseIds() && !g_strDecisionBegunTables.contains(
                                                                   table, Qt::CaseInsensitive));
}

Identity IdentifyHandheldRecord(quint32 id, std::optional<quint32> notedPcId,
                                const SameEntryTest& same) {
    HandheldWeighing record;
    record.id = id;
    if (notedPcId) {
        for (const UserFile& file : UserRecordFiles()) {
            if (same(file.database, *notedPcId) == RecordMatch::Same)
                return {HandheldRecord::Leftover, *notedPcId, {}, false, false};
        }
    }
    // A note that no longer matches is no proof either way: the record is
    // weighed as one made since the handheld lost its memory.
    record.lost = HandheldMayReuseIds() || notedPcId;
    // The noted id is not copied into the record, so the other overload skips its note branch and
    // weighs the record's own id. fresh stays false, so a match in Archive or Recycle is enough
    // for AsListed.
    return IdentifyHandheldRecord(record, same);
}

Identity IdentifyHandheldRecord(const HandheldWeighing& record, const SameEntryTest& same) {
    const quint32 id = record.id;
    const std::vector<UserFile> files = UserRecordFiles();
    Database* current = files.front().database;
    if (record.notedPcId) {
        const quint32 noted = *record.notedPcId;
        // Becomes true when Current holds any row under the noted id, even one that differs from
        // the record.
        bool live = false;
        for (const UserFile& file : files) {
            const RecordMatch match = same(file.database, noted);
            if (match == RecordMatch::Same)
                return {HandheldRecord::Leftover, noted, {}, false, false};
            live = live || (file.database == current && match != RecordMatch::NoRow);
        }
        // An entry the note filed away (archived under its new id) never
        // stands on the handheld again: what is under its old id is not it.
        if (same(current, id) == RecordMatch::Same || record.notedIdListed || !live)
            return {HandheldRecord::AsListed, id, {}, true, false};
        // With a note from 12 to 900, this is reached when no file's 900 equals the record,
        // Current still holds a 900, the handheld does not list 900, and Current's 12 is not the
        // same either.
        return {HandheldRecord::Leftover, noted, {}, false, true};
    }
    if (!record.lost)
        return {HandheldRecord::AsListed, id, {}, false, false};
    // One Same outweighs an Other found elsewhere. If id 40 matches in Archive only, a fresh table
    // gives Another with Archive in otherIn; otherwise the answer is AsListed.
    bool sameSeen = false;
    std::vector<UserFile> otherIn;
    for (const UserFile& file : files) {
        switch (same(file.database, id)) {
        case RecordMatch::NoRow:
            break;
        case RecordMatch::Same:
            if (file.database == current || !record.fresh)
                sameSeen = true;
            else
                otherIn.push_back(file);
            break;
        case RecordMatch::Other:
            otherIn.push_back(file);
            break;
        }
    }
    if (sameSeen || otherIn.empty())
        return {HandheldRecord::AsListed, id, {}, false, false};
    return {HandheldRecord::Another, id, otherIn, false, false};
}

std::optional<quint32> TakePcRecordId(const QString& table) {
    qint32 newPc = CurrentStationTop();
    ReadSyncMarks(table, nullptr, nullptr, &newPc);
    const auto floor = static_cast<quint32>(StationFloor(g_nStation == 2 ? 2 : 1));
    auto candidate = static_cast<quint32>(newPc);
    // A negative mark has become a very large unsigned number and is caught here too. The loop
    // steps down before it tests, so starting one above the top makes the top the first id tried.
    if (candidate > static_cast<quint32>(CurrentStationTop()))
        candidate = static_cast<quint32>(CurrentStationTop()) + 1;
    do {
        // With floor 1000 and mark 1002, ids 1001 and 1000 can be tried; a candidate already at
        // the floor ends the search and leaves the mark as it was.
        if (candidate <= floor)
            return std::nullopt;
        --candidate;
    } while (idTaken(table, candidate));
    SetNewPcMark(table, static_cast<qint32>(candidate));
    return candidate;
}

HandheldMove MoveHandheldRecord(quint32 handle, quint32 from, quint32 to,
                                const PdaRecordHeader& header, const QByteArray& body,
                                bool largeWrites, int largeThreshold) {
    std::vector<quint32> lengths;
    QByteArray fields;
    // All fields are read before anything is sent, so a damaged body ends the move with the
    // handheld's record untouched.
    for (int index = 0;; ++index) {
        const RecordField field = ReadRecordField(body, index);
        if (field.status == FieldStatus::Missing)
            break;
        if (field.status == FieldStatus::Damaged)
            return HandheldMove::NotWritten;
        AppendRecordField(fields, field.bytes);
        lengths.push_back(static_cast<quint32>(field.bytes.size()));
    }
    PdaRecordHeader moved = header;
    moved.recordId = to;
    // What it is, not how the handheld last listed it: no archive mark.
    moved.flags = header.flags & (kPdaFlagSecret | kPdaFlagLocked);
    // Depends on the repacked fields and the masked flags, so it must come after both.
    moved.bodyLength = AnnouncedBodyLength(fields.size(), largeThreshold, moved.flags);
    if (!ToPdaWritePhase())
        return HandheldMove::SessionOver;
    const int rc = largeWrites ? PdaCmdWriteLargeRecord(handle, to, lengths, moved, fields)
                               : PdaCmdWriteRecord(handle, to, lengths, moved, fields);
    // Asked before rc is looked at, so that a session that ended is not reported as a refusal.
    if (!SessionGoesOn())
        return HandheldMove::SessionOver;
    if (rc != kPdaWriteDone)
        return ToPdaReadPhase() ? HandheldMove::NotWritten : HandheldMove::SessionOver;
    // The old copy goes only after the new one was accepted. With equal ids the delete would
    // remove the record just written.
    if (from != to) {
        PdaDeleteRecord(handle, from);
        if (!SessionGoesOn())
            return HandheldMove::SessionOver;
    }
    return ToPdaReadPhase() ? HandheldMove::Moved : HandheldMove::SessionOver;
}
