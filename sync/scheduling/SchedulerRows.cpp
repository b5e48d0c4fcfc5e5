/*
 * Moves appointment days between the Scheduler table, one row per appointment, and the handheld's
 * day records. Storing decodes a record body and replaces the rows of its RecordID inside one
 * transaction. Sending goes the other way: rows are read in start order, given end-time entries,
 * encoded into four fields with a header and written to the handheld. The change marks in Key tie
 * the two together: rows are stored without them, and a sent day loses its marks only once the
 * handheld has taken it. Station, voice database number and the session counters are shared
 * globals.
 */
#include "SchedulerRows.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/conduits/SchedulerLink.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/SyncCounter.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/SqlHelpers.h"

#include <QDateTime>
#include <QDebug>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

// Stamped on each entry that the send and resend paths pack, so it has to be set before a day is
// sent; until then entries carry 0.
quint32 g_nSchedulerVoiceDb = 0;

namespace {

// Rounds down, never up, so the hour cannot change: 10:58 becomes 10:55. Seconds are carried over
// unchanged.
QTime roundedToFiveMinutes(const QTime& time) {
    return QTime(time.hour(), time.minute() - time.minute() % 5, time.second());
}

// Replaces whatever the table holds under `id` by the decoded day. The delete ignores the filter,
// so an entry the filter drops is not inserted and its earlier row does not survive either.
StoreResult storeDay(Database* database, quint32 id, const PdaRecordHeader& header,
                     QByteArrayView body, DayEntryFilter filter) {
    if (!IsSchedulerDayRecordId(id))
        return StoreResult::Skipped;
    // Checked before decoding because the decoder refuses such a day as well, which would turn a
    // deliberate Skipped into Failed.
    if (SchedulerDayEntryCount(body) > kMaxSchedulerDayEntries) {
        qWarning().noquote() << "Day record" << idText(id) << "holds more than"
                             << kMaxSchedulerDayEntries << "entries; left as it is";
        return StoreResult::Skipped;
    }
    DecodedDay day;
    if (DecodeSchedulerDayRecord(body, day, filter, g_nStation) != DayDecode::Done) {
        qWarning().noquote() << "Day record" << idText(id) << "cannot be read; not stored";
        return StoreResult::Failed;
    }
    if (!isOpen(database))
        return StoreResult::Failed;
    try {
        // Delete and inserts belong to one transaction, committed only after the last insert, so
        // that a failing row does not leave a half-filled day.
        platform::db::Transaction transaction(*database);
        database->execute(QStringLiteral("delete from Scheduler where RecordID = ?"),
                          {signedId(id)});
        for (const SchedulerEntry& entry : day.entries)
            InsertSchedulerRow(*database, id, header, entry);
        transaction.commit();
        return StoreResult::Stored;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Day record %1 not stored").arg(idText(id)), e);
        return StoreResult::Failed;
    }
}

} // namespace

// Turns the current row into the form the encoder expects: the handheld's alarm type, a key
// without change mark, and a link that still asks for an end-time entry. `alarmFlag` is only ever
// set, not reset, so a caller can pass the same flag for all rows of a day and must start it at
// false.
SchedulerEntry PackedSchedulerEntry(const Recordset& rows, quint32 voiceDb, bool* alarmFlag) {
    SchedulerEntry entry;
    entry.schDate = rows.value(QStringLiteral("SchDate")).toDateTime().date();
    const QVariant start = rows.value(QStringLiteral("StartTime"));
    const QVariant end = rows.value(QStringLiteral("EndTime"));
    // A row without a start stands at midnight, one without an end lasts no time.
    entry.startTime =
        roundedToFiveMinutes(start.isNull() ? QTime(0, 0) : start.toDateTime().time());
    entry.endTime = end.isNull() ? entry.startTime : roundedToFiveMinutes(end.toDateTime().time());
    entry.voiceId = static_cast<quint32>(rows.value(QStringLiteral("VoiceID")).toLongLong());
    entry.voiceDbId = voiceDb;
    // LinkEndTimeEntry acts on this value; the link has to be settled before the entry is encoded.
    entry.link = kPendingEndTimeLink;
    entry.key = static_cast<quint32>(rows.value(QStringLiteral("Key")).toLongLong()) &
                ~kSchedulerChangeMark;
    const qint64 alarmTime = rows.value(QStringLiteral("AlarmTime")).toLongLong();
    // An AlarmTime of 0 overrides the row's AlarmType, so such a row goes out without an alarm.
    entry.alarmType =
        alarmTime == 0
            ? 0
            : PdaAlarmType(static_cast<int>(rows.value(QStringLiteral("AlarmType")).toLongLong()));
    // Only real alarms carry a time and number; for type 3, voice without alarm, both stay 0 and
    // the day's flag is left alone.
    if (entry.alarmType == 1 || entry.alarmType == 2) {
        if (alarmFlag)
            *alarmFlag = true;
        // The range is tested on the 64-bit value before narrowing: 257 becomes the fallback 2,
        // where a plain cast to a byte would have given 1.
        entry.alarmTime = alarmTime < 0 || alarmTime > 5 ? 2 : static_cast<quint8>(alarmTime);
        entry.alarmNumber =
            static_cast<quint32>(rows.value(QStringLiteral("AlarmNumber")).toLongLong());
    }
    entry.content = rows.value(QStringLiteral("Content")).toString();
    return entry;
}

namespace {

DaySend writeDay(Database* database, quint32 handle, quint32 id, const PackedDay& day) {
    const int rc = PdaCmdWriteRecord(handle, id, day.fieldLengths, day.header, day.body);
    if (rc != kPdaWriteDone) {
        qWarning().noquote() << "Day record" << idText(id) << "not taken by the handheld:" << rc;
        return DaySend::NotSent;
    }
    // Only after a successful write: a refused day keeps its marks, so its appointments still
    // count as changed on the desktop.
    ClearSchedulerChangeMarks(database, id);
    ++g_nSentToPdaCount;
    return DaySend::Sent;
}

// A day without rows is passed on silently, as it is no error. A failed read was already logged
// while packing.
DaySend packFailure(quint32 id, DayPack packed) {
    if (packed == DayPack::NoRows)
        return DaySend::NoRows;
    if (packed == DayPack::TooLarge)
        qWarning().noquote() << "Day record" << idText(id)
                             << "has more appointments than the handheld takes; not sent";
    return DaySend::NotSent;
}

} // namespace

// Expects a decoded entry, whose alarm type is the desktop's; one from PackedSchedulerEntry holds
// the handheld's. The key is written without its mark, so the row counts as unchanged on the
// desktop. Callers catch DbError.
void InsertSchedulerRow(Database& database, quint32 id, const PdaRecordHeader& header,
                        const SchedulerEntry& entry) {
    database.execute(
        QStringLiteral("insert into Scheduler (RecordID, ModifyDate, Category, Secret, Lock, "
                       "SchDate, AlarmType, StartTime, EndTime, AlarmTime, Content, VoiceID, "
                       "VoiceDBID, AlarmNumber, Key) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?)"),
        {signedId(id), PdaDateTimeToDateTime(UnpackPdaDateTime(header.modifyDate)),
         static_cast<int>(header.category), (header.flags & kPdaFlagSecret) != 0,
         (header.flags & kPdaFlagLocked) != 0, QDateTime(entry.schDate, QTime(0, 0)),
         static_cast<int>(entry.alarmType), entry.startTime, entry.endTime,
         static_cast<int>(entry.alarmTime), entry.content, static_cast<qint32>(entry.voiceId),
         static_cast<qint32>(entry.voiceDbId), static_cast<qint32>(entry.alarmNumber),
         static_cast<qint32>(entry.key & ~kSchedulerChangeMark)});
}

StoreResult StoreSchedulerDayRecord(Database* database, quint32 id, const PdaRecordHeader& header,
                                    QByteArrayView body) {
    const StoreResult result = storeDay(database, id, header, body, DayEntryFilter::None);
    if (result == StoreResult::Stored)
        ++g_nStoredOnPcCount;
    return result;
}

// Leaves g_nStoredOnPcCount alone, unlike StoreSchedulerDayRecord, so counting is up to the
// caller.
StoreResult StoreSchedulerDayRecordForStation(Database* database, quint32 id,
                                              const PdaRecordHeader& header, QByteArrayView body,
                                              DayEntryFilter filter) {
    return storeDay(database, id, header, body, filter);
}

DayPack PackSchedulerDayRecord(Database* database, quint32 id, quint32 voiceDb, PackedDay& out) {
    out = PackedDay{};
    if (!isOpen(database))
        return DayPack::Failed;
    std::vector<SchedulerEntry> entries;
    bool alarmFlag = false;
    QDateTime modifyDate;
    int category = 0;
    bool secret = false;
    bool locked = false;
    try {
        // The order matters twice: the day entries must form a time-ordered list for the linking
        // below, and the header takes its date, category and flags from the earliest row.
        Recordset rows = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select * from Scheduler where RecordID = ? order by StartTime"),
            {signedId(id)});
        if (rows.isEof())
            return DayPack::NoRows;
        modifyDate = rows.value(QStringLiteral("ModifyDate")).toDateTime();
        category = static_cast<int>(rows.value(QStringLiteral("Category")).toLongLong());
        secret = rows.value(QStringLiteral("Secret")).toBool();
        locked = rows.value(QStringLiteral("Lock")).toBool();
        // Room for the worst case, in which every appointment needs an end-time entry of its own.
        entries.reserve(static_cast<std::size_t>(rows.recordCount()) * 2);
        for (; !rows.isEof(); rows.moveNext())
            entries.push_back(PackedSchedulerEntry(rows, voiceDb, &alarmFlag));
    } catch (const DbError& e) {
        qWarning().noquote() << "Rows of day record" << idText(id) << "not read:" << e.message();
        return DayPack::Failed;
    }
    const QDate day = entries.front().schDate;
    // The year travels as one unsigned byte counted from 1900, so 2155 (255) is the last that
    // fits.
    if (!day.isValid() || day.year() < 1900 || day.year() > 1900 + 255)
        return DayPack::TooLarge;
    // No increment here: linking may insert entries and returns the index to go on with, while the
    // size is read afresh on each pass.
    for (std::size_t index = 0; index < entries.size();)
        index = LinkEndTimeEntry(entries, index);
    // Can only be judged after linking: 60 appointments with 60 different end times make 120
    // entries and are refused, while 50 always fit.
    if (entries.size() > static_cast<std::size_t>(kMaxSchedulerDayEntries))
        return DayPack::TooLarge;

    const EncodedDayEntries encoded = EncodeSchedulerDayEntries(entries);
    // 15 March 2024 becomes the bytes 124, 3, 15, which DayRecordDate reads back.
    const char dateBytes[] = {static_cast<char>(day.year() - 1900), static_cast<char>(day.month()),
                              static_cast<char>(day.day())};
    const QByteArray date(dateBytes, 3);
    const QByteArray flag(1, alarmFlag ? 1 : 0);
    // The order is the record's field order, 0 to 3, and must agree with the decoder; the header's
    // fieldCount of 4 has to follow any change to this list.
    for (const QByteArray* field : {&date, &encoded.entryBytes, &encoded.texts, &flag}) {
        if (!AppendRecordField(out.body, *field))
            return DayPack::TooLarge;
        out.fieldLengths.push_back(static_cast<quint32>(field->size()));
    }
    out.entryCount = static_cast<int>(entries.size());
    PdaRecordHeader& header = out.header;
    header.bodyLength = PaddedBodyLength(out.body.size());
    header.recordId = id;
    header.modifyDate = PackPdaDateTime(OleDateToPdaDateTime(modifyDate));
    header.fieldCount = 4;
    header.category = static_cast<quint8>(category & 0xFF);
    header.flags =
        static_cast<quint8>((secret ? kPdaFlagSecret : 0) | (locked ? kPdaFlagLocked : 0));
    return DayPack::Packed;
}

// Writes without deleting the handheld's copy first; ResendSchedulerDayRecord is the variant that
// replaces it.
DaySend SendSchedulerDayRecord(Database* database, quint32 handle, quint32 id) {
    PackedDay day;
    const DayPack packed = PackSchedulerDayRecord(database, id, g_nSchedulerVoiceDb, day);
    if (packed != DayPack::Packed)
        return packFailure(id, packed);
    return writeDay(database, handle, id, day);
}

// Packs before it deletes, so a day that cannot be read or is too large leaves the handheld's copy
// untouched. ResolveSchedulerConflict enters the write phase before calling this, since the
// handheld deletes and writes only there.
DaySend ResendSchedulerDayRecord(Database* database, quint32 handle, quint32 id) {
    PackedDay day;
    const DayPack packed = PackSchedulerDayRecord(database, id, g_nSchedulerVoiceDb, day);
    if (packed == DayPack::NoRows) {
        // The desktop holds nothing of this day any more: so the handheld won't.
        PdaDeleteRecord(handle, id);
        return DaySend::NoRows;
    }
    if (packed != DayPack::Packed)
        return packFailure(id, packed);
    PdaDeleteRecord(handle, id);
    // If the session ended with the delete, nothing is written and the change marks stay set.
    if (!SessionGoesOn())
        return DaySend::NotSent;
    return writeDay(database, handle, id, day);
}

// Afterwards a merge sees these rows as unchanged on the desktop and lets the handheld's version
// replace them, so call it only once the handheld holds the day. For example, -2147483643
// (0x80000005) becomes 5; the test for negative keys keeps unmarked ones from being shifted out of
// the 32-bit range.
void ClearSchedulerChangeMarks(Database* database, quint32 id) {
    if (!isOpen(database))
        return;
    // The column is signed 32-bit: a marked key is negative, and adding 2^31
    // leaves its low 31 bits.
    const platform::db::ExecResult result = database->tryExecute(
        QStringLiteral("update Scheduler set Key = Key + ? where RecordID = ? and Key < 0"),
        {qint64(kSchedulerChangeMark), signedId(id)});
    if (!result.ok())
        ReportFailedStep(
            QStringLiteral("Change marks of day record %1 not cleared").arg(idText(id)),
            *result.error);
}

// Goes by the sign of RecordID alone, so a change mark does not keep a row from being deleted.
void DeleteTemporarySchedulerRows() {
    if (!isOpen(g_pCurrentDb.get()))
        return;
    const platform::db::ExecResult result =
        g_pCurrentDb->tryExecute(QStringLiteral("delete from Scheduler where RecordID < 0"));
    if (!result.ok())
        ReportFailedStep(QStringLiteral("Temporary appointments not deleted"), *result.error);
}
