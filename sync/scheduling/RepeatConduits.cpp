#include "RepeatConduits.h"

#include "ExceptionRecords.h"
#include "RepeatRecords.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/conduits/RecordIdentity.h"
#include "sync/conduits/ValueNotes.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// Whether another live repeat holds the number, or an exception names it
// (also when that cannot be read, so two repeats never share a number). What
// the PC put away keeps the numbers of a memory gone: the reset moves only
// the live ones out of the handheld's way.
bool repeatNumberTaken(Database& current, qint32 number, quint32 id) {
    try {
        return !current
                    .openRecordset(RecordsetType::Snapshot,
                                   QStringLiteral("select RecordID from SchRepeat where "
                                                  "RepeatNumber = ? and RecordID <> ?"),
                                   {number, idValue(id)})
                    .isEof() ||
               !current
                    .openRecordset(RecordsetType::Snapshot,
                                   QStringLiteral("select RecordID from SchException where "
                                                  "RepeatNumber = ?"),
                                   {number})
                    .isEof();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Repeat numbers not looked up"), e);
        return true;
    }
}

// A handheld that lost its memory numbers its repeats anew, and its
// exceptions name them by those numbers. A repeat typed in again is the PC's
// repeat of its id whatever its number (ConduitDesc::renumberedFields); so
// that each side's exceptions still name it, whichever version goes over,
// the PC's repeat and the exceptions of its number take the handheld's
// number, where no other live repeat holds it.
void adoptHandheldRepeatNumbers(ConduitContext& context) {
    if (!HandheldMayReuseIds() || !isOpen(g_pCurrentDb.get()))
        return;
    Database& current = *g_pCurrentDb;
    for (const PdaRecordHeader& entry : context.listing) {
        const quint32 id = entry.recordId;
        bool unreadable = false;
        const std::optional<QVariantMap> row =
            selectRow(&current, context.desc.table, id, &unreadable);
        if (!row)
            continue;
        PdaRecordHeader header;
        QByteArray body;
        const int rc = PdaCmdReadRecord(context.handle, id, &header, &body);
        if (!SessionGoesOn())
            return;
        const std::optional<QVariantMap> columns =
            rc == kPdaCmdDone ? SchRepeatColumnsFromBody(body) : std::nullopt;
        if (!columns)
            continue;
        const auto theirs =
            static_cast<qint32>(columns->value(QStringLiteral("RepeatNumber")).toLongLong());
        const auto ours =
            static_cast<qint32>(row->value(QStringLiteral("RepeatNumber")).toLongLong());
        if (theirs == ours ||
            MatchConduitRecord(context.desc, &current, id, header, body) != RecordMatch::Same ||
            repeatNumberTaken(current, theirs, id))
            continue;
        try {
            platform::db::Transaction transaction(current);
            current.execute(
                QStringLiteral("update SchRepeat set RepeatNumber = ? where RecordID = ?"),
                {theirs, idValue(id)});
            current.execute(QStringLiteral("update SchException set RepeatNumber = ? where "
                                           "RepeatNumber = ?"),
                            {theirs, ours});
            transaction.commit();
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("Repeat number of SchRepeat record %1 not taken from "
                                            "the handheld")
                                 .arg(idText(id)),
                             e);
        }
    }
}

// What the two conduits share.
ConduitDesc repeatFamily(const char* table, const char* pdaDatabase, quint16 fieldCount) {
    ConduitDesc desc;
    desc.table = QString::fromLatin1(table);
    desc.pdaDatabase = QByteArray(pdaDatabase);
    desc.fieldCount = fieldCount;
    // No category pass: category records of these databases stay on the handheld.
    desc.storeCategories = false;
    desc.archiveCopies = ArchiveCopies::WhenAlreadyArchived;
    desc.caps = {10000, 10000, 1000};
    desc.commitFallback = 1000;
    desc.largeWrites = true;
    desc.setLastPcMark = false;
    desc.sendHighestIdFirst = false;
    // Pass B sends a record the handheld no longer holds: nothing to delete first.
    desc.resendDeletesFirst = false;
    desc.recycleReplacedRows = false;
    desc.titleColumns = {QStringLiteral("Content"), QStringLiteral("ExceptionDate")};
    return desc;
}

const ConduitDesc kSchRepeat = [] {
    ConduitDesc desc = repeatFamily("SchRepeat", "Scheduler Repeat Database", kSchRepeatFieldCount);
    desc.asStored = [](quint32, const PdaRecordHeader&,
                       QByteArrayView body) -> std::optional<std::vector<QByteArray>> {
        const std::optional<QVariantMap> columns = SchRepeatColumnsFromBody(body);
        if (!columns)
            return std::nullopt;
        return SchRepeatFieldsFromRow(*columns);
    };
    desc.storeRecord = [](const ConduitDesc& d, platform::db::Database* target, quint32 id,
                          const PdaRecordHeader& header, QByteArrayView body) {
        const std::optional<QVariantMap> columns = SchRepeatColumnsFromBody(body);
        if (!columns)
            return StoreResult::Failed;
        // The scheduler could place no day of it.
        if (columns->value(QStringLiteral("StartDate")).isNull()) {
            NoteImpossibleValue(QStringLiteral("a repeat without a start date; not stored"));
            return StoreResult::Skipped;
        }
        return StoreConduitColumns(d, target, id, header, *columns);
    };
    desc.fieldsFromRow = [](const QVariantMap& row) {
        return std::optional(SchRepeatFieldsFromRow(row));
    };
    // The repeat's number, its alarm's number and its voice attachment's id.
    desc.renumberedFields = {RenumberedBytes(0, 0), RenumberedBytes(6, 2), RenumberedBytes(7, 0)};
    desc.afterListing = &adoptHandheldRepeatNumbers;
    desc.restoreClearsArchiveCopies = true;
    desc.conflict = ConflictRule::NewestWins;
    desc.conflictTolerance = kDateToleranceSeconds;
    return desc;
}();

const ConduitDesc kSchException = [] {
    ConduitDesc desc =
        repeatFamily("SchException", "Scheduler Exception Database", kSchExceptionFieldCount);
    desc.storeRecord = &StoreSchExceptionRows;
    desc.fieldsFromRows = [](const std::vector<QVariantMap>& rows) {
        return std::optional(SchExceptionFieldsFromRows(rows));
    };
    desc.multiRowRecords = true;
    desc.changeOutlivesDeletion = false;
    desc.conflict = ConflictRule::MergeBoth;
    desc.mergeRecord = &MergeSchExceptionRows;
    desc.afterListing = [](ConduitContext& context) {
        if (context.mode == ConduitMode::TwoWay)
            RepointSchExceptionRows(context.handle, context.listing);
    };
    return desc;
}();

} // namespace

const ConduitDesc& SchRepeatConduit() {
    return kSchRepeat;
}

const ConduitDesc& SchExceptionConduit() {
    return kSchException;
}

int ArchiveSchRepeatRecords(quint32 handle, int mode) {
    return ArchiveConduitRecords(kSchRepeat, handle, mode);
}

int ArchiveSchExceptionRecords(quint32 handle, int mode) {
    return ArchiveConduitRecords(kSchException, handle, mode);
}

int SyncSchRepeatPdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kSchRepeat);
}

int SyncSchRepeatPcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kSchRepeat);
}

int SyncSchRepeatTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kSchRepeat);
}

int SyncSchExceptionPdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kSchException);
}

int SyncSchExceptionPcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kSchException);
}

int SyncSchExceptionTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kSchException);
}
