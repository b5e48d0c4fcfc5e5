#include "ConduitPattern.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/IdRanges.h"
#include "sync/records/SqlHelpers.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/session/SessionHost.h"
#include "sync/session/SessionState.h"
#include "sync/link/SyncCounter.h"

#include <QDebug>
#include <QSet>
#include <QVariant>
#include <cstdlib>
#include <unordered_map>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

constexpr quint32 kLastCategoryId = 0x800000FE;
constexpr auto kStation2TopId = static_cast<quint32>(kStation2Top);
constexpr quint32 kPcIdFloor = 0x40000000;
constexpr qint32 kOverrideCommitFallback = 1000;

bool isCategoryId(quint32 id) {
    return id >= kCategoryRecordBase && id <= kLastCategoryId;
}

bool isOpen(const Database* database) {
    return database && database->isOpen();
}

QVariant idValue(quint32 id) {
    return static_cast<qint32>(id);
}

QVariantMap rowValues(const Recordset& rows) {
    QVariantMap values;
    for (int i = 0; i < rows.fieldCount(); ++i)
        values.insert(rows.fieldName(i), rows.value(i));
    return values;
}

QVariantMap headerColumns(quint32 id, const PdaRecordHeader& header) {
    return {
        {QStringLiteral("RecordID"), idValue(id)},
        {QStringLiteral("ModifyDate"), PdaDateTimeToDateTime(UnpackPdaDateTime(header.modifyDate))},
        {QStringLiteral("Category"), static_cast<int>(header.category)},
        {QStringLiteral("Secret"), (header.flags & kPdaFlagSecret) != 0},
        {QStringLiteral("Lock"), (header.flags & kPdaFlagLocked) != 0},
    };
}

// Replaces every row of `table` with this id by one row of `values`, all in
// one transaction: when the database refuses the new row the old one stays.
int replaceRow(Database* database, const QString& table, quint32 id, const QVariantMap& values) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return 1;
    try {
        platform::db::Transaction transaction(*database);
        database->execute(QStringLiteral("delete from %1 where RecordID = ?").arg(*name),
                          {idValue(id)});
        // Filtered on the id just deleted, so the dynaset opens empty instead of
        // reading the whole table for one new row.
        Recordset rows = database->openRecordset(
            RecordsetType::Dynaset,
            QStringLiteral("select * from %1 where RecordID = ?").arg(*name), {idValue(id)});
        rows.addNew();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            rows.setValue(it.key(), it.value());
        rows.update();
        transaction.commit();
        return 0;
    } catch (const DbError& e) {
        qWarning().noquote() << "Record" << IntToText(static_cast<qint32>(id)) << "not stored in"
                             << *name << ":" << e.message();
        return 1;
    }
}

std::optional<QVariantMap> selectRow(Database* database, const QString& table, quint32 id,
                                     bool* failed) {
    *failed = false;
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database)) {
        *failed = true;
        return std::nullopt;
    }
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select * from %1 where RecordID = ?").arg(*name), {idValue(id)});
        if (rows.isEof())
            return std::nullopt;
        return rowValues(rows);
    } catch (const DbError& e) {
        qWarning().noquote() << "Record" << IntToText(static_cast<qint32>(id))
                             << "not selected from" << *name << ":" << e.message();
        *failed = true;
        return std::nullopt;
    }
}

// Every desktop row of the table in the statement's order; empty when the
// table cannot be read, which the routines treat as having no rows.
std::vector<QVariantMap> selectRows(Database* database, const QString& table, const QString& tail) {
    std::vector<QVariantMap> result;
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return result;
    try {
        Recordset rows = database->openRecordset(
            RecordsetType::Snapshot, QStringLiteral("select * from %1 ").arg(*name) + tail);
        result.reserve(static_cast<std::size_t>(rows.recordCount()));
        for (; !rows.isEof(); rows.moveNext())
            result.push_back(rowValues(rows));
    } catch (const DbError& e) {
        qWarning().noquote() << "Rows of" << *name << "not read:" << e.message();
        result.clear();
    }
    return result;
}

quint32 rowId(const QVariantMap& row) {
    return static_cast<quint32>(row.value(QStringLiteral("RecordID")).toLongLong());
}

PdaDateTime rowDate(const QVariantMap& row) {
    return OleDateToPdaDateTime(row.value(QStringLiteral("ModifyDate")).toDateTime());
}

// One call of a mode routine: the handheld database, its listing and whether
// a record failed to cross.
struct ConduitRun {
    ConduitRun(SessionHost& d, const ConduitDesc& s) : dialog(d), desc(s) {}

    SessionHost& dialog;
    const ConduitDesc& desc;
    quint32 handle = 0;
    std::vector<PdaRecordHeader> listing;
    bool recordFailed = false;
    bool lastSendOk = false;

    Database* current() const { return g_pCurrentDb.get(); }
    Database* recycle() const { return g_pRecycleDb.get(); }

    void pump() { PumpSessionMessages(dialog); }

    // The failure exit: the handheld is told the conduit ends and put back
    // into its read phase, whatever it answers.
    int failure() {
        listing.clear();
        PdaCmdPing();
        if (desc.endCommand)
            desc.endCommand();
        PdaCmdBeginRead();
        return 1;
    }

    bool pingThen(int (*phase)()) {
        PdaCmdPing();
        if (!ConduitSessionGoesOn())
            return false;
        phase();
        return ConduitSessionGoesOn();
    }
    bool toWrite() { return pingThen(&PdaCmdBeginWrite); }
    bool toRead() { return pingThen(&PdaCmdBeginRead); }

    enum class Read { Whole, NotRead, SessionOver };
    // A record counts as read only when the command said so with the session
    // still alive: a transfer the link or the user abandoned also gives 0.
    Read read(quint32 id, PdaRecordHeader& header, QByteArray& body) {
        body.clear();
        const int rc = desc.largeRecords ? PdaCmdReadLargeRecord(handle, id, &header, &body)
                                         : PdaCmdReadRecord(handle, id, &header, &body);
        if (!ConduitSessionGoesOn())
            return Read::SessionOver;
        if (rc != kPdaCmdDone || (desc.largeRecords && body.isEmpty())) {
            recordFailed = true;
            return Read::NotRead;
        }
        return Read::Whole;
    }

    void store(Database* database, quint32 id, const PdaRecordHeader& header,
               const QByteArray& body) {
        if (StoreConduitRecord(desc, database, id, header, body) != 0)
            recordFailed = true;
    }

    // True when the record reached the handheld.
    bool send(quint32 id) {
        lastSendOk = SendConduitRecord(desc, current(), handle, id) == 0;
        if (!lastSendOk)
            recordFailed = true;
        return lastSendOk;
    }

    // The handheld's record goes, then the desktop version in its place.
    bool resend(quint32 id) {
        lastSendOk = false;
        PdaDeleteRecord(handle, id);
        if (!ConduitSessionGoesOn())
            return false;
        send(id);
        return ConduitSessionGoesOn();
    }

    bool deleteOnPda(quint32 id) {
        if (!toWrite())
            return false;
        PdaDeleteRecord(handle, id);
        if (!ConduitSessionGoesOn())
            return false;
        return toRead();
    }

    // The handheld version replaces the desktop row; the old row is kept in
    // Recycle.mdb by the conduits that keep them. False when the session ended.
    bool replaceOnPc(quint32 id) {
        PdaRecordHeader header;
        QByteArray body;
        const Read result = read(id, header, body);
        if (result == Read::SessionOver)
            return false;
        if (result == Read::NotRead)
            return true;
        if (desc.recycleReplacedRows)
            CopyConduitRow(desc, current(), recycle(), id);
        store(current(), id, header, body);
        return ConduitSessionGoesOn();
    }

    // The success exit's last stretch: with a record that did not cross the
    // routine still ends properly but reports failure, so the bookkeeping
    // stays where it was and the next session carries the record again.
    int finishOverriding() {
        listing.clear();
        if (!ConduitSessionGoesOn())
            return failure();
        PdaCmdPing();
        if (!ConduitSessionGoesOn())
            return failure();
        if (desc.endCommand) {
            desc.endCommand();
            if (!ConduitSessionGoesOn())
                return failure();
        }
        PdaCmdBeginRead();
        if (!ConduitSessionGoesOn())
            return failure();
        if (recordFailed)
            return 1;
        CommitSyncMarks(desc.table, kOverrideCommitFallback);
        return 0;
    }
};

enum class SetUp { Ready, Early, Failure };

SetUp setUp(ConduitRun& run, int cap) {
    if (!ConduitSessionGoesOn())
        return SetUp::Failure;
    if (!run.toRead())
        return SetUp::Failure;
    QByteArray info;
    if (PdaCmdOpenDatabase(run.desc.pdaDatabase, &run.handle, &info) != kPdaCmdDone)
        return SetUp::Early;
    ArchiveConduitRecords(run.desc, run.handle);
    if (!ConduitSessionGoesOn())
        return SetUp::Failure;
    int count = 0;
    if (PdaCmdListRecords(run.handle, &count, &run.listing) != kPdaCmdDone)
        return SetUp::Early;
    if (count == 0)
        run.listing.clear();
    if (count > cap || static_cast<int>(run.listing.size()) > cap)
        return SetUp::Early;
    return SetUp::Ready;
}

QSet<quint32> listingIds(const std::vector<PdaRecordHeader>& listing) {
    QSet<quint32> ids;
    ids.reserve(static_cast<qsizetype>(listing.size()));
    for (const PdaRecordHeader& entry : listing)
        ids.insert(entry.recordId);
    return ids;
}

} // namespace

bool ConduitSessionGoesOn() {
    return SessionGoesOn();
}

bool InUnsyncedZone(quint32 id, quint32 lastPda, quint32 lastPc) {
    return lastPda < id && id < lastPc;
}

bool InOtherStationRange(quint32 id, int station) {
    if (station == 2)
        return id > kStation2TopId && id < kCategoryRecordBase;
    return id >= kPcIdFloor && id <= kStation2TopId;
}

TwoWayAction ResolveNewestWins(const PdaDateTime& pcDate, const PdaDateTime& pdaDate) {
    return DateDiffSeconds(pcDate, pdaDate) < 0 ? TwoWayAction::ReplaceOnPc
                                                : TwoWayAction::ResendToPda;
}

TwoWayAction DecideTwoWay(const TwoWayCase& c, const PdaDateTime& lastDate) {
    if (c.onPda && !c.onPc) {
        if (c.inZone || DateDiffSeconds(c.pdaDate, lastDate) > 0)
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
        return DateDiffSeconds(c.pcDate, lastDate) <= kDateToleranceSeconds
                   ? TwoWayAction::RecycleOnPc
                   : TwoWayAction::ResendToPda;
    }
    if (!c.onPc)
        return TwoWayAction::Nothing;
    const bool pcChanged = DateDiffSeconds(c.pcDate, lastDate) > kDateToleranceSeconds;
    const bool pdaChanged = DateDiffSeconds(c.pdaDate, lastDate) > kDateToleranceSeconds;
    if (!pcChanged)
        return pdaChanged ? TwoWayAction::ReplaceOnPc : TwoWayAction::Nothing;
    return pdaChanged ? TwoWayAction::Conflict : TwoWayAction::ResendToPda;
}

int StoreConduitRecord(const ConduitDesc& desc, Database* database, quint32 id,
                       const PdaRecordHeader& header, QByteArrayView body) {
    if (isCategoryId(id))
        return StoreConduitCategory(desc, database, id, header, body);
    QVariantMap values = headerColumns(id, header);
    const QVariantMap own = desc.columnsFromBody(body);
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        values.insert(it.key(), it.value());
    if (replaceRow(database, desc.table, id, values) != 0)
        return 1;
    ++g_nStoredOnPcCount;
    return 0;
}

int StoreConduitCategory(const ConduitDesc& desc, Database* database, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body) {
    QVariantMap values = headerColumns(id, header);
    if (!desc.categoryNameColumn.isEmpty()) {
        QByteArray name;
        GetRecordField(1, body, &name);
        values.insert(desc.categoryNameColumn, TextFromPda(name));
    }
    return replaceRow(database, desc.table, id, values);
}

std::optional<PackedRecord> PackConduitRow(const ConduitDesc& desc, const QVariantMap& row) {
    PackedRecord packed;
    for (const QByteArray& field : desc.fieldsFromRow(row)) {
        if (!AppendRecordField(packed.body, field))
            return std::nullopt;
        packed.fieldLengths.push_back(static_cast<quint32>(field.size()));
    }
    PdaRecordHeader& header = packed.header;
    header.bodyLength = PaddedBodyLength(packed.body.size());
    header.recordId = rowId(row);
    header.modifyDate = PackPdaDateTime(rowDate(row));
    header.fieldCount = desc.fieldCount;
    header.category =
        static_cast<quint8>(row.value(QStringLiteral("Category")).toLongLong() & 0xFF);
    if (row.value(QStringLiteral("Secret")).toBool())
        header.flags |= kPdaFlagSecret;
    if (row.value(QStringLiteral("Lock")).toBool())
        header.flags |= kPdaFlagLocked;
    return packed;
}

int SendConduitRecord(const ConduitDesc& desc, Database* database, quint32 handle, quint32 id) {
    bool failed = false;
    const std::optional<QVariantMap> row = selectRow(database, desc.table, id, &failed);
    if (failed)
        return 1;
    if (!row) {
        // Deleted meanwhile: there is nothing left to send.
        ++g_nSentToPdaCount;
        return 0;
    }
    const std::optional<PackedRecord> packed = PackConduitRow(desc, *row);
    if (!packed) {
        qWarning().noquote() << "Record" << IntToText(static_cast<qint32>(id)) << "of" << desc.table
                             << "is too large for the handheld";
        return 1;
    }
    const int rc =
        desc.largeRecords
            ? PdaCmdWriteLargeRecord(handle, id, packed->fieldLengths, packed->header, packed->body)
            : PdaCmdWriteRecord(handle, id, packed->fieldLengths, packed->header, packed->body);
    if (rc != kPdaWriteDone)
        return 1;
    ++g_nSentToPdaCount;
    return 0;
}

int ArchiveConduitRecords(const ConduitDesc& desc, quint32 handle) {
    int count = 0;
    std::vector<PdaRecordHeader> archived;
    if (PdaCmdListArchived(handle, &count, &archived) != kPdaCmdDone)
        return 0;
    if (count > desc.archiveCap || static_cast<int>(archived.size()) > desc.archiveCap)
        return 1;
    if (count == 0)
        return 0;
    for (const PdaRecordHeader& entry : archived) {
        if (entry.recordId >= kCategoryRecordBase)
            continue;
        if (!g_bSessionAlive || g_bStopRequested)
            break;
        PdaRecordHeader header;
        QByteArray body;
        const int rc = desc.largeRecords
                           ? PdaCmdReadLargeRecord(handle, entry.recordId, &header, &body)
                           : PdaCmdReadRecord(handle, entry.recordId, &header, &body);
        if (!g_bSessionAlive || g_bStopRequested)
            break;
        if (rc != kPdaCmdDone || (desc.largeRecords && body.isEmpty()))
            continue;
        // The other copies go only once the archive holds the record.
        if (StoreConduitRecord(desc, g_pArchiveDb.get(), entry.recordId, header, body) != 0)
            continue;
        DeletePcRecord(g_pRecycleDb.get(), desc.table, entry.recordId);
        DeletePcRecord(g_pCurrentDb.get(), desc.table, entry.recordId);
        if (entry.flags & kPdaFlagArchive) {
            PdaCmdPing();
            PdaCmdBeginWrite();
            PdaDeleteRecord(handle, entry.recordId);
            PdaCmdPing();
            PdaCmdBeginRead();
        }
    }
    return 0;
}

int CopyConduitRow(const ConduitDesc& desc, Database* source, Database* target, quint32 id) {
    bool failed = false;
    const std::optional<QVariantMap> row = selectRow(source, desc.table, id, &failed);
    if (failed || !row)
        return 1;
    QVariantMap values = *row;
    if (isCategoryId(id)) {
        values.clear();
        for (const char* column : {"RecordID", "ModifyDate", "Category", "Secret", "Lock"})
            values.insert(QString::fromLatin1(column), row->value(QString::fromLatin1(column)));
        if (!desc.categoryNameColumn.isEmpty())
            values.insert(desc.categoryNameColumn, row->value(desc.categoryNameColumn));
    }
    if (replaceRow(target, desc.table, id, values) != 0)
        return 1;
    const platform::db::ExecResult deleted = source->tryExecute(
        QStringLiteral("delete from %1 where RecordID = ?").arg(*RecordTableName(desc.table)),
        {idValue(id)});
    return deleted.ok() ? 0 : 1;
}

int SyncConduitPdaToPc(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc};
    switch (setUp(run, desc.overrideCap)) {
    case SetUp::Early:
        return 1;
    case SetUp::Failure:
        return run.failure();
    case SetUp::Ready:
        break;
    }
    for (const PdaRecordHeader& entry : run.listing) {
        if (!ConduitSessionGoesOn())
            return run.failure();
        const quint32 id = entry.recordId;
        if (RecordExists(run.current(), desc.table, id) &&
            CompareModifyDate(run.current(), desc.table, id, entry.modifyDate) == 0)
            continue;
        PdaRecordHeader header;
        QByteArray body;
        const ConduitRun::Read result = run.read(id, header, body);
        run.pump();
        if (result == ConduitRun::Read::SessionOver)
            return run.failure();
        if (result == ConduitRun::Read::NotRead)
            continue;
        DeletePcRecord(run.recycle(), desc.table, id);
        run.pump();
        run.store(run.current(), id, header, body);
        if (!ConduitSessionGoesOn())
            return run.failure();
    }
    // Desktop rows the handheld does not list go; category rows stay.
    const QSet<quint32> listed = listingIds(run.listing);
    for (const QVariantMap& row :
         selectRows(run.current(), desc.table, QStringLiteral("where RecordID >= 0"))) {
        const quint32 id = rowId(row);
        if (listed.contains(id))
            continue;
        run.pump();
        if (!ConduitSessionGoesOn())
            return run.failure();
        DeletePcRecord(run.current(), desc.table, id);
    }
    return run.finishOverriding();
}

int SyncConduitPcToPda(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc};
    switch (setUp(run, desc.overrideCap)) {
    case SetUp::Early:
        return 1;
    case SetUp::Failure:
        return run.failure();
    case SetUp::Ready:
        break;
    }
    for (const PdaRecordHeader& entry : run.listing) {
        if (!ConduitSessionGoesOn())
            return run.failure();
        const quint32 id = entry.recordId;
        if (RecordExists(run.current(), desc.table, id)) {
            if (CompareModifyDate(run.current(), desc.table, id, entry.modifyDate) == 0)
                continue;
            if (!run.toWrite() || !run.resend(id))
                return run.failure();
            if (run.lastSendOk)
                SetLastPcMark(desc.table, id);
            if (!run.toRead())
                return run.failure();
            continue;
        }
        run.pump();
        if (g_nSessionDirection == 1) {
            // Restoring a reset handheld: what it still holds is kept.
            PdaRecordHeader header;
            QByteArray body;
            const ConduitRun::Read result = run.read(id, header, body);
            run.pump();
            if (result == ConduitRun::Read::SessionOver)
                return run.failure();
            if (result == ConduitRun::Read::Whole)
                run.store(run.current(), id, header, body);
            if (!ConduitSessionGoesOn())
                return run.failure();
        } else if (!run.deleteOnPda(id)) {
            return run.failure();
        }
    }
    const QSet<quint32> listed = listingIds(run.listing);
    std::vector<quint32> unlisted;
    for (const QVariantMap& row :
         selectRows(run.current(), desc.table,
                    QStringLiteral("where RecordID >= 0 order by RecordID DESC"))) {
        if (!listed.contains(rowId(row)))
            unlisted.push_back(rowId(row));
    }
    if (!unlisted.empty()) {
        if (!run.toWrite())
            return run.failure();
        for (const quint32 id : unlisted) {
            run.pump();
            const bool sent = run.send(id);
            if (!ConduitSessionGoesOn())
                return run.failure();
            if (sent)
                SetLastPcMark(desc.table, id);
        }
        if (!run.toRead())
            return run.failure();
    }
    return run.finishOverriding();
}

int SyncConduitTwoWay(SessionHost& dialog, const ConduitDesc& desc) {
    ConduitRun run{dialog, desc};
    qint32 lastPdaMark = 0;
    qint32 lastPcMark = 0;
    PdaDateTime lastDate;
    // Set-up with the bookkeeping read between the open and the archive pass.
    if (!ConduitSessionGoesOn() || !run.toRead())
        return run.failure();
    QByteArray info;
    if (PdaCmdOpenDatabase(desc.pdaDatabase, &run.handle, &info) != kPdaCmdDone)
        return 1;
    GetSyncMarks(desc.table, &lastPdaMark, &lastPcMark, nullptr);
    GetLastSyncDate(desc.table, lastDate);
    const quint32 lastPda = static_cast<quint32>(lastPdaMark);
    const quint32 lastPc = static_cast<quint32>(lastPcMark);
    ArchiveConduitRecords(desc, run.handle);
    if (!ConduitSessionGoesOn())
        return run.failure();
    int count = 0;
    if (PdaCmdListRecords(run.handle, &count, &run.listing) != kPdaCmdDone)
        return 1;
    if (count == 0)
        run.listing.clear();
    if (count > desc.twoWayCap || static_cast<int>(run.listing.size()) > desc.twoWayCap)
        return 1;

    // Sets B and C, read before pass A changes anything.
    std::unordered_map<quint32, const PdaRecordHeader*> byId;
    byId.reserve(run.listing.size());
    for (const PdaRecordHeader& entry : run.listing)
        byId.emplace(entry.recordId, &entry);
    std::vector<QVariantMap> onlyOnPc;
    std::vector<QVariantMap> onBoth;
    QSet<quint32> pcIds;
    for (QVariantMap& row : selectRows(run.current(), desc.table, QString())) {
        const quint32 id = rowId(row);
        pcIds.insert(id);
        if (byId.count(id))
            onBoth.push_back(std::move(row));
        else if (!(id & kCategoryRecordBase))
            onlyOnPc.push_back(std::move(row));
    }
    auto zoneOf = [&](quint32 id) { return InUnsyncedZone(id, lastPda, lastPc); };

    // Pass A: handheld records without a desktop row.
    for (const PdaRecordHeader& entry : run.listing) {
        if (!ConduitSessionGoesOn())
            return run.failure();
        const quint32 id = entry.recordId;
        if (pcIds.contains(id))
            continue;
        TwoWayCase c;
        c.onPda = true;
        c.inZone = zoneOf(id);
        c.otherStation = InOtherStationRange(id, g_nStation);
        c.pdaDate = UnpackPdaDateTime(entry.modifyDate);
        if (DecideTwoWay(c, lastDate) == TwoWayAction::DeleteOnPda) {
            if (!run.deleteOnPda(id))
                return run.failure();
            continue;
        }
        PdaRecordHeader header;
        QByteArray body;
        const ConduitRun::Read result = run.read(id, header, body);
        if (result == ConduitRun::Read::SessionOver)
            return run.failure();
        if (result == ConduitRun::Read::Whole)
            run.store(run.current(), id, header, body);
        if (!ConduitSessionGoesOn())
            return run.failure();
    }

    // Pass B: desktop rows without a handheld record.
    if (!onlyOnPc.empty()) {
        if (!run.toWrite())
            return run.failure();
        for (const QVariantMap& row : onlyOnPc) {
            const quint32 id = rowId(row);
            TwoWayCase c;
            c.onPc = true;
            c.inZone = zoneOf(id);
            c.pcDate = rowDate(row);
            switch (DecideTwoWay(c, lastDate)) {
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
                if (!run.toWrite() || !run.resend(id))
                    return run.failure();
                break;
            }
            if (!ConduitSessionGoesOn())
                return run.failure();
        }
        if (!run.toRead())
            return run.failure();
    }

    // Pass C: records on both sides.
    if (!onBoth.empty()) {
        if (!run.toWrite())
            return run.failure();
        ConflictChoice remembered = ConflictChoice::None;
        for (const QVariantMap& row : onBoth) {
            const quint32 id = rowId(row);
            const PdaRecordHeader& entry = *byId.at(id);
            TwoWayCase c;
            c.onPc = c.onPda = true;
            c.inZone = zoneOf(id);
            c.pcDate = rowDate(row);
            c.pdaDate = UnpackPdaDateTime(entry.modifyDate);
            TwoWayAction action = DecideTwoWay(c, lastDate);
            if (action == TwoWayAction::Conflict && desc.conflict == ConflictRule::NewestWins)
                action = ResolveNewestWins(c.pcDate, c.pdaDate);
            switch (action) {
            case TwoWayAction::ReplaceOnPc:
                if (!run.toRead() || !run.replaceOnPc(id))
                    return run.failure();
                if (desc.conflict == ConflictRule::NewestWins &&
                    DecideTwoWay(c, lastDate) == TwoWayAction::Conflict && !run.toRead())
                    return run.failure();
                break;
            case TwoWayAction::ResendToPda:
                if (!run.toWrite() || !run.resend(id))
                    return run.failure();
                if (DecideTwoWay(c, lastDate) == TwoWayAction::Conflict && !run.toRead())
                    return run.failure();
                break;
            case TwoWayAction::Conflict: {
                if (std::abs(DateDiffSeconds(c.pcDate, c.pdaDate)) <= kDateToleranceSeconds) {
                    if (!run.toRead())
                        return run.failure();
                    break;
                }
                ConflictChoice choice = remembered;
                PdaRecordHeader header;
                QByteArray body;
                bool haveRecord = false;
                if (choice == ConflictChoice::None || choice == ConflictChoice::PdaOverridesPc) {
                    if (!run.toRead())
                        return run.failure();
                    const ConduitRun::Read result = run.read(id, header, body);
                    if (result == ConduitRun::Read::SessionOver)
                        return run.failure();
                    haveRecord = result == ConduitRun::Read::Whole;
                    if (choice == ConflictChoice::None && haveRecord && desc.askConflict) {
                        const ConflictAnswer answer = desc.askConflict(dialog, row, header, body);
                        choice = answer.choice;
                        if (answer.applyToAll)
                            remembered = choice;
                    }
                }
                if (choice == ConflictChoice::PcOverridesPda) {
                    if (!run.toWrite() || !run.resend(id))
                        return run.failure();
                } else if (choice == ConflictChoice::PdaOverridesPc && haveRecord) {
                    if (desc.recycleReplacedRows)
                        CopyConduitRow(desc, run.current(), run.recycle(), id);
                    run.store(run.current(), id, header, body);
                }
                if (!run.toRead())
                    return run.failure();
                break;
            }
            default:
                break;
            }
            if (!ConduitSessionGoesOn())
                return run.failure();
        }
        if (!run.toRead())
            return run.failure();
    }

    // The highest handheld-made id this session has seen inside the zone.
    quint32 candidate = lastPda;
    for (const PdaRecordHeader& entry : run.listing) {
        const quint32 id = entry.recordId;
        if (candidate < id && id < lastPc && id < kPdaIdLimit)
            candidate = id;
    }
    run.listing.clear();
    if (!ConduitSessionGoesOn())
        return run.failure();
    if (!run.recordFailed)
        CommitSyncMarks(desc.table, static_cast<qint32>(candidate));
    PdaCmdPing();
    if (!ConduitSessionGoesOn())
        return run.failure();
    if (desc.endCommand) {
        desc.endCommand();
        if (!ConduitSessionGoesOn())
            return run.failure();
    }
    PdaCmdBeginRead();
    if (!ConduitSessionGoesOn())
        return run.failure();
    return run.recordFailed ? 1 : 0;
}
