#include "sync/conduits/VoiceAttachments.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/conduits/SchedulerLink.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/profiles/UserDatabases.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/SqlHelpers.h"
#include "sync/records/UserFolders.h"

#include <QDebug>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <unordered_map>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

constexpr quint32 kLastCategoryId = 0x800000FE;

bool isSchVoice(const QString& table) {
    return table.compare(kSchVoiceTable, Qt::CaseInsensitive) == 0;
}

// The handheld database and the owner table of an attachment table.
QByteArray pdaDatabaseOf(const QString& table) {
    return isSchVoice(table) ? QByteArrayLiteral("Scheduler Voice Database")
                             : QByteArrayLiteral("To Do Sound Database");
}
QString ownerTableOf(const QString& table) {
    return isSchVoice(table) ? QStringLiteral("Scheduler") : QStringLiteral("ToDo");
}

// The rows of one select on the current database, read at once; a query
// that cannot run gives nothing (its pass is left out).
struct VoiceRow {
    quint32 id = 0;
    QDateTime modifyDate;
};
std::optional<std::vector<VoiceRow>> voiceRows(const QString& table, const QString& where,
                                               const QVariantList& params) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(g_pCurrentDb.get()))
        return std::nullopt;
    try {
        Recordset rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select RecordID, ModifyDate from %1 %2").arg(*name, where), params);
        std::vector<VoiceRow> out;
        for (; !rows.isEof(); rows.moveNext())
            out.push_back(
                {static_cast<quint32>(rows.value(0).toLongLong()), rows.value(1).toDateTime()});
        return out;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Rows of %1 not read").arg(*name), e);
        return std::nullopt;
    }
}

// How many rows of the appointment tables name attachment `id`, counting in
// Scheduler the rows `schedulerFilter` keeps; a table that is not there names
// none. nullopt when they cannot be counted.
std::optional<quint32> countReferences(Database* database, quint32 id,
                                       const QString& schedulerFilter) {
    if (!isOpen(database))
        return std::nullopt;
    quint32 count = 0;
    const QString owners[] = {QStringLiteral("select count(*) from Scheduler where VoiceID = ?") +
                                  schedulerFilter,
                              QStringLiteral("select count(*) from SchRepeat where VoiceID = ?")};
    for (const QString& sql : owners) {
        try {
            const Recordset rows =
                database->openRecordset(RecordsetType::Snapshot, sql, {signedId(id)});
            count += static_cast<quint32>(rows.value(0).toLongLong());
        } catch (const DbError& e) {
            if (e.code() != platform::db::ErrorCode::TableNotFound)
                return std::nullopt;
        }
    }
    return count;
}

// One call of SyncVoiceAttachments: the handheld database, its listing and
// the phase switches, each followed by the session check.
struct VoiceRun {
    QString table;
    quint32 handle = 0;

    bool check() const { return SessionGoesOn(); }
    bool toWrite() const { return ToPdaWritePhase(); }
    bool toRead() const { return ToPdaReadPhase(); }

    // Reads the handheld's record and stores it; the passes over handheld-only
    // records put the handheld into its write phase between the two. False
    // when the session ended.
    bool fetch(quint32 id, bool writePhaseBeforeStore) const {
        PdaRecordHeader header;
        QByteArray body;
        const int rc = PdaCmdReadLargeRecord(handle, id, &header, &body);
        if (!check())
            return false;
        if (writePhaseBeforeStore && !toWrite())
            return false;
        if (rc != kPdaCmdDone || body.isEmpty()) {
            ReportFailedStep(QStringLiteral("Voice attachment %1 not read").arg(idText(id)),
                             QString::fromLatin1(pdaDatabaseOf(table)),
                             QStringLiteral("the handheld did not send it"));
            return true;
        }
        if (StoreVoiceAttachment(g_pCurrentDb.get(), table, id, header, body) != 0)
            qWarning().noquote() << "Voice attachment" << idText(id) << "not stored";
        return true;
    }
    // Deletes the handheld's copy and sends the desktop's (the desktop row
    // is not on the handheld: a missing file goes as an empty sample).
    bool send(quint32 id, bool replacing) const {
        if (!replacing) {
            PdaDeleteRecord(handle, id);
            if (!check())
                return false;
        }
        SendVoiceAttachment(g_pCurrentDb.get(), table, handle, id, replacing);
        return check();
    }
};

bool changedSince(const PdaDateTime& date, const PdaDateTime& lastDate, int tolerance) {
    return DateDiffSeconds(date, lastDate) > tolerance;
}

} // namespace

QString GetVoiceAttachmentFolder(const QString& table) {
    const QString folder = isSchVoice(table) ? QStringLiteral("SchVox") : QStringLiteral("ToDoVox");
    const std::optional<QString> path = UserFolderFile(g_strUserFolder, folder);
    return path ? *path + QLatin1Char('/') : QString();
}

bool DeleteVoiceAttachmentFile(Database* database, const QString& table, quint32 id) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return false;
    QString fileName;
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select FileName from %1 where RecordID = ?").arg(*name),
            {signedId(id)});
        if (rows.isEof())
            return false;
        fileName = rows.value(0).toString();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Sample file of %1 not found").arg(idText(id)), e);
        return false;
    }
    const QString folder = GetVoiceAttachmentFolder(table);
    if (fileName.isEmpty() || folder.isEmpty())
        return false;
    // The name comes from a row anybody may have edited: it must stay inside
    // the sample folder.
    const std::optional<QString> path = platform::files::locate(folder, fileName);
    return path && platform::files::removeFile(*path);
}

bool WriteVoiceAttachmentFile(const QString& table, quint32 id, QByteArrayView sample) {
    return WriteFileInFolder(GetVoiceAttachmentFolder(table), MakeVoiceFileName(id),
                             sample.toByteArray());
}

int StoreVoiceAttachment(Database* database, const QString& table, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return 1;
    QByteArray sample;
    GetRecordField(0, body, &sample);
    // The file first: a row never names a sample that is not there.
    if (!WriteVoiceAttachmentFile(table, id, sample)) {
        // Why is said where the write failed (a full disk in the session's
        // log).
        ReportFailedStep(QStringLiteral("Sample file of %1 not written").arg(idText(id)),
                         GetVoiceAttachmentFolder(table) + MakeVoiceFileName(id), QString());
        return 1;
    }
    try {
        platform::db::Transaction transaction(*database);
        database->execute(QStringLiteral("delete from %1 where RecordID = ?").arg(*name),
                          {signedId(id)});
        database->execute(
            QStringLiteral("insert into %1 (RecordID, ModifyDate, Category, Secret, Lock, "
                           "Filename) values (?, ?, ?, ?, ?, ?)")
                .arg(*name),
            {signedId(id), PdaDateTimeToDateTime(UnpackPdaDateTime(header.modifyDate)),
             static_cast<int>(header.category), (header.flags & kPdaFlagSecret) != 0,
             (header.flags & kPdaFlagLocked) != 0, MakeVoiceFileName(id)});
        transaction.commit();
        return 0;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Voice attachment %1 not stored").arg(idText(id)), e);
        return 1;
    }
}

int DeleteVoiceAttachment(Database* database, const QString& table, quint32 id) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return 1;
    if (id < kCategoryRecordBase || id > kLastCategoryId)
        DeleteVoiceAttachmentFile(database, table, id);
    const platform::db::ExecResult result = database->tryExecute(
        QStringLiteral("delete from %1 where RecordID = ?").arg(*name), {signedId(id)});
    if (!result.ok()) {
        ReportFailedStep(QStringLiteral("Voice attachment %1 not deleted").arg(idText(id)),
                         *result.error);
        return 1;
    }
    return 0;
}

bool VoiceAttachmentInUse(Database* database, quint32 id) {
    // The rule of the purge: an appointment names its attachment unless its
    // alarm type says it has none.
    const std::optional<quint32> count =
        countReferences(database, id, QStringLiteral(" and AlarmType <> 0 and AlarmType <> 2"));
    return !count || *count > 0;
}

PackedVoice PackVoiceAttachment(quint32 id, const QDateTime& modifyDate, int category,
                                QByteArrayView sample, std::optional<quint32> referenceCount) {
    PackedVoice packed;
    AppendRecordField(packed.body, sample);
    AppendRecordField(packed.body, QByteArrayView());
    packed.fieldLengths = {static_cast<quint32>(sample.size()), 0};
    if (referenceCount) {
        QByteArray count(4, '\0');
        qToLittleEndian(std::max<quint32>(*referenceCount, 1), count.data());
        AppendRecordField(packed.body, count);
        packed.fieldLengths.push_back(4);
    }
    PdaRecordHeader& header = packed.header;
    header.recordId = id;
    header.modifyDate = PackPdaDateTime(OleDateToPdaDateTime(modifyDate));
    header.fieldCount = static_cast<quint16>(packed.fieldLengths.size());
    header.category = static_cast<quint8>(category & 0xFF);
    if (packed.body.size() > kLargeVoiceBodyThreshold) {
        header.bodyLength = kLargeVoiceBodyLength;
        header.flags = kPdaFlagLargeVoice;
    } else {
        header.bodyLength = PaddedBodyLength(packed.body.size());
    }
    return packed;
}

VoiceSend SendVoiceAttachment(Database* database, const QString& table, quint32 handle, quint32 id,
                              bool replacing) {
    const std::optional<QString> name = RecordTableName(table);
    if (id == 0)
        return VoiceSend::NothingToSend;
    if (!name || !isOpen(database))
        return VoiceSend::NotSent;
    QDateTime modifyDate;
    int category = 0;
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select * from %1 where RecordID = ?").arg(*name), {signedId(id)});
        if (rows.isEof())
            return VoiceSend::NothingToSend;
        modifyDate = rows.value(1).toDateTime();
        category = static_cast<int>(rows.value(2).toLongLong());
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Voice attachment %1 not read").arg(idText(id)), e);
        return VoiceSend::NotSent;
    }
    const QString path = GetVoiceAttachmentFolder(table) + MakeVoiceFileName(id);
    QByteArray sample;
    if (FileExists(path)) {
        const std::optional<QByteArray> bytes = platform::files::readFile(path);
        // A damaged file never goes over the handheld's copy, nor as a
        // sample the handheld would play.
        const QString why = !bytes ? platform::files::unreadableReason(path)
                                   : platform::voxcodec::sampleDefect(*bytes);
        if (!why.isEmpty()) {
            LogSessionLine(QStringLiteral("%1 record %2 has no readable sample file; not sent, "
                                          "the handheld keeps its copy: %3: %4")
                               .arg(table, idText(id), path, why));
            return VoiceSend::NotSent;
        }
        sample = *bytes;
    } else if (replacing) {
        qWarning().noquote() << "Sample file of" << idText(id)
                             << "is missing; the handheld keeps its copy";
        return VoiceSend::NotSent;
    }
    std::optional<quint32> count;
    if (isSchVoice(table)) {
        count = countReferences(database, id, QString());
        if (!count)
            return VoiceSend::NotSent;
    }
    const PackedVoice packed = PackVoiceAttachment(id, modifyDate, category, sample, count);
    if (replacing) {
        PdaDeleteRecord(handle, id);
        if (!SessionGoesOn())
            return VoiceSend::NotSent;
    }
    const int rc =
        PdaCmdWriteLargeRecord(handle, id, packed.fieldLengths, packed.header, packed.body);
    return rc == kPdaWriteDone ? VoiceSend::Sent : VoiceSend::NotSent;
}

void PurgeUnreferencedVoice(Database* database, const QString& ownerTable,
                            const QString& voiceTable) {
    const std::optional<QString> voice = RecordTableName(voiceTable);
    if (!voice || !isOpen(database))
        return;
    const bool toDo = ownerTable.compare(QStringLiteral("ToDo"), Qt::CaseInsensitive) == 0;
    struct Owner {
        QString sql;
        bool mayBeMissing;
    };
    std::vector<Owner> owners;
    if (toDo) {
        owners.push_back({QStringLiteral("select VoiceID from ToDo where VoiceID <> 0 and "
                                         "AlarmStatus <> 0 and AlarmStatus <> 1"),
                          false});
    } else {
        owners.push_back({QStringLiteral("select VoiceID from Scheduler where VoiceID <> 0 and "
                                         "AlarmType <> 0 and AlarmType <> 2"),
                          false});
        // Repeating appointments keep their own references once their table is there.
        owners.push_back(
            {QStringLiteral("select VoiceID from SchRepeat where VoiceID <> 0"), true});
    }
    QVariantList referenced;
    for (const Owner& owner : owners) {
        try {
            Recordset rows = database->openRecordset(RecordsetType::Snapshot, owner.sql);
            for (; !rows.isEof(); rows.moveNext())
                referenced.push_back(static_cast<qint32>(rows.value(0).toLongLong()));
        } catch (const DbError& e) {
            if (owner.mayBeMissing && e.code() == platform::db::ErrorCode::TableNotFound)
                continue;
            ReportFailedStep(QStringLiteral("Owners of %1 not read; nothing purged").arg(*voice),
                             e);
            return;
        }
    }
    // The ids go in as parameters, one placeholder each, 0 always among them.
    QString placeholders = QStringLiteral("0");
    for (qsizetype i = 0; i < referenced.size(); ++i)
        placeholders += QStringLiteral(", ?");
    const platform::db::ExecResult result = database->tryExecute(
        QStringLiteral("delete from %1 where RecordID not in (%2)").arg(*voice, placeholders),
        referenced);
    if (!result.ok())
        ReportFailedStep(QStringLiteral("Unreferenced %1 rows not purged").arg(*voice),
                         *result.error);
}

int SyncVoiceAttachments(const QString& table, int mode) {
    VoiceRun run;
    run.table = isSchVoice(table) ? kSchVoiceTable : kToDoVoiceTable;
    PurgeUnreferencedVoice(g_pCurrentDb.get(), ownerTableOf(run.table), run.table);

    QByteArray info;
    if (PdaCmdOpenDatabase(pdaDatabaseOf(run.table), &run.handle, &info) != kPdaCmdDone)
        return 1;
    qint32 lastPdaMark = 0;
    qint32 lastPcMark = CurrentStationTop();
    GetSyncMarks(run.table, &lastPdaMark, &lastPcMark, nullptr);
    if (!run.check())
        return 1;
    PdaDateTime lastDate;
    GetLastSyncDate(run.table, lastDate);

    int count = 0;
    std::vector<PdaRecordHeader> listing;
    if (PdaCmdListRecords(run.handle, &count, &listing) != kPdaCmdDone ||
        count > kMaxVoiceAttachments)
        return 1;
    if (count == 0)
        listing.clear();

    // What each side holds, read before anything changes.
    std::unordered_map<quint32, const PdaRecordHeader*> listed;
    for (const PdaRecordHeader& entry : listing)
        listed.emplace(entry.recordId, &entry);
    const std::optional<std::vector<VoiceRow>> allRows =
        voiceRows(run.table, QString(), QVariantList());
    std::vector<VoiceRow> onlyOnPc;
    std::vector<VoiceRow> onBoth;
    QSet<quint32> pcIds;
    if (allRows) {
        for (const VoiceRow& row : *allRows) {
            pcIds.insert(row.id);
            (listed.count(row.id) ? onBoth : onlyOnPc).push_back(row);
        }
    }
    if (!run.check())
        return 1;
    std::vector<const PdaRecordHeader*> onlyOnPda;
    for (const PdaRecordHeader& entry : listing) {
        if (!pcIds.contains(entry.recordId) && allRows)
            onlyOnPda.push_back(&entry);
    }

    switch (static_cast<VoiceSyncMode>(mode)) {
    case VoiceSyncMode::PcOverridesPda:
        // The handheld deletes only in its write phase.
        if (!onlyOnPda.empty()) {
            if (!run.toWrite())
                return 1;
            for (const PdaRecordHeader* entry : onlyOnPda) {
                PdaDeleteRecord(run.handle, entry->recordId);
                if (!run.check())
                    return 1;
            }
            if (!run.toRead())
                return 1;
        }
        break;
    case VoiceSyncMode::PdaOverridesPc:
        // The desktop becomes the handheld's copy: an owner it took from the
        // handheld keeps its voice only with the attachment beside it (left
        // behind, the next two-way session would take it for one the desktop
        // deleted, and delete it on the handheld too).
        for (const PdaRecordHeader* entry : onlyOnPda) {
            if (!run.fetch(entry->recordId, true) || !run.toRead())
                return 1;
        }
        if (!onlyOnPc.empty()) {
            if (!run.toWrite())
                return 1;
            for (const VoiceRow& row : onlyOnPc) {
                if (!run.check())
                    return 1;
                DeleteVoiceAttachment(g_pCurrentDb.get(), run.table, row.id);
            }
            if (!run.toRead())
                return 1;
        }
        break;
    case VoiceSyncMode::Restore:
        for (const PdaRecordHeader* entry : onlyOnPda) {
            if (!run.fetch(entry->recordId, true) || !run.toRead())
                return 1;
        }
        if (!onlyOnPc.empty()) {
            if (!run.toWrite())
                return 1;
            for (const VoiceRow& row : onlyOnPc) {
                if (!run.check() || !run.send(row.id, false))
                    return 1;
            }
            if (!run.toRead())
                return 1;
        }
        break;
    case VoiceSyncMode::TwoWay:
    default:
        for (const PdaRecordHeader* entry : onlyOnPda) {
            // Changed on the handheld, or made by the other station's PC, which
            // this desktop never held: deleting it would lose it on both.
            if (changedSince(UnpackPdaDateTime(entry->modifyDate), lastDate, 0) ||
                InOtherStationRange(entry->recordId, g_nStation)) {
                if (!run.fetch(entry->recordId, true) || !run.toRead())
                    return 1;
            } else {
                // Deleted on the desktop since the last synchronisation.
                if (!run.toWrite())
                    return 1;
                PdaDeleteRecord(run.handle, entry->recordId);
                if (!run.check() || !run.toRead())
                    return 1;
            }
        }
        if (!onlyOnPc.empty()) {
            if (!run.toWrite())
                return 1;
            for (const VoiceRow& row : onlyOnPc) {
                if (!run.check())
                    return 1;
                // Two seconds after the last synchronisation already counts here.
                if (changedSince(OleDateToPdaDateTime(row.modifyDate), lastDate, 1)) {
                    if (!run.send(row.id, false))
                        return 1;
                } else {
                    DeleteVoiceAttachment(g_pCurrentDb.get(), run.table, row.id);
                }
            }
            if (!run.toRead())
                return 1;
        }
        if (!onBoth.empty()) {
            if (!run.toWrite())
                return 1;
            for (const VoiceRow& row : onBoth) {
                const PdaRecordHeader& entry = *listed.at(row.id);
                if (!run.check())
                    return 1;
                const PdaDateTime pcDate = OleDateToPdaDateTime(row.modifyDate);
                const PdaDateTime pdaDate = UnpackPdaDateTime(entry.modifyDate);
                const bool pcChanged = changedSince(pcDate, lastDate, kDateToleranceSeconds);
                const bool pdaChanged = changedSince(pdaDate, lastDate, kDateToleranceSeconds);
                if (!pcChanged && !pdaChanged)
                    continue;
                // Both changed: the later wins, the handheld on a tie.
                const bool pdaWins =
                    !pcChanged || (pdaChanged && DateDiffSeconds(pcDate, pdaDate) <= 0);
                if (pdaWins) {
                    if (!run.toRead() || !run.fetch(row.id, false) || !run.check())
                        return 1;
                } else {
                    if (!run.toWrite() || !run.send(row.id, true))
                        return 1;
                }
                if (pcChanged && pdaChanged && !run.toRead())
                    return 1;
            }
            if (!run.toRead())
                return 1;
        }
        break;
    }

    if (!listing.empty()) {
        quint32 candidate = static_cast<quint32>(lastPdaMark);
        for (const PdaRecordHeader& entry : listing) {
            const quint32 id = entry.recordId;
            if (id > candidate && id < static_cast<quint32>(lastPcMark) && id < kPdaIdLimit)
                candidate = id;
        }
        CommitSyncMarks(run.table, static_cast<qint32>(candidate));
    }
    if (!run.check())
        return 1;
    SetLastSyncDate(run.table);
    return 0;
}
