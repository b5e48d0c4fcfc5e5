#pragma once
// A handheld record stored into Current.mdb and the copies of the same record
// that the PC had put away in Archive.mdb or Recycle.mdb are two commits of two
// files: the copies go only after the record is in. The note of which copies
// go is written in Current.mdb's commit (table DroppedCopies, made when first
// needed), so a cut between the two commits (a kill, a full disk) leaves a
// note beside the copy, and the next routine of the table finishes what the
// note says. Once both commits are in, the notes go. The notes are read as
// outside input (NoteTables.h).

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

struct DroppedCopy {
    quint32 id = 0;
    QString file; // "Archive.mdb" or "Recycle.mdb"
};

// Notes that the copy of record `id` of `table` in `file` goes; in the
// transaction `current` has open, when it has one. False when it could not
// be noted: the copy must then stay. `said` receives a line to log when a
// table of another shape had to be put aside first.
bool NoteDroppedCopy(platform::db::Database* current, const QString& table, quint32 id,
                     const QString& file, QString* said = nullptr);

struct DroppedCopyNotes {
    std::vector<DroppedCopy> notes;
    // Lines to log: a table put aside, notes left out as not Pivane's.
    QStringList said;
};
// The notes of `table`; none when there are none or no table of notes yet;
// nullopt when they cannot be read. A note whose id is no record id or whose
// file is neither of the two is left out, and said.
std::optional<DroppedCopyNotes> ReadDroppedCopies(platform::db::Database* current,
                                                  const QString& table);

// The notes of the copies given, gone, in one transaction.
void ForgetDroppedCopies(platform::db::Database* current, const QString& table,
                         const std::vector<DroppedCopy>& copies);
