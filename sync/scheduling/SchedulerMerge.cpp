#include "SchedulerMerge.h"

#include "SchedulerRows.h"
#include "platform/db/Database.h"
#include "platform/db/JetDialect.h"
#include "platform/files/Files.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/conduits/SchedulerLink.h"
#include "sync/conduits/StoreBatch.h"
#include "sync/conduits/VoiceAttachments.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/profiles/VoiceRenumber.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/SqlHelpers.h"

#include <QDebug>
#include <set>
#include <unordered_map>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// A merge or resolve needs the handheld's version to have changed by this much.
constexpr int kChangedOnPdaSeconds = 3;

// A key in the two forms the column may hold it.
QVariantList keyForms(quint32 key) {
    return {static_cast<qint32>(key & ~kSchedulerChangeMark),
            static_cast<qint32>(key | kSchedulerChangeMark)};
}

struct RecycledRow {
    QVariantList values; // in kRecycleColumns order
    qint64 alarmType = 0;
    quint32 voiceId = 0;
    quint32 key = 0;
};

// The copy a recycled appointment leaves in Recycle.mdb: its alarm kept
// without voice (the attachment goes), the voice database marked as none.
RecycledRow recycledRow(const Recordset& rows) {
    RecycledRow row;
    row.alarmType = rows.value(QStringLiteral("AlarmType")).toLongLong();
    row.voiceId = static_cast<quint32>(rows.value(QStringLiteral("VoiceID")).toLongLong());
    row.key = static_cast<quint32>(rows.value(QStringLiteral("Key")).toLongLong());
    const QDateTime day = rows.value(QStringLiteral("SchDate")).toDateTime();
    row.values = {rows.value(QStringLiteral("RecordID")),
                  rows.value(QStringLiteral("ModifyDate")),
                  rows.value(QStringLiteral("Category")),
                  rows.value(QStringLiteral("Secret")),
                  rows.value(QStringLiteral("Lock")),
                  row.alarmType != 0 ? 2 : 0,
                  rows.value(QStringLiteral("Content")),
                  day.isValid() ? QVariant(QDateTime(day.date(), QTime(0, 0))) : QVariant(),
                  rows.value(QStringLiteral("StartTime")),
                  rows.value(QStringLiteral("EndTime")),
                  rows.value(QStringLiteral("AlarmTime")),
                  7,
                  rows.value(QStringLiteral("AlarmNumber")),
                  static_cast<qint32>(row.key & ~kSchedulerChangeMark)};
    return row;
}

// Moves the rows `where` selects out of Current.mdb as RecycleSchedulerEntry
// describes and returns the voice attachments they named, which the caller
// removes once nothing names them any more. A failed select changes nothing;
// a failed copy still lets the row go, as the handheld no longer holds it.
std::vector<quint32> recycleRows(const QString& where, const QVariantList& params) {
    Database* current = g_pCurrentDb.get();
    if (!isOpen(current))
        return {};
    std::vector<RecycledRow> rows;
    try {
        Recordset found = current->openRecordset(
            RecordsetType::Snapshot, QStringLiteral("select * from Scheduler where ") + where,
            params);
        for (; !found.isEof(); found.moveNext())
            rows.push_back(recycledRow(found));
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Appointments to recycle not read"), e);
        return {};
    }
    std::vector<quint32> attachments;
    for (const RecycledRow& row : rows) {
        if (SchedulerKeyExists(g_pArchiveDb.get(), row.key))
            continue;
        const platform::db::ExecResult copied =
            isOpen(g_pRecycleDb.get())
                ? g_pRecycleDb->tryExecute(
                      QStringLiteral("insert into Scheduler (RecordID, ModifyDate, Category, "
                                     "Secret, Lock, AlarmType, Content, SchDate, StartTime, "
                                     "EndTime, AlarmTime, VoiceDBID, AlarmNumber, Key) values "
                                     "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      row.values)
                : platform::db::ExecResult{};
        if (!isOpen(g_pRecycleDb.get()) || !copied.ok()) {
            // Kept nowhere else, the appointments stay where they are: a
            // decision that meant to move them is carried out again.
            g_bDecisionStillOwed = 1;
            if (copied.error)
                ReportFailedStep(QStringLiteral("Appointments not moved to Recycle.mdb; they stay "
                                                "in Current.mdb"),
                                 *copied.error);
            else
                ReportFailedStep(QStringLiteral("Appointments not moved to Recycle.mdb"), QString(),
                                 QStringLiteral("it is not open; they stay in "
                                                "Current.mdb"));
            return {};
        }
        if (row.alarmType == 1 || row.alarmType == 3)
            attachments.push_back(row.voiceId);
    }
    const platform::db::ExecResult deleted =
        current->tryExecute(QStringLiteral("delete from Scheduler where ") + where, params);
    if (!deleted.ok())
        ReportFailedStep(QStringLiteral("Recycled appointments not deleted"), *deleted.error);
    return attachments;
}

// An attachment another appointment still names stays for that one.
void removeUnusedAttachments(const std::vector<quint32>& attachments) {
    Database* current = g_pCurrentDb.get();
    for (const quint32 voiceId : attachments) {
        if (voiceId == 0 || VoiceAttachmentInUse(current, voiceId))
            continue;
        DeleteVoiceAttachment(current, kSchVoiceTable, voiceId);
        const QString folder = GetVoiceAttachmentFolder(kSchVoiceTable);
        if (!folder.isEmpty())
            platform::files::removeFile(folder + MakeVoiceFileName(voiceId));
    }
}

} // namespace

bool SchedulerKeyExists(Database* database, quint32 key) {
    if (!isOpen(database))
        return false;
    try {
        const Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select Key from Scheduler where Key = ? or Key = ?"), keyForms(key));
        return !rows.isEof();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Appointment key not looked up"), e);
        return false;
    }
}

namespace {

std::vector<quint32> recycleEntry(quint32 id, quint32 key) {
    QVariantList params{signedId(id)};
    params.append(keyForms(key));
    return recycleRows(QStringLiteral("RecordID = ? and (Key = ? or Key = ?)"), params);
}

// Recycles what the handheld's day no longer lists; the attachments of the
// recycled rows are added to `attachments`.
DayDecode recycleMissing(quint32 id, QByteArrayView body, DecodedDay& day, DayEntryFilter filter,
                         std::vector<quint32>& attachments) {
    const DayDecode decoded = DecodeSchedulerDayRecord(body, day, filter, g_nStation);
    if (decoded != DayDecode::Done || !isOpen(g_pCurrentDb.get()))
        return decoded;
    // An entry the handheld marked changed still lists its appointment: its
    // key counts without the mark, and the merge weighs the two versions.
    QVariantList params{signedId(id)};
    QString placeholders = QStringLiteral("0");
    for (const quint32 key : day.listedKeys) {
        params.push_back(static_cast<qint32>(key & ~kSchedulerChangeMark));
        placeholders += QStringLiteral(", ?");
    }
    std::vector<quint32> gone;
    try {
        Recordset rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select Key from Scheduler where RecordID = ? and Key > 0 and Key not "
                           "in (%1)")
                .arg(placeholders),
            params);
        for (; !rows.isEof(); rows.moveNext())
            gone.push_back(static_cast<quint32>(rows.value(0).toLongLong()));
    } catch (const DbError& e) {
        ReportFailedStep(
            QStringLiteral("Appointments of day record %1 not compared").arg(idText(id)), e);
    }
    for (const quint32 key : gone) {
        const std::vector<quint32> named = recycleEntry(id, key);
        attachments.insert(attachments.end(), named.begin(), named.end());
    }
    return DayDecode::Done;
}

} // namespace

void RecycleSchedulerEntry(quint32 id, quint32 key) {
    removeUnusedAttachments(recycleEntry(id, key));
}

void RecycleSchedulerDayRecord(quint32 id) {
    removeUnusedAttachments(
        recycleRows(QStringLiteral("RecordID = ? and Key > 0"), {signedId(id)}));
}

void RecycleWholeSchedulerDay(quint32 id) {
    recycleRows(QStringLiteral("RecordID = ?"), {signedId(id)});
}

DayDecode RecycleMissingSchedulerEntries(quint32 id, QByteArrayView body, DecodedDay& day,
                                         DayEntryFilter filter) {
    std::vector<quint32> attachments;
    const DayDecode decoded = recycleMissing(id, body, day, filter, attachments);
    removeUnusedAttachments(attachments);
    return decoded;
}

namespace {

// What the desktop holds of a handheld entry the merge takes.
enum class DesktopVersion {
    None,    // no row of its key
    Same,    // the same appointment: nothing of it changed
    Changed, // another version: it goes to Recycle.mdb, as the merge says
    Keep,    // changed on the desktop, unchanged on the handheld: it stands
};

// Two versions of an appointment are the same when the handheld would show
// them alike: times to its five minutes, text, alarm. Alarm numbers and voice
// attachment ids are numbers a reset gives anew, not what the user wrote.
bool sameAppointment(const SchedulerEntry& desktop, const SchedulerEntry& handheld) {
    const auto minutes = [](const QTime& t) { return QTime(t.hour(), t.minute()); };
    return minutes(desktop.startTime) == minutes(handheld.startTime) &&
           minutes(desktop.endTime) == minutes(handheld.endTime) &&
           desktop.content == handheld.content &&
           DesktopAlarmType(desktop.alarmType) == handheld.alarmType &&
           desktop.alarmTime == handheld.alarmTime;
}

DesktopVersion desktopVersion(quint32 id, const SchedulerEntry& entry, bool changedOnPda) {
    QVariantList params{signedId(id)};
    params.append(keyForms(entry.key));
    try {
        const Recordset rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select * from Scheduler where RecordID = ? and (Key = ? or Key = ?)"),
            params);
        if (rows.isEof())
            return DesktopVersion::None;
        const bool changedOnPc = rows.value(QStringLiteral("Key")).toLongLong() < 0;
        if (changedOnPc && !changedOnPda)
            return DesktopVersion::Keep;
        return sameAppointment(PackedSchedulerEntry(rows), entry) ? DesktopVersion::Same
                                                                  : DesktopVersion::Changed;
    } catch (const DbError& e) {
        ReportFailedStep(
            QStringLiteral("Appointment of day record %1 not compared").arg(idText(id)), e);
        return DesktopVersion::Changed;
    }
}

} // namespace

DayMerge MergeHandheldDayRecord(const PdaRecordHeader& header, QByteArrayView body,
                                DayEntryFilter filter) {
    const quint32 id = header.recordId;
    if (!IsSchedulerDayRecordId(id) || SchedulerDayEntryCount(body) > kMaxSchedulerDayEntries)
        return DayMerge::Skipped;
    DecodedDay day;
    // The replaced versions' attachments are looked at only once the new
    // versions are in: an entry the handheld changed usually keeps its voice.
    std::vector<quint32> attachments;
    if (recycleMissing(id, body, day, filter, attachments) != DayDecode::Done) {
        removeUnusedAttachments(attachments);
        return DayMerge::Failed;
    }
    DayMerge result = DayMerge::Merged;
    if (!isOpen(g_pCurrentDb.get()))
        result = DayMerge::Failed;
    for (SchedulerEntry& entry : day.entries) {
        if (result != DayMerge::Merged)
            break;
        const bool changedOnPda = (entry.key & kSchedulerChangeMark) != 0;
        entry.key &= ~kSchedulerChangeMark;
        try {
            switch (desktopVersion(id, entry, changedOnPda)) {
            case DesktopVersion::Keep:
                // Taken, the handheld's old version would undo the desktop's
                // change; the desktop's goes back to the handheld instead.
                continue;
            case DesktopVersion::Same:
                // Nothing the user deleted: no copy for Recycle.mdb.
                g_pCurrentDb->execute(
                    QStringLiteral("delete from Scheduler where RecordID = ? and (Key = ? or "
                                   "Key = ?)"),
                    QVariantList{signedId(id)} + keyForms(entry.key));
                break;
            case DesktopVersion::None:
            case DesktopVersion::Changed: {
                // The desktop's old version of the entry goes to Recycle.mdb first.
                const std::vector<quint32> named = recycleEntry(id, entry.key);
                attachments.insert(attachments.end(), named.begin(), named.end());
                break;
            }
            }
            InsertSchedulerRow(*g_pCurrentDb, id, header, entry);
        } catch (const DbError& e) {
            ReportFailedStep(
                QStringLiteral("Appointment of day record %1 not merged").arg(idText(id)), e);
            result = DayMerge::Failed;
        }
    }
    removeUnusedAttachments(attachments);
    return result;
}

bool ResolveSchedulerConflict(quint32 handle, const PdaRecordHeader& listed,
                              const PdaDateTime& lastSync, DayEntryFilter filter, bool owed,
                              bool* leftAsIs) {
    const quint32 id = listed.recordId;
    const int changed = DateDiffSeconds(UnpackPdaDateTime(listed.modifyDate), lastSync);
    if (owed || changed >= kChangedOnPdaSeconds) {
        PdaCmdPing();
        PdaCmdBeginRead();
        PdaRecordHeader header;
        QByteArray body;
        const int rc = PdaCmdReadRecord(handle, id, &header, &body);
        DayMerge merged = DayMerge::Failed;
        if (rc == kPdaCmdDone && SessionGoesOn())
            // Half a merge would be taken for the desktop's version next time.
            storeInSavepoint(g_pCurrentDb.get(), [&] {
                merged = MergeHandheldDayRecord(listed, body, filter);
                return merged == DayMerge::Merged ? StoreResult::Stored : StoreResult::Failed;
            });
        if (!ToPdaWritePhase())
            return false;
        if (merged != DayMerge::Merged) {
            // Its changes would be lost with the handheld's copy: both stay.
            qWarning().noquote() << "Day record" << idText(id)
                                 << "changed on the handheld could not be merged; left as it is";
            if (leftAsIs)
                *leftAsIs = true;
            return true;
        }
    } else if (!ToPdaWritePhase()) {
        // The handheld deletes and writes only in its write phase.
        return false;
    }
    ResendSchedulerDayRecord(g_pCurrentDb.get(), handle, id);
    return SessionGoesOn();
}

QDate SchedulerKeyDate(quint32 key) {
    const int month = static_cast<int>((key >> 8) & 0xFF);
    if (month < 1 || month > 12)
        return {};
    return QDate(1900 + static_cast<int>(key & 0xFF), month, static_cast<int>((key >> 16) & 0xFF));
}

std::optional<quint32> FindSchedulerDayRecordByDate(quint32 key, quint32 id) {
    const QDate date = SchedulerKeyDate(key);
    if (!date.isValid() || !isOpen(g_pCurrentDb.get()))
        return std::nullopt;
    try {
        const Recordset rows = g_pCurrentDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select distinct RecordID from Scheduler where SchDate = ? and "
                           "RecordID <> ?"),
            {QDateTime(date, QTime(0, 0)), signedId(id)});
        if (rows.isEof())
            return std::nullopt;
        return static_cast<quint32>(rows.value(0).toLongLong());
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Day records by date not looked up"), e);
        return std::nullopt;
    }
}

namespace {

// The desktop's day records by the date their rows hold, read in one pass for
// a whole listing: SchDate has no index, so a query per listed day read the
// whole table once for each day. The stored text of a date is its key, as the
// query by date compared it: the bound date text has no letters, so only the
// very same text matched it regardless of case, and a Null or binary date
// none. Each date keeps its RecordIDs in the order that query walked them (the
// RecordID index, ascending), so the same day record is chosen.
class DaysByDate {
public:
    // nullopt when the table could not be read, which is reported.
    static std::optional<DaysByDate> read(Database& current) {
        DaysByDate days;
        try {
            // A RecordID that is no 32-bit whole number names no day record.
            Recordset rows = current.openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("select distinct RecordID, cast(SchDate as text) from Scheduler "
                               "where typeof(SchDate) = 'text' and typeof(RecordID) = 'integer' "
                               "and RecordID between -2147483648 and 2147483647"));
            for (; !rows.isEof(); rows.moveNext())
                days.add(rows.value(1).toString(), static_cast<qint32>(rows.value(0).toLongLong()));
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("Day records by date not looked up"), e);
            return std::nullopt;
        }
        return days;
    }

    // The first day record of `date` other than `id`.
    std::optional<qint32> find(const QString& date, qint32 id) const {
        const auto found = m_ids.find(date);
        if (found == m_ids.end())
            return std::nullopt;
        for (const qint32 other : found->second) {
            if (other != id)
                return other;
        }
        return std::nullopt;
    }

    // Every row of `from` now stands under `to`, as in the table.
    void renumber(qint32 from, qint32 to) {
        const auto moved = m_dates.find(from);
        if (moved == m_dates.end() || from == to)
            return;
        const std::set<QString> dates = std::move(moved->second);
        m_dates.erase(moved);
        for (const QString& date : dates) {
            m_ids[date].erase(from);
            add(date, to);
        }
    }

private:
    void add(const QString& date, qint32 id) {
        m_ids[date].insert(id);
        m_dates[id].insert(date);
    }

    std::unordered_map<QString, std::set<qint32>> m_ids;
    std::unordered_map<qint32, std::set<QString>> m_dates;
};

} // namespace

void RekeySchedulerByDate(const std::vector<PdaKeyedEntry>& listing) {
    if (!isOpen(g_pCurrentDb.get()))
        return;
    // Read when the first listed day needs it: a listing without one reads
    // nothing.
    std::optional<DaysByDate> days;
    for (const PdaKeyedEntry& entry : listing) {
        const quint32 id = entry.header.recordId;
        if (!IsSchedulerDayRecordId(id))
            continue;
        const QDate date = SchedulerKeyDate(entry.key);
        if (!date.isValid())
            continue;
        if (!days) {
            days = DaysByDate::read(*g_pCurrentDb);
            if (!days)
                return;
        }
        // The date as the query bound it; a midnight that is no valid local
        // time was bound as Null, which matches no row.
        const QString text = platform::db::formatDbDate(QDateTime(date, QTime(0, 0)));
        const std::optional<qint32> other =
            text.isEmpty() ? std::nullopt : days->find(text, signedId(id));
        if (!other)
            continue;
        const platform::db::ExecResult result = g_pCurrentDb->tryExecute(
            QStringLiteral("update Scheduler set RecordID = ? where RecordID = ?"),
            {signedId(id), *other});
        if (result.ok())
            days->renumber(*other, signedId(id));
        else
            ReportFailedStep(QStringLiteral("Day record %1 not renumbered")
                                 .arg(idText(static_cast<quint32>(*other))),
                             *result.error);
    }
}
