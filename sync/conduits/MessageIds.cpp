#include "MessageIds.h"

#include "platform/db/Database.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/profiles/CategorySync.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/IdRanges.h"
#include "sync/records/MailStore.h"
#include "sync/records/RecordRows.h"

#include <QDateTime>
#include <algorithm>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

constexpr int kListingCap = 12000;
// A handheld entry this much newer than the last exchange or less was
// already exchanged: packed dates keep only even seconds.
constexpr int kUnchangedSeconds = 2;

QDateTime now() {
    return QDateTime::currentDateTime();
}

// The message ids the desktop listed after `since`, in table order; empty
// when they cannot be read.
QStringList messageIdsAfter(const QDateTime& since) {
    QStringList ids;
    Database* current = g_pCurrentDb.get();
    if (!isOpen(current))
        return ids;
    try {
        Recordset rows =
            current->openRecordset(RecordsetType::Snapshot,
                                   QStringLiteral("select MessageID from %1 where ModifyDate > ?")
                                       .arg(kEmailMessageIdTable),
                                   {since});
        for (; !rows.isEof(); rows.moveNext())
            ids << rows.value(0).toString();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Fetched mail ids not read"), e);
        ids.clear();
    }
    return ids;
}

// Sends every non-empty id of `ids`, counting down from `nextId`. False when
// the exchange must end here: the session ended, the station's range ran
// out, or the handheld refused one (then the next exchange carries them all
// again).
bool sendMessageIds(quint32 handle, const QStringList& ids, qint64 nextId) {
    const qint64 floor = StationFloor(g_nStation);
    bool allWritten = true;
    for (const QString& id : ids) {
        if (!id.isEmpty()) {
            if (nextId < floor) {
                ReportFailedStep(QStringLiteral("Fetched mail ids not sent"),
                                 QString::fromLatin1(kMessageIdDatabase),
                                 QStringLiteral("no record id left on station %1").arg(g_nStation));
                return false;
            }
            const int written = SendMessageIdRecord(handle, static_cast<quint32>(nextId), id);
            if (written != kPdaWriteDone) {
                ReportFailedStep(QStringLiteral("Fetched mail id %1 not sent")
                                     .arg(idText(static_cast<quint32>(nextId))),
                                 QString::fromLatin1(kMessageIdDatabase),
                                 QStringLiteral("the handheld did not take it"));
                allWritten = false;
            }
            --nextId;
        }
        if (!SessionGoesOn())
            return false;
    }
    return allWritten;
}

} // namespace

qint64 MessageIdStartId(int station, const std::vector<PdaRecordHeader>& listing) {
    const qint64 top = StationTop(station);
    const qint64 floor = StationFloor(station);
    qint64 start = top;
    for (const PdaRecordHeader& entry : listing) {
        const qint64 id = entry.recordId;
        if (id >= floor && id <= top)
            start = std::min(start, id - 2);
    }
    return start;
}

void SyncMessageIds() {
    if (!SessionGoesOn() || !EnterReadPhase())
        return;
    quint32 handle = 0;
    QByteArray info;
    if (PdaCmdOpenDatabase(QByteArrayView(kMessageIdDatabase), &handle, &info) != kPdaCmdDone ||
        !SessionGoesOn())
        return;
    int count = 0;
    std::vector<PdaRecordHeader> listing;
    if (PdaCmdListRecords(handle, &count, &listing) != kPdaCmdDone || !SessionGoesOn() ||
        count > kListingCap)
        return;
    if (count == 0)
        listing.clear();
    const qint64 startId = MessageIdStartId(g_nStation, listing);

    PdaDateTime last;
    GetLastSyncDate(kMessageIdReferenceRow, last);
    for (const PdaRecordHeader& entry : listing) {
        if (DateDiffSeconds(UnpackPdaDateTime(entry.modifyDate), last) <= kUnchangedSeconds)
            continue;
        if (!EnterReadPhase())
            return;
        PdaRecordHeader header;
        QByteArray body;
        const bool read = PdaCmdReadRecord(handle, entry.recordId, &header, &body) == kPdaCmdDone;
        if (!SessionGoesOn() || !EnterWritePhase())
            return;
        if (read)
            AddMessageId(entry.recordId, header, body);
    }

    // The reference time at whole seconds: the rows this exchange stamps are
    // never later than the time it records at its end, so none comes again.
    const QStringList ids = messageIdsAfter(PdaDateTimeToDateTime(last));
    if (!EnterWritePhase() || !sendMessageIds(handle, ids, startId))
        return;

    PdaCmdPing();
    SetLastSyncDate(kMessageIdReferenceRow);
    // Rows dated in the future come back to the reference time just written,
    // so a later exchange does not send them again.
    PdaDateTime reference;
    GetLastSyncDate(kMessageIdReferenceRow, reference);
    if (isOpen(g_pCurrentDb.get())) {
        const QDateTime clamp = PdaDateTimeToDateTime(reference);
        const platform::db::ExecResult result = g_pCurrentDb->tryExecute(
            QStringLiteral("update %1 set ModifyDate = ? where ModifyDate > ?")
                .arg(kEmailMessageIdTable),
            {clamp, clamp});
        if (!result.ok())
            ReportFailedStep(QStringLiteral("Future fetched mail ids not dated"), *result.error);
    }
}

int AddMessageId(quint32 /*id*/, const PdaRecordHeader& /*header*/, QByteArrayView body) {
    QByteArray field;
    GetRecordField(0, body, &field);
    const QString messageId = TextFromPda(field);
    Database* current = g_pCurrentDb.get();
    if (messageId.isEmpty() || !isOpen(current))
        return 1;
    try {
        // An exchange that did not finish reads the same handheld entries
        // again next time.
        const Recordset listed =
            current->openRecordset(RecordsetType::Snapshot,
                                   QStringLiteral("select MessageID from %1 where MessageID = ?")
                                       .arg(kEmailMessageIdTable),
                                   {messageId});
        if (!listed.isEof())
            return 1;
        current->execute(QStringLiteral("insert into %1 (ModifyDate, MessageID) values (?, ?)")
                             .arg(kEmailMessageIdTable),
                         {now(), messageId});
        return 0;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Fetched mail id not added"), e);
        return 1;
    }
}

int SendMessageIdRecord(quint32 handle, quint32 id, const QString& messageId) {
    const QByteArray text = EncodeWindows1252(messageId);
    QByteArray body;
    if (!AppendRecordField(body, text))
        return kPdaWriteRefused;
    PdaRecordHeader header;
    header.recordId = id;
    header.bodyLength = PaddedBodyLength(body.size());
    header.modifyDate = PackPdaDateTime(OleDateToPdaDateTime(now()));
    header.fieldCount = 1;
    return PdaCmdWriteRecord(handle, id, {static_cast<quint32>(text.size())}, header, body);
}
