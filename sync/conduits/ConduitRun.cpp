#include "ConduitRun.h"

#include "DroppedCopies.h"
#include "RenumberNotes.h"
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
#include <QtEndian>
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
    : ConduitContext(h, d, m), lost(HandheldMayReuseIdsIn(d.table)),
      fresh(HandheldFreshIn(d.table)), pending(ReadPendingRecords(d.table)) {
}

ConduitRun::~ConduitRun() {
    if (desc.syncCategories)
        ClearPdaCategoryDeletions();
    // One id in two PC files is better than an entry lost; the viewers will
    // not move such a record, so the user is told where both stand.
    for (const auto& [file, ids] : keptBeside) {
        Database* other = file == QLatin1String("Archive.mdb") ? archive() : recycle();
        for (const quint32 id : ids)
            hostLog(host, QStringLiteral("%1 %2 is kept in Current.mdb beside another entry of "
                                         "the same id in %3 (%4); both stay")
                              .arg(desc.table, titled(current(), id), file, titled(other, id)));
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
                      desc.countsDown ? &host : nullptr, this);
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
        // What the PC kept of its own beside the copy (a note) goes with the
        // entry, into the record's commit; a copy whose own differs from the
        // record's stays beside it, and so does one that cannot be read.
        switch (carryDesktopOnly(desc, database, current(), id, false)) {
        case DesktopOnlyCarry::Nothing:
        case DesktopOnlyCarry::Carried:
            break;
        case DesktopOnlyCarry::Differs:
        case DesktopOnlyCarry::Unreadable:
            keptBeside[file].insert(id);
            continue;
        }
        // The note goes with the record's commit, the copy after it.
        QString said;
        const bool noted = NoteDroppedCopy(current(), desc.table, id, file, &said);
        if (!said.isEmpty())
            hostLog(host, said);
        if (!noted)
            continue;
        batch.join(database);
        DeletePcRecord(database, desc.table, id);
        batch.afterCommit([table = desc.table, id, file = file] {
            ForgetDroppedCopies(g_pCurrentDb.get(), table, {DroppedCopy{id, file}});
        });
    }
}

ConduitRun::PcMatch ConduitRun::matchOnPc(quint32 id, const PdaRecordHeader& header,
                                          const QByteArray& body, bool withCurrent) {
    PcMatch match;
    for (const auto& [database, file] : UserRecordFiles()) {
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

// The longest title a log line gives a record.
constexpr int kTitleLength = 40;

QString titleOfRow(const ConduitDesc& desc, const QVariantMap& row) {
    QStringList parts;
    for (const QString& column : desc.titleColumns) {
        const QVariant value = row.value(column);
        QString text =
            value.typeId() == QMetaType::QDateTime
                ? value.toDateTime().toString(QStringLiteral("yyyy-MM-dd"))
                : (value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'f', 2)
                                                       : value.toString());
        text = text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\r'), 0, 0).trimmed();
        if (!text.isEmpty())
            parts << text;
    }
    QString title = parts.join(QLatin1Char(' '));
    if (title.size() > kTitleLength)
        title = title.left(kTitleLength - 3) + QStringLiteral("...");
    return title;
}

// The handheld record's fields, each as it was read: nullopt when the body is
// damaged on the way.
std::optional<std::vector<QByteArray>> fieldsOf(const QByteArray& body) {
    std::vector<QByteArray> fields;
    for (int index = 0;; ++index) {
        RecordField field = ReadRecordField(body, index);
        if (field.status == FieldStatus::Missing)
            return fields;
        if (field.status == FieldStatus::Damaged)
            return std::nullopt;
        fields.push_back(std::move(field.bytes));
    }
}

} // namespace

QString recordTitle(const ConduitDesc& desc, Database* database, quint32 id) {
    bool unreadable = false;
    const std::optional<QVariantMap> row = selectRow(database, desc.table, id, &unreadable);
    return row ? titleOfRow(desc, *row) : QString();
}

QString ConduitRun::titled(Database* database, quint32 id) const {
    const QString title = recordTitle(desc, database, id);
    return title.isEmpty() ? QStringLiteral("record %1").arg(idText(id))
                           : QStringLiteral("record %1 \"%2\"").arg(idText(id), title);
}

Identity ConduitRun::identify(quint32 id, const PdaRecordHeader& header, const QByteArray& body) {
    HandheldWeighing record;
    record.id = id;
    record.lost = lost;
    record.fresh = fresh;
    if (const auto noted = renumbered.find(id); noted != renumbered.end()) {
        record.notedPcId = noted->second;
        // Before the plain listing is in (an archive pass that runs first),
        // nothing says the entry is not there yet: the record is not moved.
        record.notedIdListed = !listingTaken || handheldIds.contains(noted->second);
    }
    return IdentifyHandheldRecord(record, [&](Database* database, quint32 pcId) {
        return matchRecord(desc, database, pcId, header, body);
    });
}

std::optional<quint32> ConduitRun::storeUnderOwnId(Database* target, quint32 id,
                                                   const PdaRecordHeader& header,
                                                   const QByteArray& body) {
    const std::optional<quint32> ownId = TakePcRecordId(desc.table);
    if (!ownId) {
        recordFailed(id, PendingSide::KeptOnPda,
                     QStringLiteral("is another entry than the PC's of that id, and no id of the "
                                    "PC's own is free for it"));
        return std::nullopt;
    }
    PdaRecordHeader own = header;
    own.recordId = *ownId;
    QString said;
    const ValueNotes notes;
    const StoringUnderPcId storing(*ownId, id);
    StoreResult stored = StoreResult::Failed;
    if (target == current()) {
        // The note and the record in one commit.
        stored = batch.store(current(), [&] {
            if (!NoteRenumbering(current(), desc.table, id, *ownId, &said))
                return StoreResult::Failed;
            const StoreResult result = StoreConduitRecord(desc, current(), *ownId, own, body);
            // A writer may take an existing row for the record instead (a
            // fetched mail): it is stored all the same when a row holds it.
            return result == StoreResult::Skipped && RecordExists(current(), desc.table, *ownId)
                       ? StoreResult::Stored
                       : result;
        });
        batch.recordDone();
        if (stored == StoreResult::Stored && !batch.commit())
            stored = StoreResult::Failed;
    } else {
        // Another file: the note is in first, so a cut before the record's
        // commit finds the note and gives the record the same id again.
        batch.commit();
        if (NoteRenumbering(current(), desc.table, id, *ownId, &said))
            stored = StoreConduitRecord(desc, target, *ownId, own, body);
    }
    if (!said.isEmpty())
        hostLog(host, said);
    if (stored != StoreResult::Stored) {
        // Named as the handheld knows it: the new id is nowhere yet. The
        // next session must weigh it again as one made since the handheld
        // lost its memory, not take it for the PC's entry of its id.
        failed[id] = PendingSide::KeptOnPda;
        g_bDecisionStillOwed = 1;
        QString line = QStringLiteral("%1 record %2 of the handheld, another entry than the PC's "
                                      "of that id, not stored on the PC under an id of its own; "
                                      "kept for the next session")
                           .arg(desc.table, idText(id));
        if (!notes.notes().isEmpty())
            line += QStringLiteral(": ") + notes.notes().join(QStringLiteral("; "));
        LogFailedRecord(host, line);
        return std::nullopt;
    }
    notes.log(desc.table, *ownId);
    renumbered[id] = *ownId;
    return ownId;
}

bool ConduitRun::moveOnPda(quint32 from, quint32 to, const PdaRecordHeader& header,
                           const QByteArray& body, bool* written, bool pcVersion) {
    // The PC's version of the entry where Current.mdb holds it: what the
    // handheld then holds under the new id is what the PC would send, and a
    // later session knows it for the PC's own.
    const Prepared pcs = pcVersion && RecordExists(current(), desc.table, to)
                             ? prepareSend(desc, current(), to)
                             : Prepared{};
    const bool fromPc = pcs.result == SendResult::Sent;
    switch (MoveHandheldRecord(handle, from, to, fromPc ? pcs.packed.header : header,
                               fromPc ? pcs.packed.body : body, desc.largeWrites,
                               desc.largeBodyThreshold)) {
    case HandheldMove::Moved:
        ++g_nSentToPdaCount;
        *written = true;
        return true;
    case HandheldMove::NotWritten:
        *written = false;
        recordFailed(from, PendingSide::KeptOnPda,
                     QStringLiteral("not written to the handheld as record %1").arg(idText(to)));
        return true;
    case HandheldMove::SessionOver:
        break;
    }
    *written = false;
    return false;
}

std::optional<QByteArray> ConduitRun::namingAsMeant(quint32 id, const PdaRecordHeader& header,
                                                    const QByteArray& body) {
    // A record the PC wrote (its own, restored) names what the PC names; only
    // one made on the handheld names the ids the handheld gave.
    if (namedIds.empty() || matchOnPc(id, header, body, true).same)
        return std::nullopt;
    std::optional<std::vector<QByteArray>> fields = fieldsOf(body);
    if (!fields)
        return std::nullopt;
    bool renamed = false;
    for (const ConduitDesc::NamedRecordField& named : desc.namesRecords) {
        const auto notes = namedIds.find(named.table);
        if (notes == namedIds.end() || named.field >= static_cast<int>(fields->size()))
            continue;
        QByteArray& field = (*fields)[static_cast<std::size_t>(named.field)];
        if (field.size() != 4)
            continue;
        const auto old = static_cast<quint32>(qFromLittleEndian<qint32>(field.constData()));
        const auto moved = notes->second.find(old);
        if (moved == notes->second.end())
            continue;
        qToLittleEndian<qint32>(static_cast<qint32>(moved->second), field.data());
        renamed = true;
    }
    if (!renamed)
        return std::nullopt;
    QByteArray renamedBody;
    for (const QByteArray& field : *fields)
        AppendRecordField(renamedBody, field);
    return renamedBody;
}

bool ConduitRun::settleListing(const QSet<quint32>& putAwayIds) {
    if (!lost && renumbered.empty())
        return true;
    // Only a record under an id the PC keeps, or one a note names, can be
    // another entry or a copy left behind; one that names a renumbered
    // record is read to follow it.
    QSet<quint32> heldIds = putAwayIds;
    if (lost) {
        for (const HeldRow& row : held)
            heldIds.insert(row.id);
    }
    const QSet<quint32> listedIds = listingIds(listing);
    std::vector<PdaRecordHeader> settled;
    settled.reserve(listing.size());
    for (const PdaRecordHeader& entry : listing) {
        const quint32 id = entry.recordId;
        const bool noted = renumbered.count(id) != 0;
        const bool weighed = static_cast<qint32>(id) >= desc.desktopIdFloor &&
                             (noted || (lost && (heldIds.contains(id) || !namedIds.empty())));
        if (!weighed) {
            settled.push_back(entry);
            continue;
        }
        pump();
        PdaRecordHeader header;
        QByteArray body;
        const Read result = read(id, header, body);
        if (result == Read::SessionOver)
            return false;
        if (result == Read::NotRead) {
            // Unweighed, it might be written over another entry, or take its
            // place; the next session weighs it as this one should have.
            leftAlone.insert(id);
            g_bDecisionStillOwed = 1;
            continue;
        }
        const std::optional<QByteArray> renamed = namingAsMeant(id, header, body);
        const QByteArray& own = renamed ? *renamed : body;
        const Identity who = identify(id, header, own);
        switch (who.kind) {
        case HandheldRecord::AsListed: {
            if (!renamed) {
                settled.push_back(entry);
                continue;
            }
            // It names what it names by the new ids now: on the PC first, then
            // on the handheld, so a cut leaves it named right on one side.
            if (store(current(), id, header, own) != StoreResult::Stored || !batch.commit()) {
                leftAlone.insert(id);
                continue;
            }
            bool written = false;
            if (!toWrite())
                return false;
            PdaDeleteRecord(handle, id);
            if (!SessionGoesOn() || !moveOnPda(id, id, header, own, &written))
                return false;
            if (!written) {
                // On the PC now, owed to the handheld: the next session sends it.
                failed[id] = PendingSide::ToPda;
                leftAlone.insert(id);
                continue;
            }
            settled.push_back(entry);
            continue;
        }
        case HandheldRecord::Leftover: {
            const quint32 pcId = who.pcId;
            renumberedListed.insert(id);
            if (listedIds.contains(pcId)) {
                if (!deleteOnPda(id))
                    return false;
            } else {
                // Changed since, its own version moves, and the routine
                // weighs it against the PC's as any change.
                bool written = false;
                if (!moveOnPda(id, pcId, header, own, &written, !who.changed))
                    return false;
                if (!written) {
                    // Its note must outlive this session.
                    g_bDecisionStillOwed = 1;
                    leftAlone.insert(id);
                    continue;
                }
                PdaRecordHeader moved = entry;
                moved.recordId = pcId;
                settled.push_back(moved);
            }
            hostLog(host, QStringLiteral("%1 record %2 of the handheld, left by a session cut "
                                         "short, is %3 of the PC: it stands under that id")
                              .arg(desc.table, idText(id), titled(current(), pcId)));
            continue;
        }
        case HandheldRecord::Another:
            break;
        }
        const UserFile& other = who.otherIn.front();
        const QString theirs = titled(other.database, id);
        const std::optional<quint32> ownId = storeUnderOwnId(current(), id, header, own);
        if (!ownId) {
            leftAlone.insert(id);
            continue;
        }
        bool written = false;
        if (!moveOnPda(id, *ownId, header, own, &written))
            return false;
        hostLog(host, QStringLiteral("%1 record %2 of the handheld (%3) is another entry than "
                                     "the PC's %4 in %5: it is kept as record %6")
                          .arg(desc.table, idText(id), recordTitle(desc, current(), *ownId), theirs,
                               other.name, idText(*ownId)));
        if (!written) {
            // On the PC under its new id, on the handheld under its old one
            // until the next session moves it: neither is touched now, and
            // the note that tells the two apart must outlive this session.
            g_bDecisionStillOwed = 1;
            leftAlone.insert(id);
            leftAlone.insert(*ownId);
            continue;
        }
        PdaRecordHeader moved = entry;
        moved.recordId = *ownId;
        settled.push_back(moved);
    }
    listing = std::move(settled);
    return true;
}

void ConduitRun::logUnreadableCopies(Database* database) {
    hostLog(host, QStringLiteral("%1 table of %2 cannot be read; nothing synchronised")
                      .arg(desc.table, isOpen(database) ? QDir::toNativeSeparators(database->path())
                                                        : QStringLiteral("the PC")));
}

void ConduitRun::forgetRenumberingsDone() {
    // While the handheld may still hold an old id, or a record naming one
    // may still come, the note stays.
    if (lost || !listingsWhole)
        return;
    std::vector<quint32> done;
    for (const auto& [oldId, newId] : renumbered) {
        if (!renumberedListed.contains(oldId))
            done.push_back(oldId);
    }
    ForgetRenumberings(current(), desc.table, done);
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
        if (moved == StoreResult::Failed) {
            // Left where it is, it would be taken for one the handheld
            // deleted by the next session both ways: the decision that moves
            // it stays until it is moved.
            g_bDecisionStillOwed = 1;
            ReportFailedStep(
                QStringLiteral("%1 record %2 not moved to Recycle.mdb").arg(desc.table, idText(id)),
                QString(), QStringLiteral("it stays in Current.mdb"));
        }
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
    // Should the session be cut from here on, the one that carries its
    // decision on finds this table done with it.
    if (HandheldMayReuseIds())
        NoteDecisionTable(desc.table, DecisionStage::Done);
    forgetRenumberingsDone();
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
        bool overCap = false;
        if (const std::optional<std::vector<PdaRecordHeader>> archived =
                listArchived(desc, handle, &overCap))
            archiveListed(desc, handle, *archived, categoryMode(mode), nullptr, this);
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
        run.handheldIds.insert(entry.recordId);
        if (!archivesEntry(run.desc, entry.recordId))
            continue;
        run.leftAlone.insert(entry.recordId);
        ++run.archiveCount;
    }
    run.archivedAhead = std::move(*archived);
    run.listingsWhole = true;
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
        if (run.leftAlone.contains(id))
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
    // The archive pass's rows are not the record passes' (ConduitRun::leftAlone).
    std::erase_if(*rows, [&run](const HeldRow& row) { return run.leftAlone.contains(row.id); });
    run.held = std::move(*rows);
    run.pcDates.clear();
    for (const HeldRow& row : run.held)
        run.pcDates.emplace(row.id, row.date);
    return true;
}

// The ids of the records Archive.mdb and Recycle.mdb keep; nullopt, logged,
// when either table cannot be read. A file without the table keeps none.
std::optional<QSet<quint32>> idsPutAway(ConduitRun& run) {
    QSet<quint32> ids;
    for (Database* database : {run.archive(), run.recycle()}) {
        const std::optional<std::vector<HeldRow>> rows = selectHeldRows(
            database, run.desc.table, QStringLiteral("where RecordID >= 0"), {}, false, true);
        if (!rows) {
            run.logUnreadableCopies(database);
            return std::nullopt;
        }
        for (const HeldRow& row : *rows)
            ids.insert(row.id);
    }
    return ids;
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
    const std::optional<QSet<quint32>> ids = idsPutAway(run);
    if (!ids)
        return false;
    run.putAway = *ids;
    return true;
}

// What a routine cut between a stored record's commit and its copies' left
// noted: each copy still the same record as the one Current.mdb holds goes
// now. One that is not (changed since, or the record gone) stays. Notes are
// outside input: what is not Pivane's is said and left out.
void finishDroppedCopies(ConduitRun& run) {
    const std::optional<DroppedCopyNotes> read = ReadDroppedCopies(run.current(), run.desc.table);
    if (!read)
        return;
    for (const QString& line : read->said)
        hostLog(run.host, line);
    std::vector<DroppedCopy> done;
    done.reserve(read->notes.size());
    for (const DroppedCopy& copy : read->notes) {
        Database* database = copy.file.compare(kArchiveFile, Qt::CaseInsensitive) == 0
                                 ? run.archive()
                                 : run.recycle();
        const std::optional<PackedRecord> record =
            packStoredRecord(run.desc, run.current(), copy.id);
        // As when it was noted: what the PC kept of its own beside the copy
        // goes with the entry, and a copy whose own differs stays.
        const DesktopOnlyCarry carried =
            record && matchRecord(run.desc, database, copy.id, record->header, record->body) ==
                          RecordMatch::Same
                ? carryDesktopOnly(run.desc, database, run.current(), copy.id, false)
                : DesktopOnlyCarry::Differs;
        if (carried == DesktopOnlyCarry::Nothing || carried == DesktopOnlyCarry::Carried) {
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
        done.push_back(copy);
    }
    ForgetDroppedCopies(run.current(), run.desc.table, done);
}

// What earlier sessions noted of handheld records that took ids of the PC's
// own. Unreadable notes are left out: the records are then weighed afresh.
void readRenumberings(ConduitRun& run) {
    const std::optional<RenumberingNotes> read = ReadRenumberings(run.current(), run.desc.table);
    if (!read)
        return;
    for (const QString& line : read->said)
        hostLog(run.host, line);
    run.renumbered = read->newIdOf;
    // What this table's records name took ids of the PC's own in this loss of
    // memory only: after it, the handheld names them by those ids itself.
    if (!run.lost)
        return;
    for (const ConduitDesc::NamedRecordField& named : run.desc.namesRecords) {
        if (const std::optional<RenumberingNotes> notes =
                ReadRenumberings(run.current(), named.table);
            notes && !notes->newIdOf.empty())
            run.namedIds[named.table] = notes->newIdOf;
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
    readRenumberings(run);
    run.listingsWhole = !desc.archivePass;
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
        archiveListed(desc, run.handle, run.archivedAhead, categoryMode(run.mode), nullptr, &run);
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
    run.handheldIds.unite(listingIds(run.listing));
    run.listingTaken = true;
    sortListing(run);
    std::optional<QSet<quint32>> putAwayIds;
    if (run.lost) {
        putAwayIds = idsPutAway(run);
        if (!putAwayIds)
            return SetUp::Early;
    }
    if (!run.settleListing(putAwayIds ? *putAwayIds : QSet<quint32>{}))
        return SetUp::Failure;
    // From here on the PC writes its own records to the handheld's table: a
    // session that carries the decision on after a cut can no longer take
    // all it finds there for what the owner made since.
    if (run.lost)
        NoteDecisionTable(desc.table, DecisionStage::Begun);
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
        if (run.leftAlone.contains(id))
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
