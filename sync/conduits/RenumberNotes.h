#pragma once
// A handheld record that took an id of the PC's own (RecordIdentity.h) moves
// in several steps: stored on the PC under the new id, written to the
// handheld under it, its old id deleted there. The move is noted (table
// Renumbered of Current.mdb: the table, the old id, the new one) in the
// commit that stores it, or before it where the store goes to another file,
// so that a session cut between the steps leaves a note, and the next one
// knows the copy still under the old id for the entry it is. A record that
// names a renumbered one (an expense its type) follows it through the notes.
//
// The notes of one loss of memory stay until a session carries its
// decision out whole; a new loss of memory drops them, for they name the ids
// of a memory gone. Read as outside input (NoteTables.h).

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <map>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

// Notes that the handheld's record `oldId` of `table` is the PC's `newId`
// now, replacing a note of the same old id; in the transaction `current` has
// open, when it has one. False (reported) when it could not be noted.
// `said` receives a line to log when a table of another shape had to be put
// aside first.
bool NoteRenumbering(platform::db::Database* current, const QString& table, quint32 oldId,
                     quint32 newId, QString* said = nullptr);

struct RenumberingNotes {
    std::map<quint32, quint32> newIdOf; // old id -> new id
    QStringList said;                   // lines to log (NoteTables.h)
};
// The notes of `table`: none when there are none or no table yet; nullopt
// when they cannot be read.
std::optional<RenumberingNotes> ReadRenumberings(platform::db::Database* current,
                                                 const QString& table);

// The notes of these old ids of `table` gone, in one transaction.
void ForgetRenumberings(platform::db::Database* current, const QString& table,
                        const std::vector<quint32>& oldIds);
// Every note gone: the handheld lost its memory again, or a session carried
// the last loss's decision out whole.
bool ForgetAllRenumberings(platform::db::Database* current);
