#include "Voice.h"

#include "DateBytes.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/profiles/UserDatabases.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/IdRanges.h"
#include "sync/records/SqlHelpers.h"
#include "sync/records/UserFolders.h"

#include <QDebug>
#include <QTimeZone>
#include <algorithm>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

constexpr quint32 kLastVoiceCategoryId = 0x800000FE;
constexpr int kTitleField = 3;
constexpr int kSampleField = 1;

// The open "VoxMemoDatabase" the writer reads titles from: set when a routine
// opens it and by the callers that name a handle. Everything runs on the
// session's thread.
quint32 g_voiceHandle = 0;

bool isVoiceCategoryId(quint32 id) {
    return id >= kCategoryRecordBase && id <= kLastVoiceCategoryId;
}

QByteArray field(QByteArrayView body, int index) {
    QByteArray bytes;
    GetRecordField(index, body, &bytes);
    return bytes;
}

// The title of the handheld record, read field by field: the body the record
// read delivered may hold it truncated. nullopt when the session ended or the
// handheld gave no field.
std::optional<QByteArray> readTitle(quint32 handle, quint32 id) {
    PdaCmdPing();
    if (!SessionGoesOn())
        return std::nullopt;
    PdaCmdBeginRead();
    if (!SessionGoesOn())
        return std::nullopt;
    QByteArray title;
    const int rc = PdaCmdReadField(handle, id, kTitleField, &title);
    if (!SessionGoesOn())
        return std::nullopt;
    PdaCmdPing();
    if (!SessionGoesOn())
        return std::nullopt;
    PdaCmdBeginRead();
    if (!SessionGoesOn() || rc != kPdaCmdDone)
        return std::nullopt;
    return title;
}

StoreResult storeVoice(const ConduitDesc& desc, Database* target, quint32 id,
                       const PdaRecordHeader& header, QByteArrayView body) {
    if (id == 0 || body.isEmpty() || IsSpecialRecordId(id))
        return StoreResult::Skipped;
    const std::optional<QByteArray> title = readTitle(g_voiceHandle, HandheldIdOf(id));
    if (!title)
        return StoreResult::Failed;
    // The file goes first, whole: a row never names a sample that is not there.
    if (!WriteVoiceSampleFile(id, field(body, kSampleField))) {
        qWarning().noquote() << "Sample file of voice memo" << idText(id) << "not written";
        return StoreResult::Failed;
    }
    return StoreConduitColumns(desc, target, id, header,
                               {{QStringLiteral("RecDate"), ClampVoiceDate(field(body, 0))},
                                {QStringLiteral("Filename"), MakeVoiceFileName(id)},
                                {QStringLiteral("Silent"), QString(QLatin1String(""))},
                                {QStringLiteral("Notes"), TextFromPda(*title)}});
}

// The memo's sample file, whole and sound; nullopt (with the file and why
// for the log) for one that is missing, unreadable or damaged, so a broken
// file never replaces the handheld's good copy.
std::optional<QByteArray> readSample(quint32 id) {
    const QString folder = GetVoiceFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = folder + MakeVoiceFileName(id);
    const std::optional<QByteArray> bytes =
        FileExists(path) ? platform::files::readFile(path) : std::nullopt;
    if (!bytes) {
        SetDeclineDetail(path + QStringLiteral(": ") + platform::files::unreadableReason(path));
        return std::nullopt;
    }
    const QString defect = platform::voxcodec::sampleDefect(*bytes);
    if (!defect.isEmpty()) {
        SetDeclineDetail(path + QStringLiteral(": ") + defect);
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<QByteArray>> voiceFields(const QVariantMap& row) {
    const auto id = static_cast<quint32>(row.value(QStringLiteral("RecordID")).toLongLong());
    const std::optional<QByteArray> sample = readSample(id);
    if (!sample)
        return std::nullopt;
    return VoiceFieldsFromRow(row, *sample);
}

// A row as a handheld memo is weighed against it: its sample as its file
// holds it, whether the packer would send it or not (it never sends a damaged
// one), left aside where the file cannot be read at all. A memo the session
// stored from the handheld is still that memo when its sample cannot be
// played back.
std::optional<std::vector<std::optional<QByteArray>>> voiceIdentity(const QVariantMap& row) {
    const auto id = static_cast<quint32>(row.value(QStringLiteral("RecordID")).toLongLong());
    const QString folder = GetVoiceFolder();
    const QString path = folder + MakeVoiceFileName(id);
    const std::optional<QByteArray> sample =
        !folder.isEmpty() && FileExists(path) ? platform::files::readFile(path) : std::nullopt;
    const std::vector<QByteArray> fields = VoiceFieldsFromRow(row, sample.value_or(QByteArray()));
    std::vector<std::optional<QByteArray>> known(fields.begin(), fields.end());
    if (!sample)
        known[kSampleField].reset();
    return known;
}

std::vector<ConflictRow> voiceConflictRows(ConduitContext&, const QVariantMap& row,
                                           const PdaRecordHeader& header, const QByteArray&) {
    // The handheld's title is not shown: only its date tells the versions apart.
    return {ConflictDateRow(row, header),
            {QStringLiteral("Note"), row.value(QStringLiteral("Notes")).toString(), QString()}};
}

// An upkeep statement whose failure is not worth stopping for; `what` says
// what was left undone.
void ignoreError(Database* database, const QString& what, const QString& sql,
                 const QVariantList& params = {}) {
    const platform::db::ExecResult result = database->tryExecute(sql, params);
    if (!result.ok())
        ReportFailedStep(what, *result.error);
}

// A locked desktop memo changed since the last synchronisation becomes an
// unlocked secret one, so that both ways carries it.
void unlockChangedRows(Database* database) {
    PdaDateTime lastDate;
    GetLastSyncDate(kVoiceTable, lastDate);
    std::vector<qint32> changed;
    try {
        Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select RecordID, ModifyDate from Voice where Lock <> 0"));
        for (; !rows.isEof(); rows.moveNext()) {
            if (DateDiffSeconds(OleDateToPdaDateTime(rows.value(1).toDateTime()), lastDate) > 0)
                changed.push_back(rows.value(0).toInt());
        }
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Locked voice memos not read"), e);
        return;
    }
    for (const qint32 id : changed)
        ignoreError(database,
                    QStringLiteral("Changed locked voice memo %1 not unlocked")
                        .arg(idText(static_cast<quint32>(id))),
                    QStringLiteral("update Voice set Lock = 0, Secret = 1 where RecordID = ?"),
                    {id});
}

bool voiceAfterOpen(ConduitContext& ctx) {
    g_voiceHandle = ctx.handle;
    Database* current = g_pCurrentDb.get();
    if (!isOpen(current))
        return true;
    if (ctx.mode == ConduitMode::TwoWay) {
        unlockChangedRows(current);
    } else {
        // One way, every memo goes unlocked, and the categories come again.
        ignoreError(current, QStringLiteral("Voice memos not unlocked"),
                    QStringLiteral("update Voice set Lock = 0"));
        ignoreError(current, QStringLiteral("Voice categories not deleted"),
                    QStringLiteral("delete from Voice where RecordID < 0"));
    }
    return true;
}

const ConduitDesc kVoice = [] {
    ConduitDesc desc;
    desc.table = kVoiceTable;
    desc.titleColumns = {QStringLiteral("Notes")};
    desc.pdaDatabase = QByteArrayLiteral("VoxMemoDatabase");
    desc.fieldCount = kVoiceFieldCount;
    desc.storeRecord = &storeVoice;
    desc.fieldsFromRow = &voiceFields;
    desc.identityFields = &voiceIdentity;
    desc.declinedReason =
        QStringLiteral("has no readable sample file; not sent, the handheld keeps its copy");
    desc.storeCategories = false;
    desc.archiveDeletesSameVersion = true;
    desc.countsDown = true;
    desc.caps = {10000, 10000, 12000};
    desc.largeReads = true;
    desc.largeWrites = true;
    desc.largeBodyThreshold = kLargeVoiceMemoBody;
    desc.packFlags = false;
    desc.pdaToPcRecycles = true;
    desc.twoWaySkipsLocked = true;
    desc.conflict = ConflictRule::AskUser;
    desc.conflictRows = &voiceConflictRows;
    desc.afterOpen = &voiceAfterOpen;
    return desc;
}();

} // namespace

const ConduitDesc& VoiceConduit() {
    return kVoice;
}

QString GetVoiceFolder() {
    const std::optional<QString> path = UserFolderFile(g_strUserFolder, QStringLiteral("Vox"));
    return path ? *path + QLatin1Char('/') : QString();
}

QDateTime ClampVoiceDate(QByteArrayView bytes) {
    return DateFromBytes(bytes, QDateTime(QDate::currentDate(), QTime(0, 0)));
}

QByteArray EncodeVoiceDate(const QDateTime& value) {
    return DateToBytes(value);
}

bool WriteVoiceSampleFile(quint32 id, QByteArrayView sample) {
    return WriteFileInFolder(GetVoiceFolder(), MakeVoiceFileName(id), sample.toByteArray());
}

namespace {

// The sample file the row of `id` names (empty without a row or a name);
// nullopt when the row could not be read.
std::optional<QString> sampleFileName(Database* database, quint32 id) {
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select FileName from Voice where RecordID = ?"), {signedId(id)});
        return rows.isEof() ? QString() : rows.value(0).toString();
    } catch (const DbError& e) {
        qWarning().noquote() << "Sample file of voice memo" << idText(id)
                             << "not found:" << e.message();
        return std::nullopt;
    }
}

// The name comes from a row anybody may have edited: it must stay inside the
// Vox folder.
void removeSampleFile(const QString& fileName) {
    const QString folder = GetVoiceFolder();
    if (fileName.isEmpty() || folder.isEmpty())
        return;
    if (const std::optional<QString> path = platform::files::locate(folder, fileName))
        platform::files::removeFile(*path);
}

} // namespace

int DeleteVoiceSampleFile(Database* database, quint32 id) {
    if (!isOpen(database))
        return 1;
    const std::optional<QString> fileName = sampleFileName(database, id);
    if (!fileName)
        return 1;
    removeSampleFile(*fileName);
    return 0;
}

int DeleteVoiceRow(Database* database, quint32 id) {
    if (!isOpen(database))
        return 1;
    // The row first: a failed delete keeps the file its row names.
    const std::optional<QString> fileName = sampleFileName(database, id);
    if (!fileName)
        return 1;
    const platform::db::ExecResult result = database->tryExecute(
        QStringLiteral("delete from Voice where RecordID = ?"), {signedId(id)});
    if (!result.ok()) {
        qWarning().noquote() << "Voice memo" << idText(id)
                             << "not deleted:" << result.error->message();
        return 1;
    }
    if (!isVoiceCategoryId(id))
        removeSampleFile(*fileName);
    return 0;
}

std::vector<QByteArray> VoiceFieldsFromRow(const QVariantMap& row, const QByteArray& sample) {
    QDateTime recorded = row.value(QStringLiteral("RecDate")).toDateTime();
    if (!recorded.isValid())
        recorded = row.value(QStringLiteral("ModifyDate")).toDateTime();
    return {EncodeVoiceDate(recorded), sample, QByteArray(),
            TextToPda(row.value(QStringLiteral("Notes")).toString())};
}

int StoreVoiceRecord(Database* database, quint32 handle, quint32 id, const PdaRecordHeader& header,
                     QByteArrayView body) {
    g_voiceHandle = handle;
    return StoreConduitRecord(kVoice, database, id, header, body) == StoreResult::Failed ? 1 : 0;
}

int SendVoiceRecord(Database* database, quint32 handle, quint32 id) {
    switch (SendConduitRecord(kVoice, database, handle, id)) {
    case SendResult::Sent:
        return 0;
    case SendResult::Nothing:
        // Declined: the row is there but its sample is not.
        return id != 0 && RecordExists(database, kVoiceTable, id) ? 1 : 0;
    case SendResult::Failed:
        break;
    }
    return 1;
}

int MoveVoiceRow(Database* source, Database* destination, quint32 id) {
    return CopyConduitRow(kVoice, source, destination, id);
}

int ArchiveVoiceRecords(quint32 handle) {
    g_voiceHandle = handle;
    return ArchiveConduitRecords(kVoice, handle);
}

int SyncVoicePdaToPc(SessionHost& host) {
    return SyncConduitPdaToPc(host, kVoice);
}

int SyncVoicePcToPda(SessionHost& host) {
    return SyncConduitPcToPda(host, kVoice);
}

int SyncVoiceTwoWay(SessionHost& host) {
    return SyncConduitTwoWay(host, kVoice);
}
