/*
 * Describes sketches to the shared conduit routines through one constant descriptor, which most of
 * the public functions pass on. On the way in, a record body is split into title and picture: the
 * picture goes to a file, the title and file name to a row. On the way out, row and file are
 * joined into two fields again. Picture files are found by record id under g_strUserFolder, so
 * that must be set before a store or a send.
 */
#include "Sketch.h"

#include "sync/host/SessionState.h"
#include "sync/link/PdaText.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/PictureFiles.h"

namespace {

QByteArray field(QByteArrayView body, int index) {
    QByteArray bytes;
    GetRecordField(index, body, &bytes);
    return bytes;
}

StoreResult storeSketch(const ConduitDesc& desc, platform::db::Database* target, quint32 id,
                        const PdaRecordHeader& header, QByteArrayView body) {
    // Leaves before any write, so such an id gets neither a picture file nor a sketch row here.
    if (IsSpecialRecordId(id))
        return StoreResult::Skipped;
    const QByteArray picture = field(body, 1);
    QString fileName;
    // A shorter field counts as no picture: the title is still stored, with an empty Filename and
    // no file written.
    if (picture.size() >= picture::kMinPictureFieldSize) {
        // The file goes first, whole: a row never names a file that is not there.
        if (!picture::WriteSketchPicture(g_strUserFolder, id, picture))
            return StoreResult::Failed;
        fileName = picture::SketchPictureFileName(id);
    }
    return StoreConduitColumns(desc, target, id, header,
                               {{QStringLiteral("Notes"), TextFromPda(field(body, 0))},
                                {QStringLiteral("Filename"), fileName}});
}

std::optional<std::vector<QByteArray>> sketchFields(const QVariantMap& row) {
    // Cutting the 64-bit value to 32 bits keeps the bit pattern of a negative RecordID:
    // -2147483648 becomes 0x80000000.
    const auto id = static_cast<quint32>(row.value(QStringLiteral("RecordID")).toLongLong());
    QByteArray picture;
    QString why;
    // The lookup goes by id; the row's Filename is not consulted. nullopt declines the row, and
    // `why` carries the reason along.
    if (!picture::ReadSketchPicture(g_strUserFolder, id, picture, &why)) {
        SetDeclineDetail(why);
        return std::nullopt;
    }
    return SketchFieldsFromRow(row, picture);
}

std::vector<ConflictRow> sketchConflictRows(ConduitContext&, const QVariantMap& row,
                                            const PdaRecordHeader& header, const QByteArray& body) {
    // The picture is not among the rows, so versions that differ only in their drawing show the
    // same note and are told apart by the date.
    return {ConflictDateRow(row, header),
            {QStringLiteral("Note"), row.value(QStringLiteral("Notes")).toString(),
             TextFromPda(field(body, 0))}};
}

const ConduitDesc kSketch = [] {
    ConduitDesc desc;
    desc.table = QStringLiteral("Sketch");
    desc.titleColumns = {QStringLiteral("Notes")};
    // The note the PC attaches to a sketch.
    desc.desktopOnlyColumns = {QStringLiteral("bNote"), QStringLiteral("NoteContent")};
    desc.pdaDatabase = QByteArrayLiteral("Sketch Database");
    desc.fieldCount = kSketchFieldCount;
    desc.storeRecord = &storeSketch;
    // Takes the body to its desktop form and back in memory, so whatever the text and picture
    // conversions alter is altered here too. No file or row is touched.
    desc.asStored = [](quint32, const PdaRecordHeader&,
                       QByteArrayView body) -> std::optional<std::vector<QByteArray>> {
        const QByteArray picture = field(body, 1);
        if (picture.size() < picture::kMinPictureFieldSize)
            return std::nullopt; // the PC sends no sketch without its picture
        return SketchFieldsFromRow({{QStringLiteral("Notes"), TextFromPda(field(body, 0))}},
                                   picture::PictureToHandheld(picture::HandheldToPicture(picture)));
    };
    desc.fieldsFromRow = &sketchFields;
    desc.declinedReason = QStringLiteral("has no readable picture file; not sent");
    desc.categoryNameColumn = QStringLiteral("Notes");
    desc.categoryNameField = 0;
    desc.categoryAlwaysCurrent = true;
    // The archived listing brings the handheld's categories at every session.
    desc.archiveRecordsOnly = false;
    desc.archiveAgainAfterPdaToPc = true;
    desc.countsDown = true;
    desc.caps = {12000, 12000, 12000};
    desc.commitFallback = 0;
    desc.closingCommands = false;
    desc.resendDeletesFirst = false;
    desc.recycleReplacedRows = false;
    desc.conflict = ConflictRule::AskUser;
    desc.conflictRows = &sketchConflictRows;
    return desc;
}();

} // namespace

const ConduitDesc& SketchConduit() {
    return kSketch;
}

// The order is the handheld's field order and must match the indexes read above: title 0, picture
// 1. Only Notes is read from the row, which is why asStored can pass a map with that single entry.
std::vector<QByteArray> SketchFieldsFromRow(const QVariantMap& row, const QByteArray& picture) {
    return {TextToPda(row.value(QStringLiteral("Notes")).toString()), picture};
}

int StoreSketchRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                      QByteArrayView body) {
    return StoreConduitRecord(kSketch, database, id, header, body) == StoreResult::Failed ? 1 : 0;
}

int StoreSketchCategory(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                        QByteArrayView body) {
    return StoreConduitCategory(kSketch, database, id, header, body) == StoreResult::Failed ? 1 : 0;
}

int SendSketchRecord(platform::db::Database* database, quint32 handle, quint32 id) {
    // Only Failed gives 1: a row declined for want of its picture also returns 0, so 0 does not
    // prove that the sketch was sent.
    return SendConduitRecord(kSketch, database, handle, id) == SendResult::Failed ? 1 : 0;
}

int ArchiveSketchRecords(quint32 handle) {
    return ArchiveConduitRecords(kSketch, handle);
}

void DeleteSketchRow(platform::db::Database* database, quint32 id) {
    // The table is named here and not taken from kSketch, so the two names must stay the same.
    DeletePcRecord(database, QStringLiteral("Sketch"), id);
}

void DeleteSketchRows(platform::db::Database* first, platform::db::Database* second, quint32 id) {
    DeleteSketchRow(first, id);
    DeleteSketchRow(second, id);
}

int SyncSketchPdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kSketch);
}

int SyncSketchPcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kSketch);
}

int SyncSketchTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kSketch);
}
