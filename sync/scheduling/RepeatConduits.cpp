#include "RepeatConduits.h"

#include "ExceptionRecords.h"
#include "RepeatRecords.h"
#include "sync/conduits/ValueNotes.h"

namespace {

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
