/*
 * Looks after the numbers the Scheduler gives to alarms, keys and repeats. It lowers the
 * Scheduler's counters in the bookkeeping to the lowest numbers in use within the current
 * station's range, shifts handheld numbers in the current database to new bases, and packs three
 * counters into a record for the handheld. Both databases must be open and g_nStation settled
 * before the counters are updated, since the range comes from CurrentStationTop. Database errors
 * are logged and the work goes on, so callers learn nothing of them.
 */
#include "SchedulerServices.h"

#include "platform/db/Transaction.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/records/FailedSteps.h"

#include <QDateTime>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace {

// The statement must have three placeholders in this order: the shift, the lowest number to move
// and the first number not to move.
void executeOnCurrent(const QString& sql, qint32 shift) {
    if (!g_pCurrentDb || !g_pCurrentDb->isOpen())
        return;
    const platform::db::ExecResult result = g_pCurrentDb->tryExecute(
        sql, {shift, kSchedulerNumberFloor, static_cast<qint32>(kPdaIdLimit)});
    if (!result.ok())
        ReportFailedStep(QStringLiteral("Scheduler numbers not moved"), *result.error);
}

// A repeat and its exceptions name each other by RepeatNumber: both tables
// move together or neither does, so no exception is left pointing at a number
// its repeat no longer has.
void shiftRepeatNumbers(qint32 shift) {
    if (!g_pCurrentDb || !g_pCurrentDb->isOpen())
        return;
    try {
        platform::db::Transaction transaction(*g_pCurrentDb);
        for (const char* table : {"SchRepeat", "SchException"})
            g_pCurrentDb->execute(QStringLiteral("update %1 set RepeatNumber = RepeatNumber + ? "
                                                 "where RepeatNumber >= ? and RepeatNumber < ?")
                                      .arg(QLatin1String(table)),
                                  {shift, kSchedulerNumberFloor, static_cast<qint32>(kPdaIdLimit)});
        transaction.commit();
    } catch (const platform::db::DbError& e) {
        ReportFailedStep(QStringLiteral("Repeat numbers not moved"), e);
    }
}

// The lowest value of a query on the current database; nullopt for none,
// a Null or a failed query.
std::optional<qint64> lowest(const QString& sql, const QVariantList& params) {
    if (!g_pCurrentDb || !g_pCurrentDb->isOpen())
        return std::nullopt;
    try {
        const platform::db::Recordset rows =
            g_pCurrentDb->openRecordset(platform::db::RecordsetType::Snapshot, sql, params);
        if (rows.isEof() || rows.isNull(0))
            return std::nullopt;
        return rows.value(0).toLongLong();
    } catch (const platform::db::DbError& e) {
        ReportFailedStep(QStringLiteral("Scheduler counter not read"), e);
        return std::nullopt;
    }
}

// The column name is put in twice, so it must be one of the code's own. The condition lets a
// counter only go down: one already at or below `value`, or Null, is left as it is.
void lowerCounter(const QString& column, qint64 value) {
    if (!g_pAppDb || !g_pAppDb->isOpen())
        return;
    const platform::db::ExecResult result = g_pAppDb->tryExecute(
        QStringLiteral("update ApplicationDB set %1 = ? where DatabaseName = 'Scheduler' and "
                       "%1 > ?")
            .arg(column),
        {value, value});
    if (!result.ok())
        ReportFailedStep(QStringLiteral("Scheduler counter not kept"), *result.error);
}

// The byte order is fixed whatever the PC's own: 1 becomes 01 00 00 00.
QByteArray littleEndian(qint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

} // namespace

void UpdateSchedulerCounters() {
    const qint64 top = CurrentStationTop();
    // Each station's range is 0x20000000 wide below its top.
    const qint64 bottom = top - 0x20000000;
    auto inRange = [bottom](std::optional<qint64> value) {
        return value && *value != 0 && *value > bottom;
    };

    const std::optional<qint64> alarm =
        lowest(QStringLiteral("select Min(AlarmNumber) from Scheduler where AlarmNumber < ? and "
                              "AlarmNumber > ?"),
               {top, bottom});
    // Without an alarm in the range the top is passed, which changes only a counter standing above
    // this station's range.
    lowerCounter(QStringLiteral("EmailNewPCDraft"), inRange(alarm) ? *alarm : top);

    qint64 key = top;
    const std::optional<qint64> plain = lowest(
        QStringLiteral("select Min(Key) from Scheduler where Key < ? and Key > ?"), {top, bottom});
    if (inRange(plain))
        key = *plain;
    // Marked keys are negative: the range's keys with the mark lie above the
    // bottom with the mark.
    const qint64 markedBottom =
        static_cast<qint32>(static_cast<quint32>(bottom) | kSchedulerKeyChanged);
    const std::optional<qint64> marked =
        lowest(QStringLiteral("select Min(Key) as MinID from Scheduler where Key > ? and Key < 0"),
               {markedBottom});
    // The mark is taken off first, so that a marked key is compared at its real place. The query
    // has no upper limit but 0; if only keys of a higher range were found, the result lies above
    // the top and the minimum leaves `key` alone.
    if (marked && *marked != 0)
        key = std::min<qint64>(key, static_cast<quint32>(*marked) & ~kSchedulerKeyChanged);
    if (key > bottom)
        lowerCounter(QStringLiteral("EmailLastSyncDraft"), key);
}

// Each number moves by its base less kSchedulerNumberFloor, so the floor lands on the base and
// distances are kept: floor + 5 becomes base + 5. This is not repeatable at will: an alarm or
// repeat number that still lies between the floor and kPdaIdLimit afterwards would be moved again
// by a second run.
void RenumberSchedulerPdaIds(qint32 alarmBase, qint32 keyBase, qint32 repeatBase) {
    // The key shift is computed in 32 bits on purpose: adding the change mark
    // wraps it into a negative number, which is how the column stores marked keys.
    const auto keyShift =
        static_cast<qint32>(static_cast<quint32>(keyBase) -
                            static_cast<quint32>(kSchedulerNumberFloor) + kSchedulerKeyChanged);
    executeOnCurrent(QStringLiteral("update Scheduler set AlarmNumber = AlarmNumber + ? "
                                    "where AlarmNumber >= ? and AlarmNumber < ?"),
                     alarmBase - kSchedulerNumberFloor);
    executeOnCurrent(
        QStringLiteral("update Scheduler set Key = Key + ? where Key >= ? and Key < ?"), keyShift);
    shiftRepeatNumbers(repeatBase - kSchedulerNumberFloor);
}

// Two one-byte fields come first, then the three counters at four bytes each.
// WriteSchedulerCounterRecord states the same layout by hand, so the two must change together.
QByteArray SchedulerCounterBody(qint32 alarm, qint32 key, qint32 repeat) {
    QByteArray body;
    const char zero = '\0';
    AppendRecordField(body, QByteArrayView(&zero, 1));
    AppendRecordField(body, QByteArrayView(&zero, 1));
    for (const qint32 value : {alarm, key, repeat})
        AppendRecordField(body, littleEndian(value));
    return body;
}

int WriteSchedulerCounterRecord(quint32 handle, quint32 recordId, qint32 alarm, qint32 key,
                                qint32 repeat) {
    const QByteArray body = SchedulerCounterBody(alarm, key, repeat);
    PdaRecordHeader header;
    header.bodyLength = PaddedBodyLength(body.size());
    header.recordId = recordId;
    header.modifyDate = PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime()));
    header.fieldCount = 5;
    // The lengths and the field count of 5 must mirror SchedulerCounterBody. No delete is sent
    // first, unlike in WritePdaRecordFields, and the returned 0 says nothing about the handheld's
    // answer.
    PdaCmdWriteRecord(handle, recordId, {1, 1, 4, 4, 4}, header, body);
    return 0;
}
