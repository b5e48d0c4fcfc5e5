/*
 * Translates exception records between the handheld's two fields and rows of SchException, one row
 * per excepted day. Storing and merging share addDays, which decodes the body, opens a
 * transaction, lets a prepare step say which days are already held, and inserts the rest. The
 * int-returning functions wrap this for callers that expect 0 or 1. RepointSchExceptionRows works
 * the other way round: it finds rows by repeat number and gives them the handheld's record id.
 */
#include "ExceptionRecords.h"

#include "RepeatConduits.h"
#include "RepeatRecords.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/conduits/StoreBatch.h"
#include "sync/conduits/ValueNotes.h"
#include "sync/host/SessionState.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/SyncCounter.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/SqlHelpers.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QTime>
#include <QtEndian>
#include <functional>

using platform::db::Database;
using platform::db::DbError;
using platform::db::RecordsetType;

namespace {

const QString kTable = QStringLiteral("SchException");

// A day is stored as its midnight; MergeSchExceptionRows takes the date part back out to compare
// days.
QVariant dayValue(const QDate& day) {
    return QDateTime(day, QTime(0, 0));
}

// One row of the record: the handheld's header columns, its repeat number and
// one day.
void insertRow(Database& database, const QVariantMap& header, qint32 repeatNumber,
               const QDate& day) {
    auto column = [&header](const char* name) { return header.value(QString::fromLatin1(name)); };
    database.execute(QStringLiteral("insert into SchException (RecordID, ModifyDate, Category, "
                                    "Secret, Lock, RepeatNumber, ExceptionDate) values (?, ?, ?, "
                                    "?, ?, ?, ?)"),
                     {column("RecordID"), column("ModifyDate"), column("Category"),
                      column("Secret"), column("Lock"), repeatNumber, dayValue(day)});
}

// Reports a body that does not decode both in the log and through NoteImpossibleValue, so callers
// just skip the record or return failure.
std::optional<SchExceptionRecord> decodeOrWarn(quint32 id, QByteArrayView body) {
    std::optional<SchExceptionRecord> record = DecodeSchExceptionBody(body);
    if (!record) {
        qWarning().noquote() << "Exception record" << idText(id) << "is damaged or names no repeat";
        NoteImpossibleValue(QStringLiteral("a damaged field or no repeat number"));
    }
    return record;
}

} // namespace

std::optional<SchExceptionRecord> DecodeSchExceptionBody(QByteArrayView body) {
    const RecordField number = ReadRecordField(body, 0);
    const RecordField days = ReadRecordField(body, 1);
    // The number must have four bytes because qFromLittleEndian reads that many without knowing
    // the length. A days field that is merely absent is no damage: the record then decodes with no
    // dates.
    if (number.status != FieldStatus::Found || number.bytes.size() < 4 ||
        days.status == FieldStatus::Damaged)
        return std::nullopt;
    SchExceptionRecord record;
    record.repeatNumber = qFromLittleEndian<qint32>(number.bytes.constData());
    const QByteArrayView bytes(days.bytes);
    // Takes whole groups of three and stops at the remainder: of 7 bytes, the groups at 0 and 3
    // are read and the closing zero at 6 is left. A group that names no day is passed over without
    // ending the list.
    for (qsizetype at = 0; at + 3 <= bytes.size(); at += 3) {
        if (const std::optional<QDate> day = PdaDayFromBytes(bytes.sliced(at, 3)))
            record.dates.push_back(*day);
    }
    return record;
}

// Two rows with valid days give a 4-byte number and 3 + 3 + 1 = 7 bytes of days. Without rows the
// number is 0 and the days field is just its zero byte.
std::vector<QByteArray> SchExceptionFieldsFromRows(const std::vector<QVariantMap>& rows) {
    QByteArray number(4, '\0');
    if (!rows.empty())
        qToLittleEndian(
            static_cast<qint32>(rows.front().value(QStringLiteral("RepeatNumber")).toLongLong()),
            number.data());
    QByteArray days;
    for (const QVariantMap& row : rows) {
        // Three 0xFF bytes stand for a value that gives no day, so such a row adds nothing to the
        // field.
        const QByteArray day = PdaDayBytes(row.value(QStringLiteral("ExceptionDate")));
        if (day != QByteArray(3, static_cast<char>(0xFF)))
            days += day;
    }
    days += '\0';
    return {number, days};
}

namespace {

// Adds a row for each of the handheld record's days that `held` lacks, after
// `prepare`, all in one transaction: a damaged record or a refusal leaves the
// rows as they were.
StoreResult addDays(Database* database, quint32 id, const PdaRecordHeader& header,
                    QByteArrayView body, const char* what,
                    const std::function<QSet<QDate>(Database&)>& prepare) {
    // Decoding comes before the transaction, so a damaged body is turned away before prepare can
    // delete or read anything.
    const std::optional<SchExceptionRecord> record = decodeOrWarn(id, body);
    if (!record || !isOpen(database))
        return StoreResult::Failed;
    const QVariantMap columns = ConduitHeaderColumns(id, header);
    try {
        platform::db::Transaction transaction(*database);
        // prepare must run before the inserts and inside the transaction: the storing variant
        // deletes the record's rows here, and a later refusal has to undo that deletion too.
        QSet<QDate> held = prepare(*database);
        for (const QDate& day : record->dates) {
            if (held.contains(day))
                continue;
            insertRow(*database, columns, record->repeatNumber, day);
            // Remembering each inserted day also drops repeats within the body: a list of 5 May, 5
            // May, 6 May adds two rows, not three.
            held.insert(day);
        }
        transaction.commit();
        return StoreResult::Stored;
    } catch (const DbError& e) {
        ReportFailedStep(
            QStringLiteral("Exception record %1 %2").arg(idText(id), QString::fromLatin1(what)), e);
        return StoreResult::Failed;
    }
}

} // namespace

StoreResult StoreSchExceptionRows(const ConduitDesc& /*desc*/, Database* database, quint32 id,
                                  const PdaRecordHeader& header, QByteArrayView body) {
    // The old rows go first and the empty set says that no day is held, so each distinct day of
    // the body gets a new row.
    return addDays(database, id, header, body, "not stored", [id](Database& db) {
        db.execute(QStringLiteral("delete from SchException where RecordID = ?"),
                   {static_cast<qint32>(id)});
        return QSet<QDate>();
    });
}

StoreResult MergeSchExceptionRows(const ConduitDesc& /*desc*/, Database* database, quint32 id,
                                  const PdaRecordHeader& header, QByteArrayView body) {
    // Returns the days already in the table and changes no row. With 1 and 2 May held and 2 and 3
    // May in the body, only 3 May is inserted; the existing rows keep their own header columns.
    return addDays(database, id, header, body, "not merged", [id](Database& db) {
        QSet<QDate> held;
        for (auto rows = db.openRecordset(
                 RecordsetType::Snapshot,
                 QStringLiteral("select ExceptionDate from SchException where RecordID = ?"),
                 {static_cast<qint32>(id)});
             !rows.isEof(); rows.moveNext())
            held.insert(rows.value(0).toDateTime().date());
        return held;
    });
}

int StoreSchExceptionRecord(Database* database, quint32 id, const PdaRecordHeader& header,
                            QByteArrayView body) {
    // Only Failed becomes 1; any other result counts as done.
    return StoreConduitRecord(SchExceptionConduit(), database, id, header, body) ==
                   StoreResult::Failed
               ? 1
               : 0;
}

int SendSchExceptionRecord(Database* database, quint32 handle, quint32 id) {
    return SendConduitRecord(SchExceptionConduit(), database, handle, id) == SendResult::Failed ? 1
                                                                                                : 0;
}

int MergeSchExceptionDates(Database* database, quint32 id, const PdaRecordHeader& header,
                           QByteArrayView body) {
    const StoreResult result =
        MergeSchExceptionRows(SchExceptionConduit(), database, id, header, body);
    if (result != StoreResult::Stored)
        return 1;
    // Reached on Stored, which addDays also returns when each day was already held, so a merge
    // that adds no row is counted as well.
    ++g_nStoredOnPcCount;
    return 0;
}

void RepointSchExceptionRows(quint32 handle, std::vector<PdaRecordHeader>& listed) {
    Database* current = g_pCurrentDb.get();
    // The updates share transactions, as the routine's stores do.
    StoreBatch batch;
    for (PdaRecordHeader& entry : listed) {
        const quint32 id = entry.recordId;
        if (id >= kCategoryRecordBase)
            continue;
        // A fresh header and body each time: a failed read must not leave the
        // previous record's repeat number to re-point by.
        PdaRecordHeader header;
        QByteArray body;
        const int rc = PdaCmdReadRecord(handle, id, &header, &body);
        // Asked before rc is looked at: once the session is over, the pass ends here instead of
        // warning about each remaining record.
        if (!SessionGoesOn())
            return;
        if (rc != kPdaCmdDone) {
            qWarning().noquote() << "Exception record" << idText(id)
                                 << "not read; its rows keep their ids";
            continue;
        }
        // The entry takes the fresh header even if the body then turns out to be damaged or the
        // database is not open.
        entry = header;
        const std::optional<SchExceptionRecord> record = decodeOrWarn(id, body);
        if (!record || !isOpen(current))
            continue;
        // The batch is joined before the update so that the update falls within its shared
        // transaction.
        batch.join(current);
        // Rows that already have this id are left alone, as are rows with a negative one. If two
        // listed records name the same repeat number, the later one ends up with the rows.
        // tryExecute hands back the error instead of throwing, so a refusal is reported and the
        // loop goes on to the next record.
        const platform::db::ExecResult result = current->tryExecute(
            QStringLiteral("update SchException set RecordID = ? where RepeatNumber = ? and "
                           "RecordID >= 0 and RecordID <> ?"),
            {static_cast<qint32>(id), record->repeatNumber, static_cast<qint32>(id)});
        batch.recordDone();
        if (!result.ok())
            ReportFailedStep(
                QStringLiteral("Rows of exception record %1 not re-pointed").arg(idText(id)),
                *result.error);
    }
}
