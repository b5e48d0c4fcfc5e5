#pragma once
// The desktop side of the appointments: one row of table Scheduler per
// appointment, all appointments of a day sharing the day record's RecordID.
// The record writer turns a handheld day record into rows, the packer turns
// the rows of a RecordID back into a day record and writes it. Rows with a
// negative RecordID are a two-way session's temporary rows.

#include "SchedulerDayRecord.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <vector>

namespace platform::db {
class Database;
class Recordset;
}

inline const QString kSchedulerTable = QStringLiteral("Scheduler");

// The handle of the handheld's "Scheduler Voice Database" in the running
// routine; every entry the packer sends carries it.
extern quint32 g_nSchedulerVoiceDb;

// Day records are ordinary records up to here; above are the category records
// and the special records (the counter record), which no day-record pass
// stores, sends or deletes.
constexpr quint32 kLastSchedulerDayRecordId = 0x7FFFFFFF;
inline bool IsSchedulerDayRecordId(quint32 id) {
    return id <= kLastSchedulerDayRecordId;
}

// Replaces the rows of `id` in `database` by the appointments of the day
// record, all in one transaction. Counts the record as stored. Skipped: not
// a day record, or one with more day entries than the handheld allows (left
// as it is on both sides); Failed: not decodable, or the database refused
// the rows (the old rows stay).
StoreResult StoreSchedulerDayRecord(platform::db::Database* database, quint32 id,
                                    const PdaRecordHeader& header, QByteArrayView body);
// The same keeping only the entries changed on the handheld and those of the
// other station (on `station`); not counted. The first two-way session of a
// user keeps every entry (`filter` None).
StoreResult StoreSchedulerDayRecordForStation(platform::db::Database* database, quint32 id,
                                              const PdaRecordHeader& header, QByteArrayView body,
                                              DayEntryFilter filter = DayEntryFilter::OtherStation);

// Adds one appointment as a row of day record `id` (the header gives the
// header columns). Throws platform::db::DbError.
void InsertSchedulerRow(platform::db::Database& database, quint32 id, const PdaRecordHeader& header,
                        const SchedulerEntry& entry);

// The handheld entry the packer makes of the desktop row the recordset stands
// on: times rounded down to five minutes, the alarm rules of the handheld
// (`alarmFlag`, when given, is set for an entry that rings). Its link still
// waits for its end-time entry.
SchedulerEntry PackedSchedulerEntry(const platform::db::Recordset& rows, quint32 voiceDb = 0,
                                    bool* alarmFlag = nullptr);

// A day record built from the rows of one RecordID, ready to write.
struct PackedDay {
    PdaRecordHeader header;
    QByteArray body;
    std::vector<quint32> fieldLengths;
    int entryCount = 0;
};

enum class DayPack {
    Packed,
    NoRows,
    // More day entries than the handheld decodes, or a date it cannot hold.
    TooLarge,
    Failed,
};

// Builds the day record of `id` from its rows in StartTime order: times
// rounded down to five minutes, the alarm rules of the handheld, end-time
// entries linked in, `voiceDb` in every entry.
DayPack PackSchedulerDayRecord(platform::db::Database* database, quint32 id, quint32 voiceDb,
                               PackedDay& out);

enum class DaySend {
    Sent = 0,
    NoRows = 1,
    // Not packed (too large, a database error) or not taken by the handheld:
    // the change marks stay, so the next session tries again.
    NotSent = 2,
};

// Packs and writes day record `id`, then clears the change marks of its
// rows. Counts the record as sent.
DaySend SendSchedulerDayRecord(platform::db::Database* database, quint32 handle, quint32 id);
// The handheld's day record is deleted and the desktop's written in its
// place, the delete only once the desktop version is packed, so a day that
// cannot be sent stays on the handheld as it is. A day the desktop holds no
// rows of is only deleted.
DaySend ResendSchedulerDayRecord(platform::db::Database* database, quint32 handle, quint32 id);

// Every row of `id` whose Key carries the change mark gets it cleared.
void ClearSchedulerChangeMarks(platform::db::Database* database, quint32 id);

// Deletes the temporary rows (negative RecordID) of the current database.
void DeleteTemporarySchedulerRows();
