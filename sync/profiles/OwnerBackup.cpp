/*
 * Moves the handheld's setup records to files in the user's folder and back again. Both directions
 * start from the same listing, which opens the setup database and yields the handle and record
 * headers that the later link calls use. A backup reads each listed record and writes header and
 * body to a file; a restore parses that file completely, then deletes the record and writes it
 * anew. The owner record takes another path: its telephone and company go to the user's row, and a
 * restore builds it from that row. The session state is checked again after link calls, since a
 * stopped session ends either run with 1.
 */
#include "OwnerBackup.h"

#include "OwnerRecord.h"
#include "OwnerSetup.h"
#include "UserDatabases.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"

#include <QDebug>
#include <algorithm>
#include <optional>

namespace {

const QString kVoxFolder = QStringLiteral("Vox");

// The user's Vox folder, made when it is missing; nullopt without a user.
std::optional<QString> VoxFolder(bool make) {
    const std::optional<QString> folder = UserFolderFile(g_strUserFolder, kVoxFolder);
    if (!folder)
        return std::nullopt;
    if (platform::files::isFolder(*folder))
        return folder;
    // Any result but Created counts as no folder, so callers have a single failure to handle.
    if (make && platform::files::makeFolder(*folder) == platform::files::MakeFolderResult::Created)
        return folder;
    return std::nullopt;
}

QString FileIn(const QString& folder, const QString& name) {
    return platform::files::resolve(folder + QLatin1Char('/') + name);
}

// Lists the setup records. False when the database would not open or list,
// holds too many records, or the session ended.
bool ListSetupRecords(quint32& handle, std::vector<PdaRecordHeader>& list) {
    if (OpenSetupDatabase(handle) != SetupOpen::Opened)
        return false;
    int count = 0;
    if (PdaCmdListRecords(handle, &count, &list) != kPdaCmdDone || !SessionGoesOn())
        return false;
    if (count > kMaxSetupRecords)
        return false;
    // A negative count becomes an empty list here; cast directly to size_t it would ask for an
    // enormous one.
    list.resize(static_cast<std::size_t>(std::max(count, 0)));
    return true;
}

// True for ids absent from the exclusion table: 1003 is restored, 1004 is not.
bool IsRestored(quint32 id) {
    return std::find(std::begin(kSetupRecordsNotRestored), std::end(kSetupRecordsNotRestored),
                     id) == std::end(kSetupRecordsNotRestored);
}

// A field that is missing or cut off gives the same empty text as a field that is present but
// empty.
QString FieldText(QByteArrayView body, int index) {
    const RecordField field = ReadRecordField(body, index);
    return field.status == FieldStatus::Found ? TextFromPdaCut(field.bytes) : QString();
}

// The saved record re-encoded for writing: its fields and header, with the
// header's body length made to fit the body as sent. nullopt, with the reason
// logged, for a file that cannot be a saved record.
struct SavedRecord {
    PdaRecordHeader header;
    // One entry per field, in the order in which the fields are appended to the body.
    std::vector<quint32> lengths;
    QByteArray body;
};

std::optional<SavedRecord> ParseSupFile(const QString& path, const QByteArray& content,
                                        quint32 recordId) {
    auto skip = [&](const char* why) {
        qWarning().noquote() << "Setup record file" << path << "skipped:" << why;
        return std::nullopt;
    };
    // This has to come before the header is parsed, because the result of fromBytes is
    // dereferenced without a test.
    if (content.size() < PdaRecordHeader::kSize)
        return skip("shorter than a record header");
    // The limit includes the header: a file of 2000 bytes passes, one of 2001 is skipped.
    if (content.size() > kMaxSupFileSize)
        return skip("longer than a setup record can be");
    SavedRecord saved;
    saved.header = *PdaRecordHeader::fromBytes(content);
    if (saved.header.fieldCount > kMaxSupFields)
        return skip("announces too many fields");
    const QByteArrayView body = QByteArrayView(content).sliced(PdaRecordHeader::kSize);
    for (int i = 0; i < saved.header.fieldCount; ++i) {
        const RecordField field = ReadRecordField(body, i);
        if (field.status != FieldStatus::Found)
            return skip("its fields run past its body");
        saved.lengths.push_back(static_cast<quint32>(field.bytes.size()));
        // The body is rebuilt from the announced fields alone, so bytes after the last of them are
        // not sent.
        AppendRecordField(saved.body, field.bytes);
    }
    // The id comes from the caller, who also derived the file name from it; the id stored inside
    // the file is ignored.
    saved.header.recordId = recordId;
    saved.header.bodyLength = PaddedBodyLength(saved.body.size());
    return saved;
}

} // namespace

QString SupFileName(quint32 recordId) {
    return QString::number(recordId) + QStringLiteral(".sup");
}

int CountSupFiles() {
    // Passing false keeps counting free of side effects: a missing folder is not created and
    // counts as no files.
    const std::optional<QString> folder = VoxFolder(false);
    if (!folder)
        return 0;
    const std::optional<QStringList> files =
        platform::files::listFiles(*folder, QStringLiteral("*.sup"));
    return files ? static_cast<int>(files->size()) : 0;
}

int BackupOwnerRecord(const QString& userName) {
    quint32 handle = 0;
    std::vector<PdaRecordHeader> list;
    if (!ListSetupRecords(handle, list))
        return 1;
    const std::optional<QString> folder = VoxFolder(true);
    if (!folder) {
        ReportFailedStep(QStringLiteral("Setup records not saved"), QString(),
                         QStringLiteral("the user's Vox folder is not there"));
        return 1;
    }
    // A failed file does not stop the loop; the remaining records are still saved and the failure
    // shows only in the result.
    bool allWritten = true;
    for (const PdaRecordHeader& entry : list) {
        if (entry.recordId == kUnsavedSetupRecord)
            continue;
        PdaRecordHeader header;
        QByteArray body;
        const int read = PdaCmdReadRecord(handle, entry.recordId, &header, &body);
        // Tested before the read's own result: a lost session ends the backup with 1, while a
        // record that cannot be read in a live session is passed over without affecting the
        // result.
        if (!SessionGoesOn())
            return 1;
        if (read != kPdaCmdDone)
            continue;
        if (entry.recordId == kOwnerRecordId) {
            // Field indexes count from 0; 3 and 4 match the places where RestoreOwnerRecord writes
            // telephone and company.
            UpdateUserColumns(userName, {QStringLiteral("Tel"), QStringLiteral("Company")},
                              {FieldText(body, 3), FieldText(body, 4)});
        }
        const QString path = FileIn(*folder, SupFileName(entry.recordId));
        if (!platform::files::writeFile(path, entry.toBytes() + body)) {
            // Why is said where the write failed (a full disk in the log).
            ReportFailedStep(QStringLiteral("Setup record file not written"), path, QString());
            allWritten = false;
        }
    }
    return allWritten ? 0 : 1;
}

int RestoreSupRecord(quint32 handle, quint32 recordId, const QString& folder) {
    const QString path = FileIn(folder, SupFileName(recordId));
    if (!platform::files::isFile(path))
        return 0;
    const std::optional<QByteArray> content = platform::files::readFile(path);
    if (!content) {
        ReportFailedStep(QStringLiteral("Setup record not restored"), path,
                         platform::files::unreadableReason(path));
        return 1;
    }
    // Checked before anything is deleted: a damaged file must not cost the
    // handheld the record it still has.
    const std::optional<SavedRecord> saved = ParseSupFile(path, *content, recordId);
    if (!saved)
        return 0;
    PdaDeleteRecord(handle, recordId);
    if (!SessionGoesOn())
        return 1;
    PdaCmdWriteRecord(handle, recordId, saved->lengths, saved->header, saved->body);
    return SessionGoesOn() ? 0 : 1;
}

int RestoreOwnerRecord(const QString& userName) {
    quint32 handle = 0;
    std::vector<PdaRecordHeader> list;
    if (!ListSetupRecords(handle, list))
        return 1;
    // With no saved files the run ends before the write phase, so the owner record is left alone
    // too.
    if (CountSupFiles() == 0)
        return 0;
    const std::optional<QString> folder = VoxFolder(false);
    if (!folder)
        return 1;
    // Must precede the loop, as RestoreSupRecord deletes and writes on the handheld.
    if (!EnterWritePhase())
        return 1;
    for (const PdaRecordHeader& entry : list) {
        // The first failure ends the restore, before the owner record is written; a missing or
        // damaged file returns 0 and the loop continues.
        if (IsRestored(entry.recordId) && RestoreSupRecord(handle, entry.recordId, *folder) != 0)
            return 1;
    }

    // These stay empty when the database is closed, the user has no row or the read throws; the
    // owner record is still written, with empty texts.
    QString first, last, tel, company;
    if (g_pProfileDb && g_pProfileDb->isOpen()) {
        try {
            if (const std::optional<UserRow> row = FindUserRow(*g_pProfileDb, userName)) {
                first = row->name1st;
                last = row->name2nd;
                tel = row->tel;
                company = row->company;
            }
        } catch (const platform::db::DbError& e) {
            ReportFailedStep(QStringLiteral("Owner of %1 not read").arg(userName), e);
        }
    }
    WritePdaRecordFields(handle, kOwnerRecordId, 0,
                         {QByteArray(1, static_cast<char>(kOwnerRecordId - 1000)), TextToPda(first),
                          TextToPda(last), TextToPda(tel), TextToPda(company)});
    return SessionGoesOn() ? 0 : 1;
}
