#include "ConduitRun.h"

#include "DroppedCopies.h"
#include "ValueNotes.h"
#include "platform/db/Database.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/SyncCounter.h"
#include "sync/profiles/CategorySync.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/IdRanges.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QDebug>
#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <tuple>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace conduit_detail {

// --- what the conduits use of the session --------------------------------------
// Every call the pattern makes on the session window goes through these few.

void hostPump(SessionHost& host) {
    PumpSessionMessages(host);
}

void hostLog(SessionHost& host, const QString& line) {
    host.AppendLog(line);
}

int hostAskConflict(SessionHost& host, const std::vector<ConflictRow>& rows, bool* applyToAll) {
    return host.AskConflict(rows, applyToAll);
}

void hostCountDown(SessionHost& host) {
    host.CountDownRemaining();
}

// --- rows -------------------------------------------------------------------

bool isCategoryId(quint32 id) {
    return id >= kCategoryRecordBase && id <= kLastCategoryId;
}

// The id and date of every desktop row the statement's tail selects, in its
// order; nullopt when the table cannot be read. A table that cannot be read is
// never a table without rows: taken for one, it would make every record of
// the handheld look deleted on the desktop.
std::optional<std::vector<HeldRow>> selectHeldRows(Database* database, const QString& table,
                                                   const QString& tail, const QVariantList& params,
                                                   bool withLock, bool missingIsEmpty) {
    std::vector<HeldRow> result;
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return std::nullopt;
    try {
        Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select RecordID, ModifyDate%1 from %2 ")
                    .arg(withLock ? QStringLiteral(", Lock") : QString(), *name) +
                tail,
            params);
        result.reserve(static_cast<std::size_t>(rows.recordCount()));
        for (; !rows.isEof(); rows.moveNext())
            result.push_back({static_cast<quint32>(rows.value(0).toLongLong()),
                              OleDateToPdaDateTime(rows.value(1).toDateTime()),
                              withLock && rows.value(2).toBool()});
    } catch (const DbError& e) {
        if (missingIsEmpty && e.code() == platform::db::ErrorCode::TableNotFound)
            return std::vector<HeldRow>{};
        ReportFailedStep(QStringLiteral("Rows of %1 not read").arg(*name), e);
        return std::nullopt;
    }
    return result;
}

// The category mode a routine hands its category pass.
int categoryMode(ConduitMode mode) {
    switch (mode) {
    case ConduitMode::PdaToPc:
        return static_cast<int>(CategoryMode::HandheldOverrides);
    case ConduitMode::PcToPda:
        return g_nSessionDirection == 1 ? static_cast<int>(CategoryMode::RestoreOverrides)
                                        : static_cast<int>(CategoryMode::DesktopOverrides);
    case ConduitMode::TwoWay:
        break;
    }
    return static_cast<int>(CategoryMode::TwoWay);
}

QSet<quint32> listingIds(const std::vector<PdaRecordHeader>& listing) {
    QSet<quint32> ids;
    ids.reserve(static_cast<qsizetype>(listing.size()));
    for (const PdaRecordHeader& entry : listing)
        ids.insert(entry.recordId);
    return ids;
}

// --- one call of a mode routine -----------------------------------------------------

ConduitRun::ConduitRun(SessionHost& h, const ConduitDesc& d, ConduitMode m)
    : ConduitContext(h, d, m), pending(ReadPendingRecords(d.table)) {
}

ConduitRun::~ConduitRun() {
    if (desc.syncCategories)
        ClearPdaCategoryDeletions();
    // One id in two PC files is better than an entry lost; the viewers will
    // not move such a record, so the user is told where both stand.
    for (const auto& [file, ids] : keptBeside) {
        QStringList names;
        for (const quint32 id : ids)
            names << idText(id);
        hostLog(host, ids.size() == 1
                          ? QStringLiteral("%1 record %2 is kept in Current.mdb beside another "
                                           "entry of the same id in %3; both stay")
                                .arg(desc.table, names.front(), file)
                          : QStringLiteral("%1 records %2 are kept in Current.mdb beside other "
                                           "entries of the same ids in %3; both stay")
                                .arg(desc.table, names.join(QStringLiteral(", ")), file));
    }
}

int ConduitRun::pcDiff(const PdaRecordHeader& entry) const {
    return DateDiffSeconds(UnpackPdaDateTime(entry.modifyDate), pcDates.at(entry.recordId));
}

bool ConduitRun::sameDate(const PdaRecordHeader& entry) const {
    return std::abs(pcDiff(entry)) <= kDateToleranceSeconds;
}

bool ConduitRun::keptOnPda(quint32 id) {
    if (!pendingTo(id, PendingSide::KeptOnPda))
        return false;
    failed[id] = PendingSide::KeptOnPda;
    return true;
}

Database* ConduitRun::current() const {
    return g_pCurrentDb.get();
}

Database* ConduitRun::recycle() const {
    return g_pRecycleDb.get();
}

Database* ConduitRun::archive() const {
    return g_pArchiveDb.get();
}

bool ConduitRun::pendingTo(quint32 id, PendingSide side) const {
    const auto it = pending.find(id);
    return it != pending.end() && it->second == side;
}

void ConduitRun::recordFailed(quint32 id, PendingSide side, const QString& what,
                              const ValueNotes* notes) {
    failed[id] = side;
    QString line = QStringLiteral("%1 record %2 %3; kept for the next session")
                       .arg(desc.table, idText(id), what);
    if (notes && !notes->notes().isEmpty())
        line += QStringLiteral(": ") + notes->notes().join(QStringLiteral("; "));
    LogFailedRecord(host, line);
}

void ConduitRun::afterRecord(quint32 id) {
    if (desc.afterRecord)
        desc.afterRecord(*this, id);
}

void ConduitRun::announce(int total) {
    if (desc.countsDown)
        ShowRemainingRecords(host, total);
}

void ConduitRun::countDown() {
    if (desc.countsDown)
        hostCountDown(host);
}

bool ConduitRun::startRecords(int records) {
    announce(archiveCount + records);
    if (archivePending) {
        archivePending = false;
        archiveListed(desc, handle, archivedAhead, categoryMode(mode),
                      desc.countsDown ? &host : nullptr);
        archivedAhead.clear();
        if (!SessionGoesOn())
            return false;
    }
    if (desc.beforeRecords)
        desc.beforeRecords(*this);
    return true;
}

bool ConduitRun::storeListedCategories(const std::function<bool(const PdaRecordHeader&)>& stores) {
    for (const PdaRecordHeader& entry : listedCategories) {
        if (!SessionGoesOn())
            return false;
        if (!stores(entry))
            continue;
        const quint32 id = entry.recordId;
        if (!readThen(id, [this, id](const PdaRecordHeader& header, const QByteArray& body) {
                store(current(), id, header, body);
            }))
            return false;
    }
    return true;
}

void ConduitRun::exitHook(bool success) {
    if (opened && desc.onExit)
        desc.onExit(*this, success);
}

int ConduitRun::failure() {
    // What was stored stays: the marks, not moved, make the next
    // session look at the rest.
    batch.commit();
    exitHook(false);
    listing.clear();
    if (desc.closingCommands) {
        PdaCmdPing();
        if (desc.endCommand)
            desc.endCommand();
        PdaCmdBeginRead();
    }
    return 1;
}

bool ConduitRun::pingThen(int (*phase)()) {
    PdaCmdPing();
    if (!SessionGoesOn())
        return false;
    phase();
    return SessionGoesOn();
}

bool ConduitRun::toWrite() {
    return pingThen(&PdaCmdBeginWrite);
}

bool ConduitRun::toRead() {
    return pingThen(&PdaCmdBeginRead);
}

ConduitRun::Read ConduitRun::read(quint32 id, PdaRecordHeader& header, QByteArray& body) {
    const int rc = readRecord(desc, handle, id, header, body);
    if (!SessionGoesOn())
        return Read::SessionOver;
    if (rc != kPdaCmdDone) {
        recordFailed(id, PendingSide::ToPc, QStringLiteral("not read from the handheld"));
        return Read::NotRead;
    }
    return Read::Whole;
}

StoreResult ConduitRun::store(Database* database, quint32 id, const PdaRecordHeader& header,
                              const QByteArray& body) {
    // A refusal and its reasons make one log line.
    const ValueNotes notes;
    const StoreResult result =
        batch.store(database, [&] { return StoreConduitRecord(desc, database, id, header, body); });
    if (result == StoreResult::Failed)
        recordFailed(id, PendingSide::ToPc, QStringLiteral("not stored on the PC"), &notes);
    else if (result == StoreResult::Stored)
        afterRecord(id);
    else if (!RecordExists(database, desc.table, id))
        recordFailed(id, PendingSide::KeptOnPda,
                     QStringLiteral("is not kept on the PC; the handheld keeps it"), &notes);
    if (result == StoreResult::Stored)
        notes.log(desc.table, id);
    batch.recordDone();
    return result;
}

StoreResult ConduitRun::replaceWith(quint32 id, const PdaRecordHeader& header,
                                    const QByteArray& body) {
    bool unreadable = false;
    const std::optional<QVariantMap> old =
        desc.recycleReplacedRows ? selectRow(current(), desc.table, id, &unreadable) : std::nullopt;
    const StoreResult result = store(current(), id, header, body);
    if (result == StoreResult::Stored && old) {
        batch.join(recycle());
        replaceRow(recycle(), desc.table, id, movedValues(desc, id, *old));
    }
    return result;
}

namespace {

const QString kCurrentFile = QStringLiteral("Current.mdb");
const QString kArchiveFile = QStringLiteral("Archive.mdb");
const QString kRecycleFile = QStringLiteral("Recycle.mdb");

} // namespace

void ConduitRun::dropPutAwayCopies(quint32 id, const PdaRecordHeader& header,
                                   const QByteArray& body, bool archived, bool recycled) {
    const std::tuple<Database*, bool, const QString&> copies[] = {
        {archive(), archived, kArchiveFile}, {recycle(), recycled, kRecycleFile}};
    for (const auto& [database, drops, file] : copies) {
        if (!drops)
            continue;
        switch (matchRecord(desc, database, id, header, body)) {
        case RecordMatch::NoRow:
            continue;
        case RecordMatch::Other:
            keptBeside[file].insert(id);
            continue;
        case RecordMatch::Same:
            break;
        }
        // The note goes with the record's commit, the copy after it.
        if (!NoteDroppedCopy(current(), desc.table, id, file))
            continue;
        batch.join(database);
        DeletePcRecord(database, desc.table, id);
        batch.afterCommit([table = desc.table, id, file = file] {
            ForgetDroppedCopy(g_pCurrentDb.get(), table, DroppedCopy{id, file});
        });
    }
}

ConduitRun::PcMatch ConduitRun::matchOnPc(quint32 id, const PdaRecordHeader& header,
                                          const QByteArray& body, bool withCurrent) {
    PcMatch match;
    const std::pair<Database*, const QString&> files[] = {
        {current(), kCurrentFile}, {archive(), kArchiveFile}, {recycle(), kRecycleFile}};
    for (const auto& [database, file] : files) {
        if (database == current() && !withCurrent)
            continue;
        switch (matchRecord(desc, database, id, header, body)) {
        case RecordMatch::NoRow:
            break;
        case RecordMatch::Same:
            match.same = true;
            break;
        case RecordMatch::Other:
            match.otherIn << file;
            break;
        }
    }
    return match;
}

namespace {

// Whether any of the user's three databases holds a row of `id`; also when
// one cannot be read, so an id is never given twice.
bool idTaken(const QString& table, quint32 id) {
    for (Database* database : {g_pCurrentDb.get(), g_pArchiveDb.get(), g_pRecycleDb.get()}) {
        if (!isOpen(database))
            continue;
        const std::optional<std::vector<HeldRow>> held = selectHeldRows(
            database, table, QStringLiteral("where RecordID = ?"), {idValue(id)}, false, true);
        if (!held || !held->empty())
            return true;
    }
    return false;
}

// The next id of the PC's own for `table`, as a record made on the PC takes
// it: below NewPC, past every id the user's databases hold, never below this
// station's range. Given out at once (NewPC), so it is never given twice.
std::optional<quint32> takePcId(const QString& table) {
    qint32 newPc = CurrentStationTop();
    ReadSyncMarks(table, nullptr, nullptr, &newPc);
    const auto floor = static_cast<quint32>(StationFloor(g_nStation == 2 ? 2 : 1));
    auto candidate = static_cast<quint32>(newPc);
    if (candidate > static_cast<quint32>(CurrentStationTop()))
        candidate = static_cast<quint32>(CurrentStationTop()) + 1;
    do {
        if (candidate <= floor)
            return std::nullopt;
        --candidate;
    } while (idTaken(table, candidate));
    SetNewPcMark(table, static_cast<qint32>(candidate));
    return candidate;
}

} // namespace

bool ConduitRun::takeOwnId(quint32 id, const PdaRecordHeader& header, const QByteArray& body,
                           bool* sessionOver) {
    *sessionOver = false;
    const std::optional<quint32> ownId = takePcId(desc.table);
    if (!ownId) {
        recordFailed(id, PendingSide::KeptOnPda,
                     QStringLiteral("is another entry than the PC's of that id, and no id of the "
                                    "PC's own is free for it"));
        return false;
    }
    PdaRecordHeader own = header;
    own.recordId = *ownId;
    if (store(current(), *ownId, own, body) != StoreResult::Stored) {
        failed.erase(*ownId);
        failed[id] = PendingSide::KeptOnPda;
        return false;
    }
    // In the PC's file before the handheld's copy goes: a cut from here on
    // leaves the entry on one side at least, under one of its two ids.
    if (!batch.commit()) {
        failed[id] = PendingSide::KeptOnPda;
        return false;
    }
    SendResult sent = SendResult::Nothing;
    if (!toWrite() || !resend(*ownId, false, &sent)) {
        *sessionOver = true;
        return false;
    }
    const bool taken = sent == SendResult::Sent;
    if (taken) {
        PdaDeleteRecord(handle, id);
        if (!SessionGoesOn()) {
            *sessionOver = true;
            return false;
        }
    } else {
        // Its copy under the new id waits to be sent; the entry stays where it is.
        failed[id] = PendingSide::KeptOnPda;
    }
    if (!toRead()) {
        *sessionOver = true;
        return false;
    }
    if (!taken)
        return false;
    renumbered.insert(id);
    ownIds.insert(*ownId);
    hostLog(host, QStringLiteral("%1 record %2 of the handheld is another entry than the PC's "
                                 "of that id: it is kept as record %3")
                      .arg(desc.table, idText(id), idText(*ownId)));
    return true;
}

void ConduitRun::recycleRows(const std::vector<quint32>& ids) {
    // What is stored so far commits first: Recycle.mdb joins the batches
    // below ahead of Current.mdb.
    batch.commit();
    for (const quint32 id : ids) {
        pump();
        if (!SessionGoesOn())
            return;
        // Recycle.mdb commits first: the row is never in neither file.
        batch.join(recycle());
        batch.join(current());
        const StoreResult moved = batch.store(recycle(), [this, id] {
            if (CopyConduitRow(desc, current(), recycle(), id) != 0)
                return StoreResult::Failed;
            ++g_nStoredOnPcCount;
            return StoreResult::Stored;
        });
        if (moved == StoreResult::Failed)
            ReportFailedStep(
                QStringLiteral("%1 record %2 not moved to Recycle.mdb").arg(desc.table, idText(id)),
                QString(), QStringLiteral("it stays in Current.mdb"));
        batch.recordDone();
    }
}

bool ConduitRun::readThen(
    quint32 id, const std::function<void(const PdaRecordHeader&, const QByteArray&)>& take) {
    PdaRecordHeader header;
    QByteArray body;
    const Read result = read(id, header, body);
    if (result == Read::SessionOver)
        return false;
    if (result == Read::Whole)
        take(header, body);
    return SessionGoesOn();
}

bool ConduitRun::replaceOnPc(quint32 id) {
    return readThen(id, [this, id](const PdaRecordHeader& header, const QByteArray& body) {
        replaceWith(id, header, body);
    });
}

SendResult ConduitRun::sendPrepared(quint32 id, const Prepared& prepared) {
    if (prepared.result == SendResult::Nothing) {
        // A declined row is owed to the handheld like a refused one: the
        // marks move past it, and without the pending mark the next
        // session would take it for a row the handheld deleted.
        if (prepared.declined) {
            const QString reason = desc.declinedReason.isEmpty()
                                       ? QStringLiteral("could not be made into a handheld record")
                                       : desc.declinedReason;
            recordFailed(id, PendingSide::ToPda,
                         declineDetail().isEmpty()
                             ? reason
                             : reason + QStringLiteral(": ") + declineDetail());
        }
        countNothingSent(desc, current(), id);
        return SendResult::Nothing;
    }
    const SendResult result = prepared.result == SendResult::Sent
                                  ? writePacked(desc, handle, id, prepared.packed)
                                  : SendResult::Failed;
    if (result == SendResult::Failed)
        recordFailed(id, PendingSide::ToPda, QStringLiteral("not written to the handheld"));
    else
        afterRecord(id);
    return result;
}

SendResult ConduitRun::send(quint32 id) {
    return sendPrepared(id, prepareSend(desc, current(), id));
}

bool ConduitRun::resend(quint32 id, bool deleteFirst, SendResult* outcome) {
    const Prepared prepared = prepareSend(desc, current(), id);
    if (deleteFirst && prepared.result == SendResult::Sent) {
        PdaDeleteRecord(handle, id);
        if (!SessionGoesOn())
            return false;
    }
    const SendResult result = sendPrepared(id, prepared);
    if (outcome)
        *outcome = result;
    return SessionGoesOn();
}

bool ConduitRun::deleteOnPda(quint32 id) {
    if (!toWrite())
        return false;
    PdaDeleteRecord(handle, id);
    if (!SessionGoesOn())
        return false;
    return toRead();
}

bool ConduitRun::flushCategories(CategoryFlush point) {
    if (desc.flushCategories.of(mode) != point)
        return true;
    FlushPdaCategoryDeletions(handle);
    return SessionGoesOn();
}

bool ConduitRun::commit(qint32 lastPdaValue) {
    if (!batch.commit())
        return false; // stores were lost: the next session carries them again
    if (g_bPdaMemoryFull)
        return false; // the dispatcher fails the conduit; the next session starts over
    if (!flushCategories(CategoryFlush::BeforeCommit))
        return false;
    if (desc.beforeCommit) {
        desc.beforeCommit(*this);
        if (!SessionGoesOn())
            return false;
    }
    PendingRecords next = failed;
    for (const auto& [id, side] : pending) {
        if (!seen.contains(id))
            next.emplace(id, side);
    }
    if (!WritePendingRecords(desc.table, next))
        return false;
    CommitSyncMarks(desc.table, lastPdaValue);
    return flushCategories(CategoryFlush::AfterCommit);
}

bool ConduitRun::closing() {
    if (!desc.closingCommands)
        return true;
    PdaCmdPing();
    if (!SessionGoesOn())
        return false;
    if (desc.endCommand) {
        desc.endCommand();
        if (!SessionGoesOn())
            return false;
    }
    PdaCmdBeginRead();
    return SessionGoesOn();
}

int ConduitRun::finishOverriding() {
    listing.clear();
    if (!SessionGoesOn() || !closing())
        return failure();
    if (desc.archiveAgainAfterPdaToPc && mode == ConduitMode::PdaToPc) {
        // The routine's total is counted down already: this pass goes unannounced.
        ArchiveConduitRecords(desc, handle, categoryMode(mode));
        if (!SessionGoesOn())
            return failure();
    }
    if (!commit(desc.commitFallback))
        return SessionGoesOn() ? stoppedShort() : failure();
    exitHook(true);
    return 0;
}

int ConduitRun::stoppedShort() {
    batch.commit();
    exitHook(false);
    return 1;
}

// --- the set-up -------------------------------------------------------------------

namespace {

enum class SetUp { Ready, Early, Failure };

// The archived listing, and the ids the archive pass will take from it.
// False when the session ended.
bool takeArchivedListing(ConduitRun& run) {
    bool overCap = false;
    std::optional<std::vector<PdaRecordHeader>> archived =
        listArchived(run.desc, run.handle, &overCap);
    if (!SessionGoesOn())
        return false;
    if (!archived)
        return true;
    for (const PdaRecordHeader& entry : *archived) {
        if (!archivesEntry(run.desc, entry.recordId))
            continue;
        run.archivedIds.insert(entry.recordId);
        ++run.archiveCount;
    }
    run.archivedAhead = std::move(*archived);
    return true;
}

// What of the plain listing the record passes take: the records the archive
// pass leaves them. A record marked for archiving but still listed (without
// the handheld's 0x04) is the pass's alone: taken as a record too, it would
// be stored back into Current.mdb beside its Archive.mdb copy, or deleted for
// want of a desktop row. Category records go to the conduit's category
// writer where it has one (ConduitRun::listedCategories), special records
// (counters, currencies, the held record) to the routines made for them: as
// records they would be overwritten by a record body, stored as a row they
// are not, or deleted for want of a desktop row.
void sortListing(ConduitRun& run) {
    std::vector<PdaRecordHeader> records;
    records.reserve(run.listing.size());
    for (const PdaRecordHeader& entry : run.listing) {
        const quint32 id = entry.recordId;
        if (run.archivedIds.contains(id))
            continue;
        if (id < kCategoryRecordBase)
            records.push_back(entry);
        else if (isCategoryId(id) && run.desc.storeCategories)
            run.listedCategories.push_back(entry);
    }
    run.listing = std::move(records);
}

void logUnreadableTable(ConduitRun& run) {
    hostLog(run.host, QStringLiteral("%1 table cannot be read on the PC; nothing synchronised")
                          .arg(run.desc.table));
}

// The desktop rows of the conduit's table into the run. False, logged, when
// the table cannot be read.
bool readDesktopRows(ConduitRun& run) {
    const ConduitDesc& desc = run.desc;
    std::optional<std::vector<HeldRow>> rows =
        selectHeldRows(run.current(), desc.table, QString(), {}, desc.twoWaySkipsLocked);
    if (!rows) {
        logUnreadableTable(run);
        return false;
    }
    // The archive pass's rows are not the record passes' (ConduitRun::archivedIds).
    std::erase_if(*rows, [&run](const HeldRow& row) { return run.archivedIds.contains(row.id); });
    run.held = std::move(*rows);
    run.pcDates.clear();
    for (const HeldRow& row : run.held)
        run.pcDates.emplace(row.id, row.date);
    return true;
}

// The records the PC put away, for a desktop-overrides routine that copies
// handheld records to the desktop (restoring a reset handheld, or records
// owed to it): unread, they would be taken for records the PC never had. A
// file without the table (an older or damaged one) has put nothing away.
// False, logged with the file, when Archive.mdb's or Recycle.mdb's table
// cannot be read.
bool readPutAwayRows(ConduitRun& run) {
    run.putAway.clear();
    const bool copiesToPc =
        g_nSessionDirection == 1 ||
        std::any_of(run.pending.cbegin(), run.pending.cend(),
                    [](const auto& entry) { return entry.second == PendingSide::ToPc; });
    if (!copiesToPc)
        return true;
    for (Database* database : {run.archive(), run.recycle()}) {
        const std::optional<std::vector<HeldRow>> rows = selectHeldRows(
            database, run.desc.table, QStringLiteral("where RecordID >= 0"), {}, false, true);
        if (!rows) {
            hostLog(run.host, QStringLiteral("%1 table of %2 cannot be read; nothing synchronised")
                                  .arg(run.desc.table,
                                       isOpen(database) ? QDir::toNativeSeparators(database->path())
                                                        : QStringLiteral("the PC")));
            return false;
        }
        for (const HeldRow& row : *rows)
            run.putAway.insert(row.id);
    }
    return true;
}

// What a routine cut between a stored record's commit and its copies' left
// noted: each copy still the same record as the one Current.mdb holds goes
// now. One that is not (changed since, or the record gone) stays.
void finishDroppedCopies(ConduitRun& run) {
    const std::optional<std::vector<DroppedCopy>> notes =
        ReadDroppedCopies(run.current(), run.desc.table);
    if (!notes)
        return;
    for (const DroppedCopy& copy : *notes) {
        Database* database = nullptr;
        if (copy.file.compare(kArchiveFile, Qt::CaseInsensitive) == 0)
            database = run.archive();
        else if (copy.file.compare(kRecycleFile, Qt::CaseInsensitive) == 0)
            database = run.recycle();
        const std::optional<PackedRecord> record =
            packStoredRecord(run.desc, run.current(), copy.id);
        if (database && record &&
            matchRecord(run.desc, database, copy.id, record->header, record->body) ==
                RecordMatch::Same) {
            const platform::db::ExecResult dropped = database->tryExecute(
                QStringLiteral("delete from %1 where RecordID = ?").arg(run.desc.table),
                {idValue(copy.id)});
            if (!dropped.ok()) {
                ReportFailedStep(QStringLiteral("Copy of %1 record %2 not dropped")
                                     .arg(run.desc.table, idText(copy.id)),
                                 *dropped.error);
                continue; // the note stays for the next routine
            }
            hostLog(run.host, QStringLiteral("%1 record %2: its copy in %3, which a cut session "
                                             "left beside it in Current.mdb, is dropped")
                                  .arg(run.desc.table, idText(copy.id), copy.file));
        }
        ForgetDroppedCopy(run.current(), run.desc.table, copy);
    }
}

// Open, (two-way: marks), archive pass, listing, cap.
SetUp setUp(ConduitRun& run) {
    const ConduitDesc& desc = run.desc;
    if (!SessionGoesOn() || !run.toRead())
        return SetUp::Failure;
    finishDroppedCopies(run);
    QByteArray info;
    if (PdaCmdOpenDatabase(desc.pdaDatabase, &run.handle, &info) != kPdaCmdDone)
        return SetUp::Early;
    // Before anything is moved or deleted: a desktop table that cannot be
    // read ends the routine here.
    if (!readDesktopRows(run))
        return SetUp::Early;
    if (desc.afterOpen && !desc.afterOpen(run))
        return SetUp::Early;
    if (!SessionGoesOn())
        return SetUp::Failure;
    run.opened = true;
    if (run.mode == ConduitMode::TwoWay) {
        qint32 lastPda = 0;
        qint32 lastPc = 0;
        GetSyncMarks(desc.table, &lastPda, &lastPc, nullptr);
        GetLastSyncDate(desc.table, run.lastDate);
        run.lastPda = static_cast<quint32>(lastPda);
        run.lastPc = static_cast<quint32>(lastPc);
    }
    // The archive pass runs before the listing, except in a routine that
    // counts down: that one announces the archived entries with its records,
    // before either pass, so it lists them after its records and runs the
    // pass once it has announced them.
    const bool archiveLater = desc.archivePass && desc.countsDown;
    if (desc.archivePass && !archiveLater) {
        if (!takeArchivedListing(run))
            return SetUp::Failure;
        archiveListed(desc, run.handle, run.archivedAhead, categoryMode(run.mode), nullptr);
        run.archivedAhead.clear();
        if (!SessionGoesOn())
            return SetUp::Failure;
    }
    int count = 0;
    if (PdaCmdListRecords(run.handle, &count, &run.listing) != kPdaCmdDone)
        return SetUp::Early;
    if (count == 0)
        run.listing.clear();
    const int cap = desc.caps.of(run.mode);
    if (count > cap || static_cast<int>(run.listing.size()) > cap)
        return SetUp::Early;
    if (archiveLater) {
        if (!takeArchivedListing(run))
            return SetUp::Failure;
        run.archivePending = true;
    }
    sortListing(run);
    if (desc.afterListing) {
        desc.afterListing(run);
        if (!SessionGoesOn())
            return SetUp::Failure;
    }
    for (const PdaRecordHeader& entry : run.listing)
        run.seen.insert(entry.recordId);
    for (const PdaRecordHeader& entry : run.listedCategories)
        run.seen.insert(entry.recordId);
    // Read again: the archive pass and the hooks may have moved rows.
    if (!readDesktopRows(run) || (run.mode == ConduitMode::PcToPda && !readPutAwayRows(run)))
        return SetUp::Early;
    return SetUp::Ready;
}

} // namespace

std::optional<int> startRoutine(ConduitRun& run) {
    switch (setUp(run)) {
    case SetUp::Early:
        run.listing.clear();
        return 1;
    case SetUp::Failure:
        return run.failure();
    case SetUp::Ready:
        break;
    }
    return std::nullopt;
}

std::optional<std::vector<quint32>> unlistedRows(ConduitRun& run, bool highestFirst) {
    // A record that took an id of the PC's own left its old one for it.
    const QSet<quint32> listed = (listingIds(run.listing) - run.renumbered) + run.ownIds;
    QSet<quint32> taken;
    std::vector<quint32> ids;
    QString tail = QStringLiteral("where RecordID >= ?");
    if (highestFirst)
        tail += QStringLiteral(" order by RecordID DESC");
    const std::optional<std::vector<HeldRow>> rows =
        selectHeldRows(run.current(), run.desc.table, tail, {run.desc.desktopIdFloor});
    if (!rows)
        return std::nullopt;
    for (const HeldRow& row : *rows) {
        const quint32 id = row.id;
        if (run.archivedIds.contains(id))
            continue;
        run.seen.insert(id);
        // A record of several rows is still one record.
        if (!listed.contains(id) && !taken.contains(id)) {
            taken.insert(id);
            ids.push_back(id);
        }
    }
    return ids;
}

} // namespace conduit_detail

using namespace conduit_detail;

void LogFailedRecord(SessionHost& host, const QString& line) {
    qWarning().noquote() << line;
    hostLog(host, line);
    CountFailedStep();
}

int ConduitCategoryMode(ConduitMode mode) {
    return categoryMode(mode);
}

void ShowRemainingRecords(SessionHost& dialog, int count) {
    dialog.m_nRemaining = count;
    dialog.ShowRemaining(count);
}

void CountDownRemainingRecords(SessionHost& dialog) {
    hostCountDown(dialog);
}
