/*
 * Copies the records of two handheld databases into one file each and sends them back from those
 * files. Backup opens and lists a database in the read phase and stores the bodies as they arrive.
 * Restore lists first, then switches to the write phase, deletes the listed records and sends the
 * files, their fields encoded afresh. Macros go before trainer data and the owner record comes
 * last, so an early end leaves the later parts undone. Link commands are followed by a test of the
 * session flags, because result codes alone do not show that the session was cut.
 */
#include "JotData.h"

#include "OwnerBackup.h"
#include "OwnerRecord.h"
#include "platform/files/Files.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/records/ConduitHelpers.h"

#include <QDateTime>
#include <algorithm>
#include <set>

namespace {

// The Vox folder's file of this name, spelt as on disk.
std::optional<QString> JotFilePath(const QString& fileName) {
    const std::optional<QString> folder = JotFolder();
    if (!folder)
        return std::nullopt;
    return platform::files::resolve(*folder + QLatin1Char('/') + fileName);
}

// The handle stays in use after the listing: the restore switches to the write phase and deletes
// and uploads through it without opening the database again.
struct OpenedJotDatabase {
    quint32 handle = 0;
    std::vector<PdaRecordHeader> records;
};

// The outcomes are kept apart for the trainer database, where a failed listing ends the step with
// 0 but a failed opening or an ended session gives 1. For the macros everything except Listed
// gives 1.
enum class JotOpen { Listed, OpenFailed, ListFailed, SessionEnded };

JotOpen OpenAndList(const QByteArray& name, OpenedJotDatabase& out) {
    QByteArray info;
    const int opened = PdaCmdOpenDatabase(name, &out.handle, &info);
    // The flags are tested before the result, so a cut during the opening is reported as
    // SessionEnded and not as OpenFailed.
    if (!SessionGoesOn())
        return JotOpen::SessionEnded;
    if (opened != kPdaCmdDone)
        return JotOpen::OpenFailed;
    int count = 0;
    out.records.clear();
    const int listed = PdaCmdListRecords(out.handle, &count, &out.records);
    if (!SessionGoesOn())
        return JotOpen::SessionEnded;
    if (listed != kPdaCmdDone)
        return JotOpen::ListFailed;
    // The reported count decides the length of the list; entries beyond it are dropped.
    out.records.resize(static_cast<std::size_t>(count));
    return JotOpen::Listed;
}

// Reads every listed record and keeps its body as the kind's file. A record
// that could not be read whole leaves its old file alone. False when the
// session ended.
bool BackupRecords(const OpenedJotDatabase& db, JotKind kind) {
    for (const PdaRecordHeader& listed : db.records) {
        // The header is only a place for the read to fill. Its dates are not kept, which is why an
        // upload has to make up new ones.
        PdaRecordHeader header = listed;
        QByteArray body;
        const int read = PdaCmdReadRecord(db.handle, listed.recordId, &header, &body);
        // An abandoned transfer also reads as done; only the flags tell it
        // from a whole record.
        if (!SessionGoesOn())
            return false;
        if (read == kPdaCmdDone)
            WriteJotFile(kind, listed.recordId, body);
    }
    return true;
}

bool DeleteListedRecords(const OpenedJotDatabase& db) {
    for (const PdaRecordHeader& listed : db.records) {
        // The result is not looked at: a record that would not go does not stop the others, only
        // the end of the session does.
        PdaDeleteRecord(db.handle, listed.recordId);
        if (!SessionGoesOn())
            return false;
    }
    return true;
}

} // namespace

bool EnterPhase(int (*phase)()) {
    PdaCmdPing();
    if (!SessionGoesOn())
        return false;
    // The phase command's own result is dropped; the flags decide whether the switch counts.
    phase();
    return SessionGoesOn();
}

QString JotFileName(JotKind kind, quint32 recordId) {
    // Ids from 0x80000000 up come out negative: 0xFFFFFFFE is named "-2.mac", and JotFileRecordId
    // turns that back into the same id.
    return QString::number(static_cast<qint32>(recordId)) +
           (kind == JotKind::Macro ? QStringLiteral(".mac") : QStringLiteral(".tra"));
}

QString JotFilePattern(JotKind kind) {
    return kind == JotKind::Macro ? QStringLiteral("*.mac") : QStringLiteral("*.tra");
}

int JotFieldCount(JotKind kind) {
    return kind == JotKind::Macro ? 2 : 3;
}

std::optional<QString> JotFolder() {
    if (g_strUserFolder.isEmpty())
        return std::nullopt;
    return platform::files::locate(g_strUserFolder, QStringLiteral("Vox"));
}

QStringList ListJotFiles(JotKind kind) {
    const std::optional<QString> folder = JotFolder();
    if (!folder)
        return {};
    return platform::files::listFiles(*folder, JotFilePattern(kind)).value_or(QStringList());
}

bool WriteJotFile(JotKind kind, quint32 recordId, QByteArrayView body) {
    const std::optional<QString> path = JotFilePath(JotFileName(kind, recordId));
    return path && platform::files::writeFile(*path, body.toByteArray());
}

quint32 JotFileRecordId(const QString& fileName) {
    // Four characters are the length of ".mac" or ".tra"; the lower bound of 0 covers names
    // shorter than that.
    const QString stem = fileName.left(std::max<qsizetype>(0, fileName.size() - 4));
    qsizetype i = 0;
    while (i < stem.size() && stem[i].isSpace())
        ++i;
    bool negative = false;
    if (i < stem.size() && (stem[i] == QLatin1Char('-') || stem[i] == QLatin1Char('+'))) {
        negative = stem[i] == QLatin1Char('-');
        ++i;
    }
    // Wraps as the handheld's 32-bit ids do; a name of endless digits cannot overflow.
    quint32 value = 0;
    for (; i < stem.size() && stem[i] >= QLatin1Char('0') && stem[i] <= QLatin1Char('9'); ++i)
        value = value * 10 + static_cast<quint32>(stem[i].unicode() - '0');
    // Negation is done unsigned, so "-2" gives 0u - 2 = 0xFFFFFFFE, the id the name was made from.
    return negative ? 0u - value : value;
}

// One missing or broken field discards the whole file. Bytes behind the last expected field are
// not carried over, since the body is built from the fields alone.
std::optional<JotRecordBody> RebuildJotBody(JotKind kind, QByteArrayView fileBytes) {
    JotRecordBody rebuilt;
    for (int index = 0; index < JotFieldCount(kind); ++index) {
        const RecordField field = ReadRecordField(fileBytes, index);
        if (field.status != FieldStatus::Found || !AppendRecordField(rebuilt.body, field.bytes))
            return std::nullopt;
        rebuilt.fieldLengths.push_back(static_cast<quint32>(field.bytes.size()));
    }
    return rebuilt;
}

// --- members of the session dialog ---------------------------------------------

int CountJotMacroFiles() {
    // A missing or unreadable folder also counts as 0, which makes the restore stop before it
    // deletes anything on the handheld.
    return static_cast<int>(ListJotFiles(JotKind::Macro).size());
}

// An empty list deletes every macro file, so this must be called only with a listing that
// succeeded. Names are compared as text: "007.mac" goes even when record 7 exists, because its
// file would be "7.mac".
void DeleteStaleJotMacroFiles(const std::vector<PdaRecordHeader>& records) {
    std::set<QString> kept;
    for (const PdaRecordHeader& record : records)
        kept.insert(QString::number(static_cast<qint32>(record.recordId)));
    for (const QString& name : ListJotFiles(JotKind::Macro)) {
        if (kept.count(name.left(name.size() - 4)) == 0) {
            if (const std::optional<QString> path = JotFilePath(name))
                platform::files::removeFile(*path);
        }
    }
}

// Needs the write phase, with the old records already deleted. Without files it returns early and
// leaves the handheld's next id as it was.
void UploadJotFiles(quint32 handle, JotKind kind) {
    const QStringList names = ListJotFiles(kind);
    if (names.isEmpty())
        return;
    // Starting at 1000 makes the next id at least 1001: with files 12 and 40 it is 1001, with 12
    // and 1500 it is 1501.
    quint32 highest = kJotLowestNextId - 1;
    for (const QString& name : names) {
        const quint32 id = JotFileRecordId(name);
        // Counted before the file is read, so the next id also lies above that of a file skipped
        // below.
        highest = std::max(highest, id);
        // The file listed is the one sent, also when its name is not the
        // plain decimal of its id ("abc.mac" goes as record 0).
        const std::optional<QString> path = JotFilePath(name);
        const std::optional<QByteArray> bytes =
            path ? platform::files::readFile(*path) : std::nullopt;
        const std::optional<JotRecordBody> rebuilt =
            bytes ? RebuildJotBody(kind, *bytes) : std::nullopt;
        if (!rebuilt)
            continue;
        PdaRecordHeader header;
        header.recordId = id;
        header.modifyDate = PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime()));
        header.fieldCount = static_cast<quint16>(JotFieldCount(kind));
        // The length is computed from the rebuilt body, not from the file, whose size may differ.
        header.bodyLength = PaddedBodyLength(rebuilt->body.size());
        PdaCmdWriteRecord(handle, id, rebuilt->fieldLengths, header, rebuilt->body);
        if (!SessionGoesOn())
            return;
    }
    PdaCmdSetNextRecordId(handle, highest + 1);
}

int BackupJotDatabases(SessionHost& host) {
    if (!EnterPhase(PdaCmdBeginRead))
        return 1;
    OpenedJotDatabase macros;
    if (OpenAndList(kJotMacroDatabase, macros) != JotOpen::Listed)
        return 1;
    if (!BackupRecords(macros, JotKind::Macro))
        return 1;
    // Reached only after the pass over all macro records ran to its end, so a cut session deletes
    // no files.
    DeleteStaleJotMacroFiles(macros.records);

    if (!EnterPhase(PdaCmdBeginRead))
        return 1;
    OpenedJotDatabase trainer;
    switch (OpenAndList(kJotTrainerDatabase, trainer)) {
    case JotOpen::Listed:
        break;
    case JotOpen::ListFailed:
        // The step counts as done, without the owner backup.
        return 0;
    case JotOpen::OpenFailed:
    case JotOpen::SessionEnded:
        return 1;
    }
    // Trainer files of vanished records stay: a restore gives them back.
    if (!BackupRecords(trainer, JotKind::Trainer))
        return 1;
    BackupOwnerRecord(host.m_strUserName);
    return SessionGoesOn() ? 0 : 1;
}

// Returns 0 when done or when there is nothing to restore, 1 when a step failed or the session
// ended. A full run leaves the link in the write phase, the early returns of 0 in the read phase.
int RestoreJotDatabases(SessionHost& host) {
    if (!EnterPhase(PdaCmdBeginRead))
        return 1;
    OpenedJotDatabase macros;
    if (OpenAndList(kJotMacroDatabase, macros) != JotOpen::Listed)
        return 1;
    // Without macro files there is no backup to speak of: the handheld keeps
    // what it has, trainer data and owner record included.
    if (CountJotMacroFiles() == 0)
        return 0;

    // The listing was taken in the read phase; deleting those records first leaves the files as
    // the source of what the handheld holds afterwards.
    if (!EnterPhase(PdaCmdBeginWrite) || !DeleteListedRecords(macros))
        return 1;
    UploadJotFiles(macros.handle, JotKind::Macro);
    if (!SessionGoesOn())
        return 1;

    if (!EnterPhase(PdaCmdBeginRead))
        return 1;
    OpenedJotDatabase trainer;
    switch (OpenAndList(kJotTrainerDatabase, trainer)) {
    case JotOpen::Listed:
        break;
    case JotOpen::ListFailed:
        // The macros are already replaced at this point; trainer data, owner record and clock
        // record are left out.
        return 0;
    case JotOpen::OpenFailed:
    case JotOpen::SessionEnded:
        return 1;
    }
    if (!EnterPhase(PdaCmdBeginWrite) || !DeleteListedRecords(trainer))
        return 1;
    UploadJotFiles(trainer.handle, JotKind::Trainer);
    if (!SessionGoesOn() || !EnterPhase(PdaCmdBeginRead))
        return 1;

    RestoreOwnerRecord(host.m_strUserName);
    if (!SessionGoesOn())
        return 1;
    SyncClockRecord();
    if (!SessionGoesOn() || !EnterPhase(PdaCmdBeginWrite))
        return 1;
    return 0;
}
