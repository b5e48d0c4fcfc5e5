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
};

// Whether this session's handheld lost its memory: every record it lists
// is weighed. Otherwise only one under an id a note names is.
bool HandheldMayReuseIds();

// The rule every route asks. `id` is the handheld's id, `notedPcId` the id a
// note gave it (RenumberNotes.h), `same` tells the record in hand from the
// PC's.
Identity IdentifyHandheldRecord(quint32 id, std::optional<quint32> notedPcId,
                                const SameEntryTest& same);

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

