#include "ConduitRun.h"

#include "ValueNotes.h"
#include "platform/db/Database.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/CategorySync.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QDebug>
#include <algorithm>
#include <cstdlib>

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
                                                   bool withLock) {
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

void ConduitRun::dropPutAwayCopies(quint32 id, bool archived, bool recycled) {
    for (const auto& [database, drops] : {std::pair{archive(), archived}, {recycle(), recycled}}) {
        if (!drops)
            continue;
        batch.join(database);
        DeletePcRecord(database, desc.table, id);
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
// owed to it): unread, they would be taken for records the PC never had.
// False, logged, when Archive.mdb's or Recycle.mdb's table cannot be read.
bool readPutAwayRows(ConduitRun& run) {
    run.putAway.clear();
    const bool copiesToPc =
        g_nSessionDirection == 1 ||
        std::any_of(run.pending.cbegin(), run.pending.cend(),
                    [](const auto& entry) { return entry.second == PendingSide::ToPc; });
    if (!copiesToPc)
        return true;
    for (Database* database : {run.archive(), run.recycle()}) {
        const std::optional<std::vector<HeldRow>> rows =
            selectHeldRows(database, run.desc.table, QStringLiteral("where RecordID >= 0"));
        if (!rows) {
            logUnreadableTable(run);
            return false;
        }
        for (const HeldRow& row : *rows)
            run.putAway.insert(row.id);
    }
    return true;
}

// Open, (two-way: marks), archive pass, listing, cap.
SetUp setUp(ConduitRun& run) {
    const ConduitDesc& desc = run.desc;
    if (!SessionGoesOn() || !run.toRead())
        return SetUp::Failure;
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
    const QSet<quint32> listed = listingIds(run.listing);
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
