#pragma once
// When a day changed on both sides the appointment conduit merges it entry by
// entry, by each appointment's Key: what the handheld changed replaces the
// desktop's version, what it no longer holds moves from Current.mdb into
// Recycle.mdb (with its voice attachment removed), and the desktop's version
// of the day then goes back to the handheld. Desktop day records of a date
// the handheld holds under another RecordID take the handheld's RecordID
// first.

#include "SchedulerDayRecord.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaRecordCommands.h"

#include <QtGlobal>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

// True when `database` holds an appointment with this key, with or without
// the change mark (false also on a database error).
bool SchedulerKeyExists(platform::db::Database* database, quint32 key);

// Moves appointment (id, key) out of Current.mdb: a copy goes to Recycle.mdb
// unless Archive.mdb holds the key, and its voice attachment goes with it
// unless another appointment still names it.
void RecycleSchedulerEntry(quint32 id, quint32 key);
// The same for every appointment of `id` whose Key is positive; appointments
// changed on the desktop and not yet sent stay.
void RecycleSchedulerDayRecord(quint32 id);
// Every appointment of `id` into Recycle.mdb, changed on the desktop or not:
// the handheld overriding the desktop, which holds no such day. Voice
// attachments are the voice pass's, which follows the same override.
void RecycleWholeSchedulerDay(quint32 id);
// Decodes the handheld's day record with the merge filter into `day` and
// recycles the desktop appointments of `id` it no longer lists.
DayDecode RecycleMissingSchedulerEntries(quint32 id, QByteArrayView body, DecodedDay& day,
                                         DayEntryFilter filter = DayEntryFilter::Merge);

enum class DayMerge {
    Merged,
    // Not a day record, or an oversized one: nothing merged.
    Skipped,
    // Not decodable or the database refused: what was merged before stays.
    Failed,
};
// Merges a handheld day record into Current.mdb. Not counted as stored. A
// user's first session merges with the filter None: the desktop never held
// any of the handheld's entries, so none of them can be stale.
DayMerge MergeHandheldDayRecord(const PdaRecordHeader& header, QByteArrayView body,
                                DayEntryFilter filter = DayEntryFilter::Merge);

// A day record on both sides: when the handheld changed it since `lastSync`
// (3 seconds or more), or `owed` says an earlier session could not take its
// changes, it is read and merged first, the whole merge or none of it; then
// the handheld's copy is replaced by the desktop's, in the write phase. A
// changed day that could not be read or merged stays on the handheld as it
// is, and `*leftAsIs` (when given) is set for the caller to carry it to the
// next session. Reports through the session flags; false when the session
// ended.
bool ResolveSchedulerConflict(quint32 handle, const PdaRecordHeader& listed,
                              const PdaDateTime& lastSync,
                              DayEntryFilter filter = DayEntryFilter::Merge, bool owed = false,
                              bool* leftAsIs = nullptr);

// The date a keyed listing entry names (year - 1900 unsigned, month, day in
// its low three bytes); invalid for a month outside 1..12 or no such day.
QDate SchedulerKeyDate(quint32 key);
// The RecordID of a desktop day record of the date `key` names, other than
// `id` (the lowest when there are several); nullopt when there is none (or
// the query fails). One query, which reads the whole table.
std::optional<quint32> FindSchedulerDayRecordByDate(quint32 key, quint32 id);
// Renumbers desktop day records to the RecordID the handheld holds their
// date under, one other RecordID per listed day record, chosen as
// FindSchedulerDayRecordByDate chooses it after the renumberings before it.
// The table is read once for the whole listing; when it cannot be read, that
// is reported once and nothing is renumbered.
void RekeySchedulerByDate(const std::vector<PdaKeyedEntry>& listing);
