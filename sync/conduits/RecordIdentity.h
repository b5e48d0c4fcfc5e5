#pragma once
// Which of the PC's records a handheld record is. A handheld that lost its
// memory (a hard reset: its batteries ran flat) numbers its records anew, and
// what its owner makes on it before the next session takes the ids the PC
// keeps for other entries, in Current.mdb, Archive.mdb or Recycle.mdb. Every
// route that stores, files or merges a handheld record by its id asks here
// first (the conduits' routines, their archive pass, the appointment days):
// such a record is another entry, and takes an id of the PC's own on both
// sides, noted in the commit that stores it (RenumberNotes.h). A handheld
// record under an id a note names, which is still the entry the note moved,
// is what a session cut short left behind: it is that entry, not a new one.
//
// What "the same entry" means is the table's: the fields a record travels
// with for the conduits, the day for the appointment days.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

// What a desktop database keeps under the id of a handheld record.
enum class RecordMatch {
    NoRow, // nothing
    Same,  // the same entry
    Other, // another entry, or one that cannot be read or packed to tell
};

// Whether the handheld record in hand is the PC's record `pcId` of
// `database`.
using SameEntryTest = std::function<RecordMatch(platform::db::Database* database, quint32 pcId)>;

enum class HandheldRecord {
    AsListed, // the PC knows it by its id (or does not hold the id at all)
    Leftover, // the copy a cut session left under its old id of the entry
              // now `pcId`: it is that entry
    Another,  // another entry than the PC's of its id: it takes an id of
              // the PC's own
};

// "Current.mdb", "Archive.mdb", "Recycle.mdb": the user's three databases
// with the names the log gives them.
struct UserFile {
    platform::db::Database* database;
    QString name;
};
std::vector<UserFile> UserRecordFiles();

struct Identity {
    HandheldRecord kind = HandheldRecord::AsListed;
    quint32 pcId = 0;
    // Another: the files that keep another entry under the id.
    std::vector<UserFile> otherIn;
    // AsListed under an id a note names: the PC's own entry of the id stands
    // there, written back to the handheld, so the note has done its work.
    bool noteSpent = false;
    // Leftover: changed on the handheld since the note was made, so its own
    // version, not the PC's, is what moves to the new id.
    bool changed = false;
};

// Whether this session's handheld lost its memory: every record it lists
// is weighed. Otherwise only one under an id a note names is.
bool HandheldMayReuseIds();
// The same for one table: a decision carried on after a cut runs a table
// whose part of it the cut session had committed as for a handheld that kept
// its memory. What stands on the handheld there is what the PC wrote (and
// what the owner made or changed since, under ids the restore's ranges gave),
// and weighed again, a record the PC restored and its owner then changed
// would be taken for another entry.
bool HandheldMayReuseIdsIn(const QString& table);
// Nothing the PC wrote can stand on the handheld in this table yet: it lost
// its memory just now, or the decision carried on never began the table.
bool HandheldFreshIn(const QString& table);

// The rule as the appointment days ask it. `id` is the handheld's id,
// `notedPcId` the id a note gave it (RenumberNotes.h), `same` tells the
// record in hand from the PC's: a record under a noted id that is no longer
// the entry the note moved is weighed as one made since.
Identity IdentifyHandheldRecord(quint32 id, std::optional<quint32> notedPcId,
                                const SameEntryTest& same);

// A handheld record to weigh, with what the session knows beside it.
struct HandheldWeighing {
    quint32 id = 0;
    // The id a note gave the entry that stood under `id` (RenumberNotes.h).
    std::optional<quint32> notedPcId;
    // The handheld lists `notedPcId` as well: the entry stands there already.
    bool notedIdListed = false;
    // Weighed as on a handheld that lost its memory (HandheldMayReuseIdsIn).
    bool lost = false;
    // And nothing the PC wrote stands in the table yet (HandheldFreshIn).
    bool fresh = false;
};
// The rule as the conduits ask it. A record under a noted id is the entry the
// note moved while it is that entry, or while the handheld does not hold the
// entry, live in Current.mdb, under its new id yet (changed since, it is
// still that entry, not yet moved); otherwise it is the PC's own entry of the
// id, which the restore wrote back there, changed since or not, and the note
// is spent. Where
// nothing the PC wrote stands on the handheld yet (`fresh`), a record the
// same as a row of Archive.mdb or Recycle.mdb only was made since, typed in
// again: it is another entry than that row, which the PC put away.
Identity IdentifyHandheldRecord(const HandheldWeighing& record, const SameEntryTest& same);

// The next id of the PC's own for `table`, as a record made on the PC takes
// it: below NewPC, past every id the user's three databases hold (also where
// one cannot be read, so an id is never given twice), never below this
// station's range. Given out at once (NewPC), so it is never given twice.
// nullopt when the range is used up.
std::optional<quint32> TakePcRecordId(const QString& table);

struct PdaRecordHeader;
class QByteArray;

enum class HandheldMove {
    Moved,      // under `to` now, and no longer under `from`
    NotWritten, // the handheld refused it under `to` (or its fields cannot be
                // read): it stands under `from` as before
    SessionOver,
};
// The handheld's own record, as it was read (`header`, `body`), written under
// `to` and then deleted under `from`, in the handheld's write phase, which it
// leaves in its read phase: a cut in between leaves it under one of the two
// ids at least. With `from` equal to `to` the record is written over itself
// (the caller deleted it). Large records go in acknowledged blocks
// (`largeWrites`, `largeThreshold` as the conduit's).
HandheldMove MoveHandheldRecord(quint32 handle, quint32 from, quint32 to,
                                const PdaRecordHeader& header, const QByteArray& body,
                                bool largeWrites, int largeThreshold);
