#include "sync/conduits/VoiceAttachments.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "platform/files/Files.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/conduits/RecordIdentity.h"
#include "sync/conduits/RenumberNotes.h"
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
#include <QDir>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <set>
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

// How many owners of `database` name attachment `id` of `table` (to-dos
// whose alarm speaks, appointments and repeats); nullopt when they cannot be
// counted.
std::optional<quint32> ownersNaming(Database* database, const QString& table, quint32 id) {
    if (isSchVoice(table))
        return countReferences(database, id,
                               QStringLiteral(" and AlarmType <> 0 and AlarmType <> 2"));
    if (!isOpen(database))
        return std::nullopt;
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select count(*) from ToDo where VoiceID = ? and AlarmStatus <> 0 and "
                           "AlarmStatus <> 1"),
            {signedId(id)});
        return static_cast<quint32>(rows.value(0).toLongLong());
    } catch (const DbError& e) {
        if (e.code() == platform::db::ErrorCode::TableNotFound)
            return 0;
        return std::nullopt;
    }
}

// Which of the user's databases has a row, other than the Current.mdb row of
// `id` where that is `ownRow`, that names the sample file of `id`: a row of
// the attachment table that holds the id or names the file, or an owner put
// away in Archive.mdb or Recycle.mdb that plays it. What cannot be read
// counts as naming it. Empty when none does.
QString namedBy(const QString& table, quint32 id, bool ownRow) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name)
        return QString();
    for (const UserFile& file : UserRecordFiles()) {
        if (!isOpen(file.database))
            continue;
        const bool current = file.database == g_pCurrentDb.get();
        try {
            Recordset rows = file.database->openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("select RecordID from %1 where RecordID = ? or FileName = ?")
                    .arg(*name),
                {signedId(id), MakeVoiceFileName(id)});
            for (; !rows.isEof(); rows.moveNext()) {
                if (!(current && ownRow && static_cast<quint32>(rows.value(0).toLongLong()) == id))
                    return file.name;
            }
        } catch (const DbError& e) {
            if (e.code() != platform::db::ErrorCode::TableNotFound)
                return file.name;
        }
        if (current)
            continue;
        const std::optional<quint32> owners = ownersNaming(file.database, table, id);
        if (!owners || *owners > 0)
            return file.name;
    }
    return QString();
}

// Where a voice table's owners name their attachment, on the handheld and on
// the PC: the handheld database, the field of its records that holds the id
// (four bytes, least significant first; in a field of `stride`-byte entries,
// at `offset` of each) and the desktop table.
struct OwnerPlace {
    QByteArray pdaDatabase;
    QString table;
    int field = 0;
    int stride = 0;
    int offset = 0;
};
std::vector<OwnerPlace> ownerPlaces(const QString& table) {
    if (isSchVoice(table))
        // A day record's entries are 24 bytes each, the attachment's id last.
        return {{QByteArrayLiteral("Scheduler Appointment Database"), QStringLiteral("Scheduler"),
                 1, 24, 20},
                {QByteArrayLiteral("Scheduler Repeat Database"), QStringLiteral("SchRepeat"), 7}};
    return {{QByteArrayLiteral("To Do List Database"), QStringLiteral("ToDo"), 6}};
}

// Makes every id of `field` (as `place` lays it out) that is `from` into
// `to`; false when none was.
bool renameOwned(const OwnerPlace& place, QByteArray& field, quint32 from, quint32 to) {
    const qsizetype stride = place.stride > 0 ? place.stride : field.size();
    if (stride < place.offset + 4 || field.size() % stride != 0)
        return false;
    bool renamed = false;
    for (qsizetype at = place.offset; at + 4 <= field.size(); at += stride) {
        if (qFromLittleEndian<quint32>(field.constData() + at) != from)
            continue;
        qToLittleEndian<qint32>(static_cast<qint32>(to), field.data() + at);
        renamed = true;
    }
    return renamed;
}

// The ids of the desktop owners of `place` that name one of `ids`; nullopt
// when they cannot be read.
std::optional<std::set<quint32>> ownerIdsNaming(const OwnerPlace& place,
                                                std::initializer_list<quint32> ids) {
    if (!isOpen(g_pCurrentDb.get()))
        return std::nullopt;
    std::set<quint32> owners;
    try {
        for (const quint32 id : ids) {
            for (Recordset rows = g_pCurrentDb->openRecordset(
                     RecordsetType::Snapshot,
                     QStringLiteral("select RecordID from %1 where VoiceID = ?").arg(place.table),
                     {signedId(id)});
                 !rows.isEof(); rows.moveNext())
                owners.insert(static_cast<quint32>(rows.value(0).toLongLong()));
        }
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Rows of %1 not read").arg(place.table), e);
        return std::nullopt;
    }
    return owners;
}

enum class Followed { All, NotAll, SessionOver };

// One call of SyncVoiceAttachments: the handheld database, its listing and
// the phase switches, each followed by the session check.
struct VoiceRun {
    QString table;
    quint32 handle = 0;
    // Handheld ids an earlier session gave an id of the PC's own (old -> new).
    std::map<quint32, quint32> renumbered;
    // What this call settled already (a recording moved to an id of its own,
    // and that id): the passes leave them alone.
    std::set<quint32> leftAlone;
    // Restoring: the handheld's copies of recordings the renumbering gave new
    // ids (handheld id -> the desktop's id), taken off once the desktop's are
    // on the handheld.
    std::vector<std::pair<quint32, quint32>> copies;

    bool check() const { return SessionGoesOn(); }
    bool toWrite() const { return ToPdaWritePhase(); }
    bool toRead() const { return ToPdaReadPhase(); }

    // The handheld's record `id`, read whole; false when it could not be
    // (said), or the session ended (`alive` false).
    bool read(quint32 id, PdaRecordHeader& header, QByteArray& body, bool* alive) const {
        const int rc = PdaCmdReadLargeRecord(handle, id, &header, &body);
        *alive = check();
        if (!*alive)
            return false;
        if (rc != kPdaCmdDone || body.isEmpty()) {
            ReportFailedStep(QStringLiteral("Voice attachment %1 not read").arg(idText(id)),
                             QString::fromLatin1(pdaDatabaseOf(table)),
                             QStringLiteral("the handheld did not send it"));
            return false;
        }
        return true;
    }

    // The desktop attachment, other than `id` and those settled, whose file
    // holds exactly `sample`.
    std::optional<quint32> desktopCopyOf(const std::vector<VoiceRow>& rows, quint32 id,
                                         const QByteArray& sample) const {
        const QString folder = GetVoiceAttachmentFolder(table);
        for (const VoiceRow& row : rows) {
            if (row.id == id || leftAlone.count(row.id) != 0)
                continue;
            const QString path = folder + MakeVoiceFileName(row.id);
            if (platform::files::fileSize(path) != sample.size())
                continue;
            const std::optional<QByteArray> bytes = ReadVoiceAttachmentFile(table, row.id);
            if (bytes && *bytes == sample)
                return row.id;
        }
        return std::nullopt;
    }

    // Reads the handheld's record and stores it; the passes over handheld-only
    // records put the handheld into its write phase between the two. Where its
    // recording would land on the file of another entry's, it takes an id of
    // the PC's own. Restoring, a copy of one the desktop holds under a new id
    // (`desktopRows`) is left for the end. `ownRow`: the Current.mdb row of the
    // id is this attachment's. False when the session ended.
    bool fetch(quint32 id, bool writePhaseBeforeStore, bool ownRow = false,
               const std::vector<VoiceRow>* desktopRows = nullptr) {
        PdaRecordHeader header;
        QByteArray body;
        bool alive = true;
        if (!read(id, header, body, &alive))
            return alive;
        QByteArray sample;
        GetRecordField(0, body, &sample);
        if (desktopRows) {
            const std::optional<quint32> owners = ownersNaming(g_pCurrentDb.get(), table, id);
            if (owners && *owners == 0) {
                if (const std::optional<quint32> copy = desktopCopyOf(*desktopRows, id, sample)) {
                    copies.emplace_back(id, *copy);
                    return true;
                }
            }
        }
        const std::optional<QByteArray> onFile = ReadVoiceAttachmentFile(table, id);
        if (!onFile || *onFile != sample) {
            const QString other = namedBy(table, id, ownRow);
            if (!other.isEmpty())
                return keepUnderOwnId(id, header, body, other);
        }
        if (writePhaseBeforeStore && !toWrite())
            return false;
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

    // The handheld's recording `id`, another than the one `otherIn` keeps
    // under that id, stored under an id of the PC's own, noted, and moved there
    // on the handheld with what plays it. False when the session ended.
    bool keepUnderOwnId(quint32 id, const PdaRecordHeader& header, const QByteArray& body,
                        const QString& otherIn) {
        leftAlone.insert(id);
        const std::optional<quint32> ownId = TakeVoiceAttachmentId(table);
        if (!ownId) {
            LogSessionLine(QStringLiteral("%1 record %2 of the handheld is another recording than "
                                          "the one %3 keeps under that id, and no id of the PC's "
                                          "own is free for it; the handheld keeps it")
                               .arg(table, idText(id), otherIn));
            return check();
        }
        leftAlone.insert(*ownId);
        PdaRecordHeader own = header;
        own.recordId = *ownId;
        QString said;
        const int stored = StoreVoiceAttachment(
            g_pCurrentDb.get(), table, *ownId, own, body,
            [&](Database* current) { return NoteRenumbering(current, table, id, *ownId, &said); });
        if (!said.isEmpty())
            LogSessionLine(said);
        if (stored != 0) {
            LogSessionLine(QStringLiteral("%1 record %2 of the handheld is another recording than "
                                          "the one %3 keeps under that id; not stored on the PC "
                                          "under an id of its own, the handheld keeps it")
                               .arg(table, idText(id), otherIn));
            return check();
        }
        LogSessionLine(QStringLiteral("%1 record %2 of the handheld is another recording than the "
                                      "one %3 keeps under that id: it is kept as record %4, and "
                                      "what plays it follows")
                           .arg(table, idText(id), otherIn, idText(*ownId)));
        return finishMove(id, *ownId, header, body, false);
    }

    // The handheld's recording `from`, which the PC keeps as `to`: written
    // there on the handheld unless `toListed`, what plays it made to play
    // `to`, then taken off under `from`. A cut on the way leaves the note, and
    // the next call finishes. False when the session ended.
    bool finishMove(quint32 from, quint32 to, const PdaRecordHeader& header, const QByteArray& body,
                    bool toListed) {
        leftAlone.insert(from);
        leftAlone.insert(to);
        if (!toListed) {
            switch (
                MoveHandheldRecord(handle, to, to, header, body, true, kLargeVoiceBodyThreshold)) {
            case HandheldMove::SessionOver:
                return false;
            case HandheldMove::NotWritten:
                LogSessionLine(QStringLiteral("%1 record %2 not written to the handheld as record "
                                              "%3; the next session moves it")
                                   .arg(table, idText(from), idText(to)));
                return true;
            case HandheldMove::Moved:
                break;
            }
        }
        bool gone = false;
        if (!retire(from, to, &gone))
            return false;
        if (gone)
            ForgetRenumberings(g_pCurrentDb.get(), table, {from});
        return true;
    }

    // What plays the handheld's recording `from` made to play `to`, then
    // `from` taken off the handheld (`gone`); where something may still play
    // it under its old id, it stays. False when the session ended.
    bool retire(quint32 from, quint32 to, bool* gone) {
        *gone = false;
        switch (followOwners(from, to)) {
        case Followed::SessionOver:
            return false;
        case Followed::NotAll:
            return true;
        case Followed::All:
            break;
        }
        if (!toWrite())
            return false;
        PdaDeleteRecord(handle, from);
        if (!check() || !toRead())
            return false;
        *gone = true;
        return true;
    }

    // Every owner the handheld lists that plays `from` made to play `to`, on
    // the PC first and then on the handheld (deleted and written again, as
    // every record the PC writes over).
    Followed followOwners(quint32 from, quint32 to) {
        Followed result = Followed::All;
        for (const OwnerPlace& place : ownerPlaces(table)) {
            quint32 owners = 0;
            QByteArray info;
            int count = 0;
            std::vector<PdaRecordHeader> listing;
            // A handheld without the database holds nothing there that plays it.
            const bool opened =
                PdaCmdOpenDatabase(place.pdaDatabase, &owners, &info) == kPdaCmdDone;
            if (!check())
                return Followed::SessionOver;
            if (!opened)
                continue;
            const bool listed = PdaCmdListRecords(owners, &count, &listing) == kPdaCmdDone;
            if (!check())
                return Followed::SessionOver;
            // Only an owner the desktop knows as playing either can be one.
            const std::optional<std::set<quint32>> candidates = ownerIdsNaming(place, {from, to});
            if (!listed || !candidates) {
                result = Followed::NotAll;
                continue;
            }
            if (count == 0)
                listing.clear();
            for (const PdaRecordHeader& entry : listing) {
                const quint32 id = entry.recordId;
                if (id >= kCategoryRecordBase || candidates->count(id) == 0)
                    continue;
                PdaRecordHeader header;
                QByteArray body;
                const int rc = PdaCmdReadRecord(owners, id, &header, &body);
                if (!check())
                    return Followed::SessionOver;
                std::optional<std::vector<QByteArray>> fields =
                    rc == kPdaCmdDone ? ReadRecordFields(body) : std::nullopt;
                if (!fields) {
                    result = Followed::NotAll;
                    continue;
                }
                if (place.field >= static_cast<int>(fields->size()) ||
                    !renameOwned(place, (*fields)[static_cast<std::size_t>(place.field)], from, to))
                    continue;
                QByteArray patched;
                for (const QByteArray& field : *fields)
                    AppendRecordField(patched, field);
                const platform::db::ExecResult pc = g_pCurrentDb->tryExecute(
                    QStringLiteral("update %1 set VoiceID = ? where RecordID = ? and VoiceID = ?")
                        .arg(place.table),
                    {signedId(to), signedId(id), signedId(from)});
                if (!pc.ok()) {
                    ReportFailedStep(QStringLiteral("%1 record %2 not made to play %3 record %4")
                                         .arg(place.table, idText(id), table, idText(to)),
                                     *pc.error);
                    result = Followed::NotAll;
                    continue;
                }
                // Until it stands on the handheld again, the desktop's
                // version is owed to it: a cut between the delete and the
                // write must not leave it for one the handheld deleted.
                PendingRecords pending = ReadPendingRecords(place.table);
                const auto before = pending.find(id);
                const std::optional<PendingSide> was =
                    before == pending.end() ? std::nullopt
                                            : std::optional<PendingSide>(before->second);
                pending[id] = PendingSide::ToPda;
                if (!WritePendingRecords(place.table, pending)) {
                    result = Followed::NotAll;
                    continue;
                }
                if (!toWrite())
                    return Followed::SessionOver;
                PdaDeleteRecord(owners, id);
                if (!check())
                    return Followed::SessionOver;
                switch (MoveHandheldRecord(owners, id, id, header, patched, false, 0)) {
                case HandheldMove::SessionOver:
                    return Followed::SessionOver;
                case HandheldMove::NotWritten:
                    result = Followed::NotAll;
                    break;
                case HandheldMove::Moved:
                    if (was)
                        pending[id] = *was;
                    else
                        pending.erase(id);
                    WritePendingRecords(place.table, pending);
                    break;
                }
            }
        }
        return result;
    }

    // Before the passes: a recording an earlier session gave an id of the
    // PC's own and a cut left under its old id too is moved on; on a handheld
    // that lost its memory, a recording under an id the desktop keeps for
    // another is given one of its own. False when the session ended.
    bool settle(const std::vector<PdaRecordHeader>& listing, const QSet<quint32>& pcIds) {
        const bool lost = HandheldMayReuseIds();
        if (renumbered.empty() && !lost)
            return true;
        QSet<quint32> listedIds;
        for (const PdaRecordHeader& entry : listing)
            listedIds.insert(entry.recordId);
        for (const PdaRecordHeader& entry : listing) {
            const quint32 id = entry.recordId;
            if (leftAlone.count(id) != 0)
                continue;
            const auto noted = renumbered.find(id);
            const bool leftover = noted != renumbered.end() && pcIds.contains(noted->second);
            if (!leftover && !(lost && pcIds.contains(id)))
                continue;
            PdaRecordHeader header;
            QByteArray body;
            bool alive = true;
            if (!read(id, header, body, &alive)) {
                if (!alive)
                    return false;
                leftAlone.insert(id);
                continue;
            }
            QByteArray sample;
            GetRecordField(0, body, &sample);
            if (leftover) {
                const std::optional<QByteArray> kept =
                    ReadVoiceAttachmentFile(table, noted->second);
                if (kept && *kept == sample) {
                    LogSessionLine(QStringLiteral("%1 record %2 of the handheld, left by a "
                                                  "session cut short, is the PC's record %3: it "
                                                  "stands under that id")
                                       .arg(table, idText(id), idText(noted->second)));
                    if (!finishMove(id, noted->second, header, body,
                                    listedIds.contains(noted->second)))
                        return false;
                    continue;
                }
                if (!pcIds.contains(id) || !lost)
                    continue;
            }
            const std::optional<QByteArray> ours = ReadVoiceAttachmentFile(table, id);
            if (ours && *ours == sample)
                continue;
            if (!keepUnderOwnId(id, header, body, QStringLiteral("Current.mdb")))
                return false;
        }
        return true;
    }

    // Restoring: the handheld's copies of the desktop's recordings taken off,
    // once the desktop's stand on the handheld and what plays the copies
    // plays them. False when the session ended.
    bool dropCopies() {
        if (copies.empty())
            return true;
        int count = 0;
        std::vector<PdaRecordHeader> listing;
        const bool listed = PdaCmdListRecords(handle, &count, &listing) == kPdaCmdDone;
        if (!check())
            return false;
        if (!listed)
            return true;
        QSet<quint32> onPda;
        for (const PdaRecordHeader& entry : listing)
            onPda.insert(entry.recordId);
        for (const auto& [copy, desktop] : copies) {
            if (count == 0 || !onPda.contains(desktop))
                continue;
            bool gone = false;
            if (!retire(copy, desktop, &gone))
                return false;
        }
        return true;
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
    // Another entry's recording, or a put-away one's, is not this row's to
    // take with it.
    if (database == g_pCurrentDb.get() &&
        fileName.compare(MakeVoiceFileName(id), Qt::CaseInsensitive) == 0 &&
        !namedBy(table, id, true).isEmpty())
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

std::optional<QByteArray> ReadVoiceAttachmentFile(const QString& table, quint32 id) {
    const QString folder = GetVoiceAttachmentFolder(table);
    if (folder.isEmpty())
        return std::nullopt;
    const std::optional<QString> path = platform::files::locate(folder, MakeVoiceFileName(id));
    if (!path || !platform::files::isFile(*path))
        return std::nullopt;
    return platform::files::readFile(*path);
}

std::optional<QByteArray> ReadHandheldVoiceSample(const QString& table, quint32 id) {
    quint32 handle = 0;
    QByteArray info;
    if (PdaCmdOpenDatabase(pdaDatabaseOf(table), &handle, &info) != kPdaCmdDone || !SessionGoesOn())
        return std::nullopt;
    PdaRecordHeader header;
    QByteArray body;
    if (PdaCmdReadLargeRecord(handle, id, &header, &body) != kPdaCmdDone || !SessionGoesOn())
        return std::nullopt;
    const RecordField sample = ReadRecordField(body, 0);
    if (sample.status != FieldStatus::Found)
        return std::nullopt;
    return sample.bytes;
}

int StoreVoiceAttachment(Database* database, const QString& table, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body,
                         const std::function<bool(Database*)>& alongside) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return 1;
    QByteArray sample;
    GetRecordField(0, body, &sample);
    const QString path = GetVoiceAttachmentFolder(table) + MakeVoiceFileName(id);
    const bool made = !platform::files::isFile(path);
    // The file first: a row never names a sample that is not there.
    if (!WriteVoiceAttachmentFile(table, id, sample)) {
        // Why is said where the write failed (a full disk in the session's
        // log).
        ReportFailedStep(QStringLiteral("Sample file of %1 not written").arg(idText(id)), path,
                         QString());
        return 1;
    }
    // A file made here that no row came to name goes to the trash.
    const auto unmade = [&] {
        if (made && namedBy(table, id, false).isEmpty())
            platform::files::moveToTrash(path);
    };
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
        if (alongside && !alongside(database)) {
            transaction.rollback();
            unmade();
            return 1;
        }
        transaction.commit();
        return 0;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Voice attachment %1 not stored").arg(idText(id)), e);
        unmade();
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
    const std::optional<quint32> count = ownersNaming(database, kSchVoiceTable, id);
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
                            const QString& voiceTable, const std::vector<quint32>& kept) {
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
    for (const quint32 id : kept)
        referenced.push_back(signedId(id));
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
    if (const std::optional<RenumberingNotes> notes =
            ReadRenumberings(g_pCurrentDb.get(), run.table)) {
        for (const QString& line : notes->said)
            LogSessionLine(line);
        run.renumbered = notes->newIdOf;
    }
    // A recording whose move to its new id a cut left unfinished is not yet
    // played by its owners under that id.
    std::vector<quint32> moving;
    for (const auto& [oldId, newId] : run.renumbered)
        moving.push_back(newId);
    PurgeUnreferencedVoice(g_pCurrentDb.get(), ownerTableOf(run.table), run.table, moving);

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
    if (allRows && !run.settle(listing, pcIds))
        return 1;
    const auto settled = [&run](quint32 id) { return run.leftAlone.count(id) != 0; };
    std::erase_if(onlyOnPc, [&](const VoiceRow& row) { return settled(row.id); });
    std::erase_if(onBoth, [&](const VoiceRow& row) { return settled(row.id); });
    std::vector<const PdaRecordHeader*> onlyOnPda;
    for (const PdaRecordHeader& entry : listing) {
        if (!pcIds.contains(entry.recordId) && allRows && !settled(entry.recordId))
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
            if (!run.fetch(entry->recordId, true, false, &*allRows) || !run.toRead())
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
        // The desktop's recordings are on the handheld now.
        if (!run.dropCopies())
            return 1;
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
                    if (!run.toRead() || !run.fetch(row.id, false, true) || !run.check())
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
