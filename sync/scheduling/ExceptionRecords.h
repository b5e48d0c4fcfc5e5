#pragma once
// Exceptions of repeating appointments: the records of the handheld's
// "Scheduler Exception Database" (the repeat number and the list of excepted
// days) against table SchException, one row per excepted day, all rows of a
// record sharing its RecordID. The conduit around them is in
// RepeatConduits.h.

#include "sync/conduits/ConduitPattern.h"

#include <QByteArrayView>
#include <QDate>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kSchExceptionFieldCount = 2;

struct SchExceptionRecord {
    qint32 repeatNumber = 0;
    // In the record's order; bytes that name no day are left out.
    std::vector<QDate> dates;
};

// Handheld body -> repeat number and days (three bytes a day; the closing
// zero byte and any other remainder are not a day). nullopt when a field is
// damaged or the repeat number is shorter than four bytes: such a record
// names no repeat.
std::optional<SchExceptionRecord> DecodeSchExceptionBody(QByteArrayView body);

// The rows of one record, in the order they were added -> field 0 (the first
// row's repeat number) and field 1 (each row's day, then a zero byte). Rows
// without a day that the bytes can hold are left out.
std::vector<QByteArray> SchExceptionFieldsFromRows(const std::vector<QVariantMap>& rows);

// The writer: the record's rows in `database` are replaced by one row per day
// in one transaction (a record without days leaves none). Failed, with the old
// rows kept, when the body is damaged or the database refuses.
StoreResult StoreSchExceptionRows(const ConduitDesc& desc, platform::db::Database* database,
                                  quint32 id, const PdaRecordHeader& header, QByteArrayView body);
// Adds to the record's rows in `database` a row for every day of the handheld
// copy they lack, with the handheld's header columns and repeat number, all or
// none. Merging the same copy again adds nothing.
StoreResult MergeSchExceptionRows(const ConduitDesc& desc, platform::db::Database* database,
                                  quint32 id, const PdaRecordHeader& header, QByteArrayView body);

// The conduit's members: 0 done, 1 when the database refused or the handheld
// did not take the record.
int StoreSchExceptionRecord(platform::db::Database* database, quint32 id,
                            const PdaRecordHeader& header, QByteArrayView body);
int SendSchExceptionRecord(platform::db::Database* database, quint32 handle, quint32 id);
int MergeSchExceptionDates(platform::db::Database* database, quint32 id,
                           const PdaRecordHeader& header, QByteArrayView body);

// For every listed handheld exception record, the current database's rows of
// its repeat number take its RecordID, so a repeat's days are one record on
// both sides. Each record is read afresh (the header read replaces its
// entry); one that cannot be read re-points nothing, and the pass stops when
// the session ends. Category entries are skipped.
void RepointSchExceptionRows(quint32 handle, std::vector<PdaRecordHeader>& listed);
