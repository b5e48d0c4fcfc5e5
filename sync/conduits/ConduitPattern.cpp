#include "ConduitPattern.h"

#include "StoreBatch.h"
#include "ValueNotes.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/link/SyncCounter.h"
#include "sync/profiles/CategorySync.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/DateTextHelpers.h"
#include "sync/records/IdRanges.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

constexpr quint32 kLastCategoryId = 0x800000FE;
constexpr auto kStation2TopId = static_cast<quint32>(kStation2Top);
constexpr quint32 kPcIdFloor = 0x40000000;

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
                                                   const QString& tail,
                                                   const QVariantList& params = {},
                                                   bool withLock = false) {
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
        qWarning().noquote() << "Rows of" << *name << "not read:" << e.message();
        return std::nullopt;
    }
    return result;
}

// What a row mover puts into the target: the whole row, or for a category
// row its header columns and name.
QVariantMap movedValues(const ConduitDesc& desc, quint32 id, const QVariantMap& row) {
    if (!isCategoryId(id))
        return row;
    QVariantMap values;
    for (const char* column : {"RecordID", "ModifyDate", "Category", "Secret", "Lock"})
        values.insert(QString::fromLatin1(column), row.value(QString::fromLatin1(column)));
    if (!desc.categoryNameColumn.isEmpty())
        values.insert(desc.categoryNameColumn, row.value(desc.categoryNameColumn));
    return values;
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

// A packed row ready to go, or why not.
struct Prepared {
    SendResult result = SendResult::Failed;
    bool declined = false; // the conduit would not send the row it read
    PackedRecord packed;
};

// The rows a record is packed from: the first row of the id, or for a
// conduit whose records span rows every row of the id in the order added.
std::vector<QVariantMap> recordRows(const ConduitDesc& desc, Database* database, quint32 id,
                                    bool* failed) {
    std::vector<QVariantMap> rows;
    if (!desc.fieldsFromRows) {
        if (std::optional<QVariantMap> row = selectRow(database, desc.table, id, failed))
            rows.push_back(std::move(*row));
        return rows;
    }
    *failed = false;
    const std::optional<QString> name = RecordTableName(desc.table);
    if (!name || !isOpen(database)) {
        *failed = true;
        return rows;
    }
    try {
        for (Recordset set = database->openRecordset(
                 RecordsetType::Snapshot,
                 QStringLiteral("select * from %1 where RecordID = ? order by rowid").arg(*name),
                 {idValue(id)});
             !set.isEof(); set.moveNext())
            rows.push_back(rowValues(set));
    } catch (const DbError& e) {
        qWarning().noquote() << "Record" << idText(id) << "not selected from" << *name << ":"
                             << e.message();
        *failed = true;
        rows.clear();
    }
    return rows;
}

// A desktop date the packed form cannot hold goes as its nearest end.
void noteYearOutOfRange(const QString& column, const QVariant& value) {
    const QDate date = value.toDateTime().date();
    if (value.isNull() || !date.isValid())
        return;
    if (date.year() < kPackedDateFirstYear || date.year() > kPackedDateLastYear)
        NoteImpossibleValue(QStringLiteral("%1 year %2 is outside the handheld's %3 to %4; "
                                           "sent as the nearest")
                                .arg(column)
                                .arg(date.year())
                                .arg(kPackedDateFirstYear)
                                .arg(kPackedDateLastYear));
}

std::optional<PackedRecord> packFields(const ConduitDesc& desc, const QVariantMap& row,
                                       const std::vector<QByteArray>& fields) {
    PackedRecord packed;
    for (const QByteArray& field : fields) {
        if (!AppendRecordField(packed.body, field))
            return std::nullopt;
        packed.fieldLengths.push_back(static_cast<quint32>(field.size()));
    }
    PdaRecordHeader& header = packed.header;
    header.recordId = rowId(row);
    header.modifyDate = PackPdaDateTime(rowDate(row));
    noteYearOutOfRange(QStringLiteral("ModifyDate"), row.value(QStringLiteral("ModifyDate")));
    header.fieldCount = desc.fieldCount;
    header.category =
        static_cast<quint8>(row.value(QStringLiteral("Category")).toLongLong() & 0xFF);
    if (desc.packFlags && row.value(QStringLiteral("Secret")).toBool())
        header.flags |= kPdaFlagSecret;
    if (desc.packFlags && row.value(QStringLiteral("Lock")).toBool())
        header.flags |= kPdaFlagLocked;
    header.bodyLength =
        AnnouncedBodyLength(packed.body.size(), desc.largeBodyThreshold, header.flags);
    return packed;
}

// What the last declining packer said about why.
QString& declineDetail() {
    static QString detail;
    return detail;
}

Prepared prepareSend(const ConduitDesc& desc, Database* database, quint32 id) {
    Prepared prepared;
    declineDetail().clear();
    bool failed = false;
    const std::vector<QVariantMap> rows = recordRows(desc, database, id, &failed);
    if (failed)
        return prepared;
    if (rows.empty()) {
        prepared.result = SendResult::Nothing;
        return prepared;
    }
    const ValueNotes notes;
    const std::optional<std::vector<QByteArray>> fields =
        desc.fieldsFromRows ? desc.fieldsFromRows(rows) : desc.fieldsFromRow(rows.front());
    if (!fields) {
        prepared.result = SendResult::Nothing;
        prepared.declined = true;
        return prepared;
    }
    std::optional<PackedRecord> packed = packFields(desc, rows.front(), *fields);
    notes.log(desc.table, id);
    if (!packed) {
        qWarning().noquote() << "Record" << idText(id) << "of" << desc.table
                             << "is too large for the handheld";
        return prepared;
    }
    prepared.result = SendResult::Sent;
    prepared.packed = std::move(*packed);
    return prepared;
}

// Counts the row as the packer would have, for a row with nothing to send.
void countNothingSent(const ConduitDesc& desc, Database* database, quint32 id) {
    // A row deleted meanwhile counts; a declined one only where the conduit says.
    if (desc.countDeclinedSends || !RecordExists(database, desc.table, id))
        ++g_nSentToPdaCount;
}

SendResult writePacked(const ConduitDesc& desc, quint32 handle, quint32 id,
                       const PackedRecord& packed) {
    const int rc =
        desc.largeWrites
            ? PdaCmdWriteLargeRecord(handle, id, packed.fieldLengths, packed.header, packed.body)
            : PdaCmdWriteRecord(handle, id, packed.fieldLengths, packed.header, packed.body);
    if (rc != kPdaWriteDone)
        return SendResult::Failed;
    ++g_nSentToPdaCount;
    return SendResult::Sent;
}

int readRecord(const ConduitDesc& desc, quint32 handle, quint32 id, PdaRecordHeader& header,
               QByteArray& body) {
    body.clear();
    const int rc = desc.largeReads ? PdaCmdReadLargeRecord(handle, id, &header, &body)
                                   : PdaCmdReadRecord(handle, id, &header, &body);
    if (rc == kPdaCmdDone && desc.largeReads && body.isEmpty())
        return kPdaCmdRefused;
    return rc;
}

QSet<quint32> listingIds(const std::vector<PdaRecordHeader>& listing) {
    QSet<quint32> ids;
    ids.reserve(static_cast<qsizetype>(listing.size()));
    for (const PdaRecordHeader& entry : listing)
        ids.insert(entry.recordId);
    return ids;
}

// One call of a mode routine: the context the hooks see, the records still
// pending from earlier sessions and those that fail now.
struct ConduitRun : ConduitContext {
    ConduitRun(SessionHost& h, const ConduitDesc& d, ConduitMode m)
        : ConduitContext(h, d, m), pending(ReadPendingRecords(d.table)) {}
    // Deletions this routine's category pass queued were for this database
    // and this routine: whatever it did not flush must not reach a later one.
    ~ConduitRun() {
        if (desc.syncCategories)
            ClearPdaCategoryDeletions();
    }
    ConduitRun(const ConduitRun&) = delete;
    ConduitRun& operator=(const ConduitRun&) = delete;

    PendingRecords pending;
    PendingRecords failed;
    QSet<quint32> seen;
    bool opened = false;
    StoreBatch batch;
    // The desktop rows as the routine found them once the listing was in (for
    // a record of several rows, the first row's date speaks for it).
    std::vector<HeldRow> held;
    std::unordered_map<quint32, PdaDateTime> pcDates;

    bool onPc(quint32 id) const { return pcDates.count(id) != 0; }
    // The handheld's date minus the desktop row's, in seconds; the row exists.
    int pcDiff(const PdaRecordHeader& entry) const {
        return DateDiffSeconds(UnpackPdaDateTime(entry.modifyDate), pcDates.at(entry.recordId));
    }
    // Unchanged at the handheld's two-second precision.
    bool sameDate(const PdaRecordHeader& entry) const {
        return std::abs(pcDiff(entry)) <= kDateToleranceSeconds;
    }

    // A handheld record the desktop does not keep: carried on as such, and
    // never deleted on the handheld for want of a desktop row.
    bool keptOnPda(quint32 id) {
        if (!pendingTo(id, PendingSide::KeptOnPda))
            return false;
        failed[id] = PendingSide::KeptOnPda;
        return true;
    }

    Database* current() const { return g_pCurrentDb.get(); }
    Database* recycle() const { return g_pRecycleDb.get(); }
    Database* archive() const { return g_pArchiveDb.get(); }

    void pump() { hostPump(host); }

    bool pendingTo(quint32 id, PendingSide side) const {
        const auto it = pending.find(id);
        return it != pending.end() && it->second == side;
    }

    // One record that did not cross: logged, and carried by the next session.
    // `notes`: why, as the conversions said it.
    void recordFailed(quint32 id, PendingSide side, const QString& what,
                      const ValueNotes* notes = nullptr) {
        failed[id] = side;
        QString line = QStringLiteral("%1 record %2 %3; kept for the next session")
                           .arg(desc.table, idText(id), what);
        if (notes && !notes->notes().isEmpty())
            line += QStringLiteral(": ") + notes->notes().join(QStringLiteral("; "));
        qWarning().noquote() << line;
        hostLog(host, line);
    }

    void afterRecord(quint32 id) {
        if (desc.afterRecord)
            desc.afterRecord(*this, id);
    }

    // The remaining-record line of the conduits that count down.
    void announce(int total) {
        if (desc.countsDown)
            ShowRemainingRecords(host, total);
    }
    void countDown() {
        if (desc.countsDown)
            hostCountDown(host);
    }

    void exitHook(bool success) {
        if (opened && desc.onExit)
            desc.onExit(*this, success);
    }

    // The failure exit: the handheld is told the conduit ends and put back
    // into its read phase, whatever it answers.
    int failure() {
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

    bool pingThen(int (*phase)()) {
        PdaCmdPing();
        if (!SessionGoesOn())
            return false;
        phase();
        return SessionGoesOn();
    }
    bool toWrite() { return pingThen(&PdaCmdBeginWrite); }
    bool toRead() { return pingThen(&PdaCmdBeginRead); }

    enum class Read { Whole, NotRead, SessionOver };
    // A record counts as read only when the command said so with the session
    // still alive: a transfer the link or the user abandoned also gives 0.
    Read read(quint32 id, PdaRecordHeader& header, QByteArray& body) {
        const int rc = readRecord(desc, handle, id, header, body);
        if (!SessionGoesOn())
            return Read::SessionOver;
        if (rc != kPdaCmdDone) {
            recordFailed(id, PendingSide::ToPc, QStringLiteral("not read from the handheld"));
            return Read::NotRead;
        }
        return Read::Whole;
    }

    StoreResult store(Database* database, quint32 id, const PdaRecordHeader& header,
                      const QByteArray& body) {
        batch.join(database);
        // A refusal and its reasons make one log line.
        const ValueNotes notes;
        const StoreResult result = storeInSavepoint(
            database, [&] { return StoreConduitRecord(desc, database, id, header, body); });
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

    // The handheld version replaces the desktop row; the old row goes to
    // Recycle.mdb (where the conduit keeps them) only once the new one is in.
    void replaceWith(quint32 id, const PdaRecordHeader& header, const QByteArray& body) {
        bool unreadable = false;
        const std::optional<QVariantMap> old =
            desc.recycleReplacedRows ? selectRow(current(), desc.table, id, &unreadable)
                                     : std::nullopt;
        if (store(current(), id, header, body) == StoreResult::Stored && old) {
            batch.join(recycle());
            replaceRow(recycle(), desc.table, id, movedValues(desc, id, *old));
        }
    }

    // Reads and stores over the desktop row. False when the session ended.
    bool replaceOnPc(quint32 id) {
        PdaRecordHeader header;
        QByteArray body;
        const Read result = read(id, header, body);
        if (result == Read::SessionOver)
            return false;
        if (result == Read::Whole)
            replaceWith(id, header, body);
        return SessionGoesOn();
    }

    SendResult sendPrepared(quint32 id, const Prepared& prepared) {
        if (prepared.result == SendResult::Nothing) {
            // A declined row is owed to the handheld like a refused one: the
            // marks move past it, and without the pending mark the next
            // session would take it for a row the handheld deleted.
            if (prepared.declined) {
                const QString reason =
                    desc.declinedReason.isEmpty()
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

    SendResult send(quint32 id) { return sendPrepared(id, prepareSend(desc, current(), id)); }

    // The desktop version replaces the handheld's, in the write phase. The
    // handheld's copy goes only when the desktop version is packed and ready,
    // and only with `deleteFirst`. False when the session ended.
    bool resend(quint32 id, bool deleteFirst, SendResult* outcome = nullptr) {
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

    bool deleteOnPda(quint32 id) {
        if (!toWrite())
            return false;
        PdaDeleteRecord(handle, id);
        if (!SessionGoesOn())
            return false;
        return toRead();
    }

    bool flushCategories(CategoryFlush point) {
        if (desc.flushCategories.of(mode) != point)
            return true;
        FlushPdaCategoryDeletions(handle);
        return SessionGoesOn();
    }

    // The bookkeeping of a routine that got through: the records that failed
    // are written as pending first, so that marks never move past a record
    // nobody will carry. False when the session ended or the pending records
    // could not be written (then nothing is committed).
    bool commit(qint32 lastPdaValue) {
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

    // The closing commands of the success exit, each followed by a check.
    bool closing() {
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

    // The success exit of the two overriding routines: closing, then commit.
    int finishOverriding() {
        listing.clear();
        if (!SessionGoesOn() || !closing())
            return failure();
        if (desc.archiveAgainAfterPdaToPc && mode == ConduitMode::PdaToPc) {
            ArchiveConduitRecords(desc, handle, categoryMode(mode), &host);
            if (!SessionGoesOn())
                return failure();
        }
        if (!commit(desc.commitFallback))
            return SessionGoesOn() ? stoppedShort() : failure();
        exitHook(true);
        return 0;
    }

    // Memory ran full or the pending records could not be written: nothing is
    // committed and the conduit reports failure.
    int stoppedShort() {
        batch.commit();
        exitHook(false);
        return 1;
    }
};

enum class SetUp { Ready, Early, Failure };

// The desktop rows of the conduit's table into the run. False, logged, when
// the table cannot be read.
bool readDesktopRows(ConduitRun& run) {
    const ConduitDesc& desc = run.desc;
    std::optional<std::vector<HeldRow>> rows =
        selectHeldRows(run.current(), desc.table, QString(), {}, desc.twoWaySkipsLocked);
    if (!rows) {
        hostLog(run.host, QStringLiteral("%1 table cannot be read on the PC; nothing synchronised")
                              .arg(desc.table));
        return false;
    }
    run.held = std::move(*rows);
    run.pcDates.clear();
    for (const HeldRow& row : run.held)
        run.pcDates.emplace(row.id, row.date);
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
    if (desc.archivePass) {
        ArchiveConduitRecords(desc, run.handle, categoryMode(run.mode), &run.host);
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
    // Category records cross through their category passes, special records
    // (counters, currencies, the held record) through the routines made for
    // them. As records they would be overwritten by a record body, stored as
    // a row they are not, or deleted for want of a desktop row.
    std::erase_if(run.listing, [](const PdaRecordHeader& entry) {
        return entry.recordId >= kCategoryRecordBase;
    });
    if (desc.afterListing) {
        desc.afterListing(run);
        if (!SessionGoesOn())
            return SetUp::Failure;
    }
    for (const PdaRecordHeader& entry : run.listing)
        run.seen.insert(entry.recordId);
    // Read again: the archive pass and the hooks may have moved rows.
    if (!readDesktopRows(run))
        return SetUp::Early;
    return SetUp::Ready;
}

// Runs the set-up; a result to return at once, or nullopt to go on.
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

// The desktop rows the handheld does not list, at or above the conduit's id
// floor; nullopt when the table cannot be read.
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
        run.seen.insert(id);
        // A record of several rows is still one record.
        if (!listed.contains(id) && !taken.contains(id)) {
            taken.insert(id);
            ids.push_back(id);
        }
    }
    return ids;
}

} // namespace

int ConduitCategoryMode(ConduitMode mode) {
    return categoryMode(mode);
}

void SetDeclineDetail(const QString& detail) {
    declineDetail() = detail;
}

void ShowRemainingRecords(SessionHost& dialog, int count) {
    dialog.m_nRemaining = count;
    dialog.ShowRemaining(count);
}

void CountDownRemainingRecords(SessionHost& dialog) {
    hostCountDown(dialog);
}

bool IsSpecialRecordId(quint32 id) {
    return id >= kCategoryRecordBase && !isCategoryId(id);
}

ConflictRow ConflictDateRow(const QVariantMap& desktopRow, const PdaRecordHeader& header) {
    return {QStringLiteral("Modify Date"),
            FormatSyncDateTime(desktopRow.value(QStringLiteral("ModifyDate")).toDateTime()),
            FormatJetDate(header.modifyDate).remove(QLatin1Char('#'))};
}

bool InUnsyncedZone(quint32 id, quint32 lastPda, quint32 lastPc, bool includeLastPc) {
    return lastPda < id && (id < lastPc || (includeLastPc && id == lastPc));
}

bool InOtherStationRange(quint32 id, int station) {
    if (station == 2)
        return id > kStation2TopId && id < kCategoryRecordBase;
    return id >= kPcIdFloor && id <= kStation2TopId;
}

TwoWayAction ResolveNewestWins(const PdaDateTime& pcDate, const PdaDateTime& pdaDate, int tolerance,
                               bool tieToHandheld) {
    const int d = DateDiffSeconds(pcDate, pdaDate);
    if (tolerance > 0 && std::abs(d) <= tolerance)
        return TwoWayAction::Nothing;
    const bool handheldWins = tieToHandheld ? d <= 0 : d < 0;
    return handheldWins ? TwoWayAction::ReplaceOnPc : TwoWayAction::ResendToPda;
}

bool AskUserNeedsAnswer(const PdaDateTime& pcDate, const PdaDateTime& pdaDate) {
    return std::abs(DateDiffSeconds(pcDate, pdaDate)) > kDateToleranceSeconds;
}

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
        if (c.inZone)
            return TwoWayAction::SendToPda;
        if (c.pcPending)
            return TwoWayAction::ResendToPda;
        return !c.changeOutlivesDeletion ||
                       DateDiffSeconds(c.pcDate, lastDate) <= kDateToleranceSeconds
                   ? TwoWayAction::RecycleOnPc
                   : TwoWayAction::ResendToPda;
    }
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

QVariantMap ConduitHeaderColumns(quint32 id, const PdaRecordHeader& header) {
    return headerColumns(id, header);
}

StoreResult StoreConduitColumns(const ConduitDesc& desc, Database* database, quint32 id,
                                const PdaRecordHeader& header, const QVariantMap& columns) {
    QVariantMap values = headerColumns(id, header);
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        values.insert(it.key(), it.value());
    return replaceRow(database, desc.table, id, values) == 0 ? StoreResult::Stored
                                                             : StoreResult::Failed;
}

StoreResult StoreConduitRecord(const ConduitDesc& desc, Database* database, quint32 id,
                               const PdaRecordHeader& header, QByteArrayView body) {
    if (isCategoryId(id))
        return StoreConduitCategory(desc, database, id, header, body);
    // Logged here unless a caller collects them for a line of its own.
    std::optional<ValueNotes> notes;
    if (!ValueNotes::collecting())
        notes.emplace();
    const StoreResult result = desc.storeRecord ? desc.storeRecord(desc, database, id, header, body)
                                                : StoreConduitColumns(desc, database, id, header,
                                                                      desc.columnsFromBody(body));
    if (notes)
        notes->log(desc.table, id);
    if (result == StoreResult::Stored)
        ++g_nStoredOnPcCount;
    return result;
}

StoreResult StoreConduitCategory(const ConduitDesc& desc, Database* database, quint32 id,
                                 const PdaRecordHeader& header, QByteArrayView body) {
    if (!desc.storeCategories)
        return StoreResult::Skipped;
    if (desc.categoryAlwaysCurrent)
        database = g_pCurrentDb.get();
    QString name;
    if (!desc.categoryNameColumn.isEmpty()) {
        QByteArray field;
        GetRecordField(desc.categoryNameField, body, &field);
        name = TextFromPda(field);
    }
    return StoreCategoryRow(database, desc.table, desc.categoryNameColumn, id, header, name) == 0
               ? StoreResult::Stored
               : StoreResult::Failed;
}

std::optional<PackedRecord> PackConduitRow(const ConduitDesc& desc, const QVariantMap& row) {
    const std::optional<std::vector<QByteArray>> fields =
        desc.fieldsFromRows ? desc.fieldsFromRows({row}) : desc.fieldsFromRow(row);
    if (!fields)
        return std::nullopt;
    return packFields(desc, row, *fields);
}

quint32 AnnouncedBodyLength(qsizetype bodySize, int largeThreshold, quint8& flags) {
    if (largeThreshold > 0 && bodySize > largeThreshold) {
        flags |= kPdaFlagLargeBody;
        return kLargeBodyLength;
    }
    return PaddedBodyLength(bodySize);
}

SendResult SendConduitRecord(const ConduitDesc& desc, Database* database, quint32 handle,
                             quint32 id) {
    const Prepared prepared = prepareSend(desc, database, id);
    if (prepared.result == SendResult::Nothing) {
        countNothingSent(desc, database, id);
        return SendResult::Nothing;
    }
    if (prepared.result == SendResult::Failed)
        return SendResult::Failed;
    return writePacked(desc, handle, id, prepared.packed);
}

int ArchiveConduitRecords(const ConduitDesc& desc, quint32 handle, int mode, SessionHost* host) {
    int count = 0;
    std::vector<PdaRecordHeader> archived;
    // Without the listing nothing is known of the handheld's categories
    // either: an empty list would look like a handheld that has none.
    if (PdaCmdListArchived(handle, &count, &archived) != kPdaCmdDone)
        return 0;
    if (count > desc.archiveCap || static_cast<int>(archived.size()) > desc.archiveCap)
        return 1;
    if (count == 0)
        archived.clear();
    // Which entries the loop archives: records, and where the conduit says so
    // category entries; special records never.
    const auto archives = [&desc](quint32 id) {
        return id < kCategoryRecordBase || (!desc.archiveRecordsOnly && isCategoryId(id));
    };
    if (desc.archiveCountsDown && host)
        ShowRemainingRecords(*host,
                             static_cast<int>(std::count_if(
                                 archived.cbegin(), archived.cend(),
                                 [&](const PdaRecordHeader& e) { return archives(e.recordId); })));
    std::vector<PdaRecordHeader> categories;
    for (const PdaRecordHeader& entry : archived) {
        const quint32 id = entry.recordId;
        if (!archives(id)) {
            if (desc.syncCategories && isCategoryId(id))
                categories.push_back(entry);
            continue;
        }
        if (!g_bSessionAlive || g_bStopRequested)
            break;
        PdaRecordHeader header;
        QByteArray body;
        const int rc = readRecord(desc, handle, id, header, body);
        if (!g_bSessionAlive || g_bStopRequested)
            break;
        if (desc.archiveCountsDown && host)
            CountDownRemainingRecords(*host);
        if (rc != kPdaCmdDone) {
            // Still marked on the handheld: the next archive pass takes it.
            qWarning().noquote() << desc.table << "record" << idText(id) << "not archived";
            continue;
        }
        const bool sameVersion =
            desc.archiveDeletesSameVersion && RecordExists(g_pCurrentDb.get(), desc.table, id) &&
            CompareModifyDate(g_pCurrentDb.get(), desc.table, id, entry.modifyDate) == 0;
        const bool archivedBefore = desc.archiveCopies == ArchiveCopies::WhenAlreadyArchived &&
                                    RecordExists(g_pArchiveDb.get(), desc.table, id);
        // The other copies go only once the archive holds the record.
        if (StoreConduitRecord(desc, g_pArchiveDb.get(), id, header, body) == StoreResult::Failed)
            continue;
        // A category entry was just written where category rows live: its
        // row there is the new one.
        switch (isCategoryId(id) ? ArchiveCopies::RecycleOnly : desc.archiveCopies) {
        case ArchiveCopies::CurrentAndRecycle:
            DeletePcRecord(g_pRecycleDb.get(), desc.table, id);
            DeletePcRecord(g_pCurrentDb.get(), desc.table, id);
            break;
        case ArchiveCopies::RecycleOnly:
            DeletePcRecord(g_pRecycleDb.get(), desc.table, id);
            break;
        case ArchiveCopies::WhenAlreadyArchived:
            if (archivedBefore) {
                DeletePcRecord(g_pRecycleDb.get(), desc.table, id);
                DeletePcRecord(g_pCurrentDb.get(), desc.table, id);
            }
            break;
        }
        if ((entry.flags & kPdaFlagArchive) || sameVersion || desc.archiveDeletesAll) {
            PdaCmdPing();
            PdaCmdBeginWrite();
            PdaDeleteRecord(handle, id);
            PdaCmdPing();
            PdaCmdBeginRead();
        }
    }
    if (desc.syncCategories && g_bSessionAlive && !g_bStopRequested)
        SyncCategories(desc.table, desc.categoryNameColumn, handle, categories, mode);
    return 0;
}

int CopyConduitRow(const ConduitDesc& desc, Database* source, Database* target, quint32 id) {
    bool failed = false;
    const std::optional<QVariantMap> row = selectRow(source, desc.table, id, &failed);
    if (failed || !row)
        return 1;
    if (replaceRow(target, desc.table, id, movedValues(desc, id, *row)) != 0)
        return 1;
    const platform::db::ExecResult deleted = source->tryExecute(
        QStringLiteral("delete from %1 where RecordID = ?").arg(*RecordTableName(desc.table)),
        {idValue(id)});
    return deleted.ok() ? 0 : 1;
}

namespace {

// Whether the handheld-overrides routine reads this listed record: new, changed
// or still owed to the desktop.
bool pdaToPcReads(const ConduitRun& run, const PdaRecordHeader& entry) {
    const quint32 id = entry.recordId;
    return run.pendingTo(id, PendingSide::ToPc) || !run.onPc(id) || !run.sameDate(entry);
}

} // namespace

int SyncConduitPdaToPc(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc, ConduitMode::PdaToPc};
    if (const std::optional<int> early = startRoutine(run))
        return *early;
    if (desc.countsDown)
        run.announce(static_cast<int>(
            std::count_if(run.listing.cbegin(), run.listing.cend(),
                          [&run](const PdaRecordHeader& e) { return pdaToPcReads(run, e); })));
    if (desc.beforeRecords)
        desc.beforeRecords(run);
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
        if (desc.pdaToPcRecycles) {
            run.replaceWith(id, header, body);
        } else if (run.store(run.current(), id, header, body) != StoreResult::Failed &&
                   desc.pdaToPcClearsRecycleCopy) {
            // The recycled copy goes once the handheld's version is in.
            run.batch.join(run.recycle());
            DeletePcRecord(run.recycle(), desc.table, id);
        }
        if (!SessionGoesOn())
            return run.failure();
    }
    // Desktop rows the handheld does not list go; category rows stay.
    const std::optional<std::vector<quint32>> unlisted = unlistedRows(run, false);
    if (!unlisted)
        return run.failure();
    for (const quint32 id : *unlisted) {
        run.pump();
        if (!SessionGoesOn())
            return run.failure();
        if (desc.pdaToPcRecycles)
            CopyConduitRow(desc, run.current(), run.recycle(), id);
        else
            DeletePcRecord(run.current(), desc.table, id);
    }
    return run.finishOverriding();
}

namespace {

enum class PcToPdaStep { Nothing, Resend, CopyToPc, DeleteOnPda };

// What the desktop-overrides routine does with a listed record.
PcToPdaStep pcToPdaStep(const ConduitRun& run, const PdaRecordHeader& entry) {
    const quint32 id = entry.recordId;
    if (run.onPc(id))
        return run.sameDate(entry) && !run.pendingTo(id, PendingSide::ToPda) ? PcToPdaStep::Nothing
                                                                             : PcToPdaStep::Resend;
    // Restoring a reset handheld: what it still holds is kept.
    return g_nSessionDirection == 1 ? PcToPdaStep::CopyToPc : PcToPdaStep::DeleteOnPda;
}

} // namespace

int SyncConduitPcToPda(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc, ConduitMode::PcToPda};
    if (const std::optional<int> early = startRoutine(run))
        return *early;
    const std::optional<std::vector<quint32>> unlisted = unlistedRows(run, desc.sendHighestIdFirst);
    if (!unlisted)
        return run.failure();
    if (desc.countsDown) {
        const auto carried = std::count_if(
            run.listing.cbegin(), run.listing.cend(), [&run](const PdaRecordHeader& e) {
                const PcToPdaStep step = pcToPdaStep(run, e);
                return step == PcToPdaStep::Resend || step == PcToPdaStep::CopyToPc;
            });
        run.announce(static_cast<int>(carried + unlisted->size()));
    }
    if (desc.beforeRecords)
        desc.beforeRecords(run);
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
        if (!c.inZone && stored == StoreResult::Stored) {
            if (desc.restoreClearsArchiveCopies)
                DeletePcRecord(run.archive(), desc.table, id);
            if (desc.restoreClearsArchiveCopies || desc.restoreClearsRecycleCopy)
                DeletePcRecord(run.recycle(), desc.table, id);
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
        run.batch.join(run.current());
        const ValueNotes notes;
        const StoreResult merged = storeInSavepoint(run.current(), [&] {
            return run.desc.mergeRecord(run.desc, run.current(), id, header, body);
        });
        run.batch.recordDone();
        if (merged == StoreResult::Failed) {
            run.recordFailed(id, PendingSide::ToPc, QStringLiteral("not merged on the PC"), &notes);
        } else {
            notes.log(run.desc.table, id);
            if (merged == StoreResult::Stored) {
                ++g_nStoredOnPcCount;
                run.afterRecord(id);
            }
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
    if (desc.countsDown)
        run.announce(twoWayWork(run, pcIds, byId));
    if (desc.beforeRecords)
        desc.beforeRecords(run);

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
