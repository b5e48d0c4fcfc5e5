/*
 * Installs queued database files on the handheld, taking each one from raw bytes to records on the
 * device and back to an updated file. ParseKvbFile checks the whole structure before anything is
 * sent, and Body and the later steps rely on the offsets it accepted. The link alternates between
 * phases: write to create, read to open, write for the records, read to list them.
 * StoreInstalledValues then puts the handheld's answers into the file's bytes, which are saved as
 * .kvo. A file that is damaged or refused becomes .kvx, while one interrupted by the end of the
 * session keeps its name.
 */
#include "DbInstall.h"

#include "AppInstall.h"
#include "JotData.h"
#include "OwnerRecord.h"
#include "platform/files/Files.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaInstallCommands.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/records/InstallQueue.h"

#include <QtEndian>

namespace {

// Does no bounds check: the caller makes sure that offset plus the size of T lies inside the view.
// The offset need not be aligned.
template <typename T> T ReadAt(QByteArrayView bytes, qsizetype offset) {
    return qFromLittleEndian<T>(bytes.data() + offset);
}

// Overwrites bytes in place and never grows the array, so the target range must already exist.
template <typename T> void WriteAt(QByteArray& bytes, qsizetype offset, T value) {
    qToLittleEndian<T>(value, bytes.data() + offset);
}

// The text of a zero-terminated field; nullopt when no zero byte ends it
// inside the field.
std::optional<QByteArray> TerminatedText(QByteArrayView field) {
    // A field that starts with a zero byte gives an empty text, not nullopt; ParseKvbFile needs
    // the difference to tell a missing name from damage.
    const qsizetype end = field.indexOf('\0');
    if (end < 0)
        return std::nullopt;
    return field.first(end).toByteArray();
}

KvbEntry ReadEntry(QByteArrayView bytes, qsizetype at) {
    KvbEntry entry;
    entry.offset = ReadAt<quint32>(bytes, at);
    entry.header.recordId = ReadAt<quint32>(bytes, at + 4);
    entry.header.modifyDate = ReadAt<quint32>(bytes, at + 8);
    entry.header.fieldCount = ReadAt<quint16>(bytes, at + 12);
    entry.header.category = ReadAt<quint8>(bytes, at + 14);
    entry.header.flags = ReadAt<quint8>(bytes, at + 15);
    return entry;
}

// Must mirror the offsets in ReadEntry. The header's bodyLength has no place in the entry, so it
// is not stored.
void WriteEntry(QByteArray& bytes, qsizetype at, const KvbEntry& entry) {
    WriteAt<quint32>(bytes, at, entry.offset);
    WriteAt<quint32>(bytes, at + 4, entry.header.recordId);
    WriteAt<quint32>(bytes, at + 8, entry.header.modifyDate);
    WriteAt<quint16>(bytes, at + 12, entry.header.fieldCount);
    WriteAt<quint8>(bytes, at + 14, entry.header.category);
    WriteAt<quint8>(bytes, at + 15, entry.header.flags);
}

QString CreateFailureText(int result) {
    switch (result) {
    case kPdaCreateNoSpace:
        return QStringLiteral(" fail - Not enough space in PDA");
    case kPdaCreateAlreadyThere:
        return QStringLiteral(" fail - Database already in PDA");
    default:
        return QStringLiteral(" fail");
    }
}

// The file is given up: it keeps its bytes under the .kvx name.
void SetAsideFailed(const QString& path) {
    platform::files::moveFile(path, FailedDatabaseName(path), true);
}

} // namespace

// A body has no stored length: it runs to the next entry's offset, or to the end of the file for
// the last one. Offsets 200 and 230 in a 250-byte file give bodies of 30 and 20 bytes. The view
// points into `bytes` and is valid only while that array is unchanged.
QByteArrayView KvbFile::Body(std::size_t i) const {
    const qsizetype from = index[i].offset;
    const qsizetype to = i + 1 < index.size() ? qsizetype(index[i + 1].offset) : bytes.size();
    return QByteArrayView(bytes).sliced(from, to - from);
}

// Walks the body field by field, a length prefix followed by that many bytes. Bytes left over
// after the last field are accepted, and a count of 0 gives an empty list.
std::optional<std::vector<quint32>> KvbFieldLengths(QByteArrayView body, int fieldCount) {
    std::vector<quint32> lengths;
    qsizetype at = 0;
    for (int field = 0; field < fieldCount; ++field) {
        const std::optional<FieldLength> prefix = DecodeFieldLength(body.sliced(at));
        // Subtracting from the body size keeps `at` within the body for the next slice. In a
        // 10-byte body, a 1-byte prefix saying 4 moves `at` to 5; a second one saying 5 fails,
        // because only 10 - 5 - 1 = 4 bytes remain.
        if (!prefix || qsizetype(prefix->length) > body.size() - at - prefix->prefixSize)
            return std::nullopt;
        lengths.push_back(prefix->length);
        at += prefix->prefixSize + prefix->length;
    }
    return lengths;
}

std::optional<KvbFile> ParseKvbFile(QByteArrayView bytes, KvbProblem* problem) {
    KvbProblem dummy;
    KvbProblem& why = problem ? *problem : dummy;
    // Set first so that every early return reports damage unless the empty-name case replaces it;
    // only the end of the function sets None.
    why = KvbProblem::Damaged;
    if (bytes.size() < kKvbHeaderSize)
        return std::nullopt;
    KvbFile file;
    const std::optional<QByteArray> name = TerminatedText(bytes.first(kKvbNameSize));
    if (name && name->isEmpty())
        why = KvbProblem::NoName;
    const std::optional<QByteArray> text =
        TerminatedText(bytes.sliced(kKvbTextOffset, kKvbNameSize));
    if (!name || name->isEmpty() || !text)
        return std::nullopt;
    file.name = *name;
    file.text = *text;
    file.info = ReadAt<qint32>(bytes, kKvbInfoOffset);

    const qint32 count = ReadAt<qint32>(bytes, kKvbCountOffset);
    // Computed in 64 bits so that a huge count cannot wrap round and pass the size check below.
    const qint64 bodiesStart = kKvbHeaderSize + qint64(count) * kKvbIndexEntrySize;
    if (count < 0 || count > kPdaMaxListCount || bodiesStart > bytes.size())
        return std::nullopt;
    qint64 previous = bodiesStart;
    for (qint32 i = 0; i < count; ++i) {
        KvbEntry entry = ReadEntry(bytes, kKvbHeaderSize + qsizetype(i) * kKvbIndexEntrySize);
        // Offsets may repeat, which makes an empty body, but may not go backwards, reach into the
        // index or pass the end of the file. Body would otherwise slice a negative or outlying
        // range.
        if (entry.offset < previous || entry.offset > bytes.size())
            return std::nullopt;
        previous = entry.offset;
        file.index.push_back(entry);
    }
    // The copy must be in place before the loop below, since Body reads from the file's own bytes.
    file.bytes = bytes.toByteArray();
    for (std::size_t i = 0; i < file.index.size(); ++i) {
        if (!KvbFieldLengths(file.Body(i), file.index[i].header.fieldCount))
            return std::nullopt;
    }
    why = KvbProblem::None;
    return file;
}

// Changes the index and `bytes` only; the parsed name, text and info stay as they were. A short
// information block leaves the header values alone.
void StoreInstalledValues(KvbFile& file, QByteArrayView info,
                          const std::vector<PdaRecordHeader>& listed) {
    if (info.size() >= kPdaInfoBlockSize) {
        WriteAt<quint16>(file.bytes, kKvbInfoOffset, ReadAt<quint16>(info, 8));
        WriteAt<quint32>(file.bytes, 72, ReadAt<quint32>(info, 16));
        WriteAt<quint32>(file.bytes, 76, ReadAt<quint32>(info, 20));
        WriteAt<quint32>(file.bytes, 80, ReadAt<quint32>(info, 4));
        WriteAt<quint16>(file.bytes, 84, ReadAt<quint16>(info, 10));
    }
    // Entries and listed records are paired by position, not by id. With 5 entries and 3 listed
    // records, the last 2 entries keep their old values.
    for (std::size_t i = 0; i < file.index.size() && i < listed.size(); ++i) {
        KvbEntry& entry = file.index[i];
        const quint32 offset = entry.offset;
        entry.header = listed[i];
        entry.header.bodyLength = 0;
        entry.offset = offset;
        WriteEntry(file.bytes, kKvbHeaderSize + qsizetype(i) * kKvbIndexEntrySize, entry);
    }
}

// Replaces exactly the last four characters, so the path must end in a dot and a three-letter
// extension.
QString InstalledDatabaseName(const QString& path) {
    return path.left(path.size() - 4) + QStringLiteral(".kvo");
}

QString FailedDatabaseName(const QString& path) {
    return path.left(path.size() - 4) + QStringLiteral(".kvx");
}

// --- the session step ---------------------------------------------------------------

int InstallDatabases(SessionHost& host) {
    host.SetStatus(QStringLiteral("Install Databases..."));
    if (!EnterPhase(PdaCmdBeginWrite))
        return 1;
    const std::optional<QString> acc = AccFolder();
    if (!acc)
        return 0;
    // The list is taken once, so renaming files during the loop does not disturb it.
    const QStringList files = QueuedDatabases(*acc);
    for (const QString& name : files) {
        // A file that failed is logged and set aside; the files after it
        // still go, unless the handheld is gone.
        InstallDatabaseFile(host, *acc + QLatin1Char('/') + name);
        if (!SessionGoesOn())
            return 1;
    }
    return 0;
}

// Returns 0 for an installed file and also for one that cannot be read, which stays where it is. A
// refused creation returns the handheld's code, other failures 1.
int InstallDatabaseFile(SessionHost& host, const QString& path) {
    const std::optional<QByteArray> bytes = platform::files::readFile(path);
    if (!bytes) {
        host.AppendLog(QStringLiteral("Cannot open database file [") + path + QLatin1Char(']'));
        return 0;
    }
    KvbProblem problem = KvbProblem::None;
    std::optional<KvbFile> file = ParseKvbFile(*bytes, &problem);
    // A file that failed to parse has no checked name, so the log shows what stands in the name
    // field, cut to the file's size if it is shorter.
    const QString name = file ? TextFromPda(file->name)
                              : TextFromPdaCut(QByteArrayView(*bytes).first(
                                    std::min<qsizetype>(bytes->size(), kKvbNameSize)));
    // Nothing goes to the handheld from a file that does not hold together.
    if (!file) {
        host.AppendLog(QStringLiteral("Create database ") + name +
                       (problem == KvbProblem::NoName
                            ? QStringLiteral(" fail - No database name")
                            : QStringLiteral(" fail - Damaged database file")));
        SetAsideFailed(path);
        return 1;
    }

    host.SetStatus(QStringLiteral("Adding ") + name + QStringLiteral(" database ..."));
    // Needed for each file, because a completed install leaves the handheld in its read phase.
    if (!EnterPhase(PdaCmdBeginWrite))
        return 1;

    const int created = PdaCmdCreateDatabase(file->name, file->info, file->text);
    if (!SessionGoesOn()) {
        // The handheld stopped answering: the file is not at fault and waits
        // for the next session.
        return created == kPdaCreateDone ? 1 : created;
    }
    if (created != kPdaCreateDone) {
        host.AppendLog(QStringLiteral("Create database ") + name + CreateFailureText(created));
        SetAsideFailed(path);
        return created;
    }
    host.AppendLog(QStringLiteral("Create database ") + name + QStringLiteral(" succeeded"));

    if (!EnterPhase(PdaCmdBeginRead))
        return 1;
    // Two handles are in play: this one serves the listing at the end, the one inside the
    // information block takes the records.
    quint32 listHandle = 0;
    QByteArray info;
    const int opened = PdaCmdOpenDatabase(file->name, &listHandle, &info);
    if (!SessionGoesOn())
        return 1;
    // The records go to the handle the information block names; without it
    // there is nothing to write them to.
    if (opened != kPdaCmdDone || info.size() < kPdaInfoBlockSize) {
        host.AppendLog(QStringLiteral("Install database ") + name +
                       QStringLiteral(" fail - Error updating DB info"));
        SetAsideFailed(path);
        return 1;
    }
    if (!EnterPhase(PdaCmdBeginWrite))
        return 1;
    const quint32 handle = ReadAt<quint32>(info, 4);

    for (std::size_t i = 0; i < file->index.size(); ++i) {
        const QByteArrayView body = file->Body(i);
        PdaRecordHeader header = file->index[i].header;
        // The header announces the padded length, while the body is passed at its own size.
        header.bodyLength = PaddedBodyLength(body.size());
        int result = 0;
        // A record with id 0 is added as new; any other is written under the id it carries, which
        // also needs its field lengths. ParseKvbFile has already walked this body with the same
        // field count, so the empty fallback is not reached.
        if (header.recordId == 0) {
            result = PdaCmdAddDatabaseRecords(handle, &header, body);
        } else {
            const std::vector<quint32> lengths =
                KvbFieldLengths(body, header.fieldCount).value_or(std::vector<quint32>());
            result = PdaCmdWriteRecord(handle, header.recordId, lengths, header, body);
        }
        // Tested before the result, so that a lost link does not cause the file to be set aside.
        if (!SessionGoesOn())
            return 1;
        if (result != 0) {
            host.AppendLog(QStringLiteral("Error adding record"));
            SetAsideFailed(path);
            return 1;
        }
    }

    if (!EnterPhase(PdaCmdBeginRead))
        return 1;
    int count = 0;
    std::vector<PdaRecordHeader> listed;
    const int listing = PdaCmdListRecords(listHandle, &count, &listed);
    if (!SessionGoesOn())
        return 1;
    // The records are already on the handheld, so a failed listing does not fail the install; the
    // index entries just keep the file's values.
    if (listing != kPdaCmdDone)
        listed.clear();
    // Only ever shortens the list: a count of 3 with 5 headers leaves 3.
    listed.resize(std::min<std::size_t>(listed.size(), static_cast<std::size_t>(count)));
    StoreInstalledValues(*file, info, listed);

    const QString installed = InstalledDatabaseName(path);
    // The answers go into the .kvo file whole, or the file moves on as it
    // was: either way it is not installed a second time.
    if (platform::files::writeFile(installed, file->bytes))
        platform::files::removeFile(path);
    else
        platform::files::moveFile(path, installed, true);

    host.AppendLog(QStringLiteral("Install database ") + name + QStringLiteral(" OK "));
    host.SetStatus(QStringLiteral("Adding database ") + name + QStringLiteral(" complete"));
    return 0;
}
