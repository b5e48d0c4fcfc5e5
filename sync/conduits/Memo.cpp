/*
 * Ties memos to the shared conduit routines through one descriptor that carries the table, the
 * limits and the callbacks; the public functions at the end hand it on. Coming in, a body is split
 * into columns and its picture goes to a file found by record id; going out, the row and that file
 * are joined again into four fields. The Filename column links the two and is empty for a memo
 * without a picture. Both directions reach the files through g_strUserFolder, so it must name the
 * right user before any record moves.
 */
#include "Memo.h"

#include "sync/host/SessionState.h"
#include "sync/link/PdaText.h"
#include "sync/records/picture/HandheldPicture.h"
#include "sync/records/picture/PictureFiles.h"

namespace {

// A Filename this short names no picture.
constexpr int kMinPictureName = 4;

// The result of the read is dropped, so callers judge by the bytes alone, for instance by their
// size.
QByteArray field(QByteArrayView body, int index) {
    QByteArray bytes;
    GetRecordField(index, body, &bytes);
    return bytes;
}

QString yesNo(bool value) {
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

StoreResult storeMemo(const ConduitDesc& desc, platform::db::Database* target, quint32 id,
                      const PdaRecordHeader& header, QByteArrayView body) {
    // Special ids are turned away before the disk is touched, so they leave neither a file nor a
    // row.
    if (IsSpecialRecordId(id))
        return StoreResult::Skipped;
    QVariantMap columns = MemoColumnsFromBody(body);
    // The size of field 3 decides whether there is a picture; the flag in field 0 is not
    // consulted.
    const QByteArray picture = field(body, 3);
    QString fileName;
    if (picture.size() >= picture::kMinPictureFieldSize) {
        // The file goes first, whole: a row never names a file that is not there.
        if (!picture::WriteMemoPicture(g_strUserFolder, id, picture))
            return StoreResult::Failed;
        fileName = picture::MemoPictureFileName(id);
    }
    // Passed along in both cases, empty when no picture came, so the stored columns do not go on
    // naming one the handheld no longer sends.
    columns.insert(QStringLiteral("Filename"), fileName);
    return StoreConduitColumns(desc, target, id, header, columns);
}

// Filename only decides whether to look for a picture: 3 characters mean none, 4 are enough. The
// file itself is found by record id. If it cannot be read, the memo still goes out, with flag 0,
// rather than failing.
std::optional<std::vector<QByteArray>> memoFields(const QVariantMap& row) {
    std::optional<QByteArray> picture;
    if (row.value(QStringLiteral("Filename")).toString().size() >= kMinPictureName) {
        // RecordID is held signed, so the cast brings back the unsigned id: -1 becomes 4294967295.
        const auto id = static_cast<quint32>(row.value(QStringLiteral("RecordID")).toLongLong());
        QByteArray bytes;
        if (picture::ReadMemoPicture(g_strUserFolder, id, bytes))
            picture = bytes;
    }
    return MemoFieldsFromRow(row, picture);
}

std::vector<ConflictRow> memoConflictRows(ConduitContext&, const QVariantMap& row,
                                          const PdaRecordHeader& header, const QByteArray& body) {
    const auto id = static_cast<quint32>(row.value(QStringLiteral("RecordID")).toLongLong());
    ConflictRow content{QStringLiteral("Content"), row.value(QStringLiteral("Content")).toString(),
                        TextFromPda(field(body, 1)), 1118};
    // Only the presence of a picture is shown, so two different pictures read Yes on both sides.
    // The PC side asks for the file itself, not for the Filename column.
    ConflictRow sketch{QStringLiteral("Sketch"),
                       yesNo(picture::MemoPictureExists(g_strUserFolder, id)),
                       yesNo(field(body, 3).size() >= picture::kMinPictureFieldSize)};
    return {ConflictDateRow(row, header), content, sketch};
}

// Built once during static initialization, so initializers in other source files must not count on
// it being ready.
const ConduitDesc kMemo = [] {
    ConduitDesc desc;
    desc.table = QStringLiteral("Memo");
    desc.titleColumns = {QStringLiteral("Content")};
    desc.pdaDatabase = QByteArrayLiteral("Memo Database");
    desc.fieldCount = kMemoFieldCount;
    desc.storeRecord = &storeMemo;
    // Works out from the body alone which fields the memo would have after being stored and read
    // back. The picture goes through both conversions, so whatever they change shows here too.
    // Keep the size test equal to the one in storeMemo, or the two will disagree on which memos
    // have a picture.
    desc.asStored = [](quint32, const PdaRecordHeader&, QByteArrayView body) {
        const QByteArray picture = field(body, 3);
        return std::optional(MemoFieldsFromRow(
            MemoColumnsFromBody(body),
            picture.size() >= picture::kMinPictureFieldSize
                ? std::optional(picture::PictureToHandheld(picture::HandheldToPicture(picture)))
                : std::nullopt));
    };
    desc.fieldsFromRow = &memoFields;
    desc.categoryNameColumn = QStringLiteral("Filename");
    desc.categoryNameField = 0;
    desc.categoryAlwaysCurrent = true;
    desc.syncCategories = true;
    desc.flushCategories = {CategoryFlush::BeforeCommit, CategoryFlush::BeforeCommit,
                            CategoryFlush::BeforeCommit};
    desc.archiveCopies = ArchiveCopies::WhenAlreadyArchived;
    desc.caps = {10000, 10000, 1000};
    desc.commitFallback = 1000;
    desc.closingCommands = false;
    desc.largeWrites = true;
    desc.setLastPcMark = false;
    desc.restoreClearsArchiveCopies = true;
    desc.resendDeletesFirst = false;
    desc.recycleReplacedRows = false;
    desc.conflict = ConflictRule::AskUser;
    desc.conflictRows = &memoConflictRows;
    return desc;
}();

} // namespace

const ConduitDesc& MemoConduit() {
    return kMemo;
}

// The date is cut to its first 10 characters: "2024-01-05 10:30" is kept as "2024-01-05".
QVariantMap MemoColumnsFromBody(QByteArrayView body) {
    return {
        {QStringLiteral("Content"), TextFromPda(field(body, 1))},
        {QStringLiteral("MemoDate"), TextFromPdaCut(field(body, 2)).left(kMemoDateLength)},
    };
}

// Whether `picture` holds a value sets the flag, not its length; Filename in the row is not looked
// at here. The order and number of the fields must stay in step with kMemoFieldCount and with the
// indexes read from a body.
std::vector<QByteArray> MemoFieldsFromRow(const QVariantMap& row,
                                          const std::optional<QByteArray>& picture) {
    return {
        QByteArray(1, picture ? 1 : 0),
        TextToPda(row.value(QStringLiteral("Content")).toString()),
        TextToPda(row.value(QStringLiteral("MemoDate")).toString()),
        picture ? *picture : TextToPda(QString()),
    };
}

int StoreMemoRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                    QByteArrayView body) {
    // Only Failed becomes 1, so a special id that storeMemo skips counts as done.
    return StoreConduitRecord(kMemo, database, id, header, body) == StoreResult::Failed ? 1 : 0;
}

int StoreMemoCategory(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                      QByteArrayView body) {
    return StoreConduitCategory(kMemo, database, id, header, body) == StoreResult::Failed ? 1 : 0;
}

int SendMemoRecord(platform::db::Database* database, quint32 handle, quint32 id) {
    return SendConduitRecord(kMemo, database, handle, id) == SendResult::Failed ? 1 : 0;
}

int ArchiveMemoRecords(quint32 handle, int mode) {
    return ArchiveConduitRecords(kMemo, handle, mode);
}

int SyncMemoPdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kMemo);
}

int SyncMemoPcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kMemo);
}

int SyncMemoTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kMemo);
}
