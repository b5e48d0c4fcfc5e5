/*
 * Moves the numbers the desktop holds to new bases with SQL updates on the current database, and
 * builds and sends the record that gives the handheld its three counters. Renumbering sends three
 * separate statements through one helper, which binds a shift and the same two bounds to each. The
 * counter record's body is built before its header, because the header carries the body's padded
 * length.
 */
#include "SchedulerServices.h"

#include "sync/profiles/SyncMarks.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/session/SessionState.h"

#include <QDateTime>
#include <QDebug>
#include <QtEndian>

namespace {

// Binds the shift, the lowest number moved and the first number left alone, in that order, so each
// statement must place its parameters the same way. A failure is only logged, which lets the next
// statement run.
void executeOnCurrent(const QString& sql, qint32 shift) {
    if (!g_pCurrentDb || !g_pCurrentDb->isOpen())
        return;
    const platform::db::ExecResult result = g_pCurrentDb->tryExecute(
        sql, {shift, kSchedulerNumberFloor, static_cast<qint32>(kPdaIdLimit)});
    if (!result.ok())
        qWarning().noquote() << "Scheduler numbers not moved:" << result.error->message();
}

QByteArray littleEndian(qint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

} // namespace

void RenumberSchedulerPdaIds(qint32 alarmBase, qint32 keyBase, qint32 repeatBase) {
    // The key shift is computed in 32 bits on purpose: adding the change mark
    // wraps it into a negative number, which is how the column stores marked keys.
    const auto keyShift =
        static_cast<qint32>(static_cast<quint32>(keyBase) -
                            static_cast<quint32>(kSchedulerNumberFloor) + kSchedulerKeyChanged);
    executeOnCurrent(QStringLiteral("update Scheduler set AlarmNumber = AlarmNumber + ? "
                                    "where AlarmNumber >= ? and AlarmNumber < ?"),
                     alarmBase - kSchedulerNumberFloor);
    // With a base of 5000, key 1000 becomes 0x80001388: 5000 plus the change mark, stored as
    // -2147478648. A key already marked is negative, so it falls below the lower bound and is not
    // moved.
    executeOnCurrent(
        QStringLiteral("update Scheduler set Key = Key + ? where Key >= ? and Key < ?"), keyShift);
    executeOnCurrent(QStringLiteral("update SchRepeat set RepeatNumber = RepeatNumber + ? "
                                    "where RepeatNumber >= ? and RepeatNumber < ?"),
                     repeatBase - kSchedulerNumberFloor);
}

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
    // The five lengths must follow the fields SchedulerCounterBody appends, in the same order.
    PdaCmdWriteRecord(handle, recordId, {1, 1, 4, 4, 4}, header, body);
    return 0;
}
