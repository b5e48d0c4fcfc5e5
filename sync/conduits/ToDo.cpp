#include "ToDo.h"

#include "sync/conduits/RecordIdentity.h"
#include "sync/conduits/VoiceAttachments.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaText.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/DateTextHelpers.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QTime>
#include <QtEndian>
#include <map>

namespace {

constexpr quint32 kLastCategoryId = 0x800000FE;

bool isCategoryId(quint32 id) {
    return id >= kCategoryRecordBase && id <= kLastCategoryId;
}

QByteArray field(QByteArrayView body, int index) {
    QByteArray bytes;
    GetRecordField(index, body, &bytes);
    return bytes;
}

// The first byte of a one-byte field, signed as the handheld means it; -1
// for an empty field, which no rule accepts.
int firstByte(const QByteArray& bytes) {
    return bytes.isEmpty() ? -1 : static_cast<qint8>(bytes.front());
}

QVariant dateOrNull(const std::optional<QDate>& date) {
    return date ? QVariant(QDateTime(*date, QTime(0, 0))) : QVariant();
}

QByteArray oneByte(const QVariant& value) {
    return QByteArray(1, static_cast<char>(value.toLongLong() & 0xFF));
}

// A due or alarm date as the handheld writes it; "0" for none.
QByteArray dateField(const QVariant& value) {
    const QString text = value.isNull() ? QString() : FormatDateYmd(value.toDateTime());
    return TextToPda(text.isEmpty() ? QStringLiteral("0") : text);
}

// Alarm statuses whose alarm plays a voice attachment.
bool speaks(int alarmStatus) {
    return alarmStatus == 2 || alarmStatus == 3;
}

constexpr int kVoiceField = 6;

// The recordings of the handheld's voice alarms one routine has read, by
// attachment id (nullopt: not to be had): a to-do is weighed against each
// of the PC's files, and its alarm is read once.
std::map<quint32, std::optional<QByteArray>>& handheldRecordings() {
    static std::map<quint32, std::optional<QByteArray>> read;
    return read;
}

std::optional<QByteArray> handheldRecording(quint32 id) {
    auto& read = handheldRecordings();
    const auto known = read.find(id);
    if (known != read.end())
        return known->second;
    return read.emplace(id, ReadHandheldVoiceSample(kToDoVoiceTable, id)).first->second;
}

// Whether two voice alarms, the handheld's and the PC's, play the same
// recording. The PC gives its attachments new ids when the handheld is
// reset, so the ids tell only between two sides that kept them.
bool sameVoiceAlarm(QByteArrayView handheld, QByteArrayView pc) {
    if (handheld.size() != 4 || pc.size() != 4)
        return handheld == pc;
    const auto theirs = qFromLittleEndian<quint32>(handheld.data());
    const auto ours = qFromLittleEndian<quint32>(pc.data());
    if (theirs == 0 || ours == 0)
        return theirs == ours;
    if (theirs == ours && !HandheldMayReuseIds())
        return true;
    const std::optional<QByteArray> pcRecording = ReadVoiceAttachmentFile(kToDoVoiceTable, ours);
    if (!pcRecording)
        return false;
    const std::optional<QByteArray> pdaRecording = handheldRecording(theirs);
    return pdaRecording && *pdaRecording == *pcRecording;
}

const ConduitDesc kToDo = [] {
    ConduitDesc desc;
    desc.table = QStringLiteral("ToDo");
    desc.titleColumns = {QStringLiteral("Content")};
    desc.pdaDatabase = QByteArrayLiteral("To Do List Database");
    desc.fieldCount = kToDoFieldCount;
    desc.columnsFromBody = &ToDoColumnsFromBody;
    desc.fieldsFromRow = &ToDoFieldsFromRow;
    desc.categoryNameColumn = QStringLiteral("Content");
    desc.categoryNameField = 0;
    desc.categoryAlwaysCurrent = true;
    desc.endCommand = &PdaCmdEndToDoSync;
    desc.archiveCap = 12000;
    // An archived to-do leaves the handheld whether it was flagged 0x04 or not.
    desc.archiveDeletesAll = true;
    desc.caps = {12000, 12000, 12000};
    desc.commitFallback = 1000;
    // A desktop-only row changed since the last session goes as it is: the
    // handheld has no copy to replace.
    desc.resendDeletesFirst = false;
    desc.recycleReplacedRows = true;
    // Changed on both sides: the newer side wins; the same date (at the
    // handheld's two-second precision) changes nothing.
    desc.conflict = ConflictRule::NewestWins;
    desc.conflictTolerance = 1;
    desc.renumberedFields = {{kVoiceField, &sameVoiceAlarm}};
    desc.afterOpen = [](ConduitContext&) {
        handheldRecordings().clear();
        return true;
    };
    desc.onExit = [](ConduitContext&, bool) { handheldRecordings().clear(); };
    return desc;
}();

// The pattern's routine, then the attachments, which run only when the
// to-dos got through and whose failure fails the routine.
int withVoice(int recordsResult, VoiceSyncMode voiceMode) {
    if (recordsResult != 0)
        return 1;
    return SyncVoiceAttachments(kToDoVoiceTable, static_cast<int>(voiceMode)) != 0 ? 1 : 0;
}

} // namespace

const ConduitDesc& ToDoConduit() {
    return kToDo;
}

QVariantMap ToDoColumnsFromBody(QByteArrayView body) {
    QVariantMap columns;
    columns.insert(QStringLiteral("Completed"), firstByte(field(body, 0)) == 1);
    const int status = firstByte(field(body, 1));
    const int alarmStatus = status >= 0 && status <= 3 ? status : 0;
    columns.insert(QStringLiteral("AlarmStatus"), alarmStatus);
    const int priority = firstByte(field(body, 2));
    columns.insert(QStringLiteral("Priority"), priority >= 1 && priority <= 5 ? priority : 0);
    columns.insert(QStringLiteral("Content"), TextFromPda(field(body, 3)));
    columns.insert(QStringLiteral("ToDoDate"), dateOrNull(ParseToDoDate(field(body, 4))));
    columns.insert(QStringLiteral("AlarmDate"), dateOrNull(ParseToDoDate(field(body, 5))));
    qint32 voiceId = 0;
    const QByteArray voice = field(body, kVoiceField);
    if (speaks(alarmStatus) && voice.size() >= 4)
        voiceId = qFromLittleEndian<qint32>(voice.constData());
    columns.insert(QStringLiteral("VoiceID"), voiceId);
    return columns;
}

std::optional<std::vector<QByteArray>> ToDoFieldsFromRow(const QVariantMap& row) {
    auto value = [&row](const char* column) { return row.value(QString::fromLatin1(column)); };
    const auto id = static_cast<quint32>(value("RecordID").toLongLong());
    if (isCategoryId(id))
        return std::nullopt;
    QByteArray voice(4, '\0');
    qToLittleEndian<qint32>(static_cast<qint32>(value("VoiceID").toLongLong()), voice.data());
    return std::vector<QByteArray>{
        QByteArray(1, value("Completed").toBool() ? 1 : 0),
        oneByte(value("AlarmStatus")),
        oneByte(value("Priority")),
        TextToPda(value("Content").toString()),
        dateField(value("ToDoDate")),
        dateField(value("AlarmDate")),
        voice,
    };
}

int StoreToDoRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                    QByteArrayView body) {
    return StoreConduitRecord(kToDo, database, id, header, body) == StoreResult::Stored ? 0 : 1;
}

int StoreToDoCategory(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                      QByteArrayView body) {
    return StoreConduitCategory(kToDo, database, id, header, body) == StoreResult::Stored ? 0 : 1;
}

int SendToDoRecord(platform::db::Database* database, quint32 handle, quint32 id) {
    if (isCategoryId(id)) {
        qWarning().noquote() << "ToDo category record" << static_cast<qint32>(id)
                             << "is not sent as a to-do";
        return 1;
    }
    return SendConduitRecord(kToDo, database, handle, id) == SendResult::Failed ? 1 : 0;
}

int MoveToDoRow(platform::db::Database* source, platform::db::Database* target, quint32 id) {
    return CopyConduitRow(kToDo, source, target, id);
}

int MoveToDoCategoryRow(platform::db::Database* source, platform::db::Database* target,
                        quint32 id) {
    return CopyConduitRow(kToDo, source, target, id);
}

int ArchiveToDoRecords(quint32 handle) {
    return ArchiveConduitRecords(kToDo, handle);
}

int SyncToDoPdaToPc(SessionHost& host) {
    return withVoice(SyncConduitPdaToPc(host, kToDo), VoiceSyncMode::PdaOverridesPc);
}

int SyncToDoPcToPda(SessionHost& host) {
    const int records = SyncConduitPcToPda(host, kToDo);
    return withVoice(records, g_nSessionDirection == 1 ? VoiceSyncMode::Restore
                                                       : VoiceSyncMode::PcOverridesPda);
}

int SyncToDoTwoWay(SessionHost& host) {
    return withVoice(SyncConduitTwoWay(host, kToDo), VoiceSyncMode::TwoWay);
}
