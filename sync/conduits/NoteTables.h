#pragma once
// The notes a routine keeps in the user's Current.mdb to finish a change of
// two steps at the next routine (the copies a stored record drops, the ids a
// handheld record was given anew). They lie in the user's own file, beside
// the records, where a person or another program may have put anything: they
// are read as outside input. A table of another shape is put aside under a
// name of its own, never deleted, and a fresh one is made; a note whose
// values the writer never writes is left where it is, out of the work, and
// said; the look-ups go through an index, so a table of many notes costs one
// pass.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

struct NoteTableShape {
    QString name;        // the table
    QString columns;     // its column definitions, as "create table" takes them
    QStringList names;   // the columns a table of this shape has, in order
    QString indexedOn;   // the columns of its index
};

enum class NoteTableState {
    Missing,  // no such table (and none was to be made)
    Ready,    // the table, of its shape, with its index
    Unusable, // it could not be read, put aside or made
};

// The table of `shape` in `database`, made (with its index) when missing and
// `create`. One of another shape is renamed to "<name>PutAside" (or
// "<name>PutAside2" ...), with what it holds, and `said` receives the line
// that says so, naming the file, the table and the new name; a fresh one is
// then made when `create`.
NoteTableState PrepareNoteTable(platform::db::Database* database, const NoteTableShape& shape,
                                bool create, QString* said);

// The notes of `table` in a table of `shape` (its column TableName), the
// values of `columns` of each; none when there is no such table yet (a line
// in `said` when one of another shape was put aside); nullopt when they
// cannot be read.
struct NoteRows {
    std::vector<QVariantList> rows;
    QStringList said;
};
std::optional<NoteRows> ReadNoteRows(platform::db::Database* database, const NoteTableShape& shape,
                                     const QString& table, const QStringList& columns);

// The notes of `table` whose `keys` hold each of `values` gone, in one
// transaction; an error is reported as a failed step, a missing table is
// none.
void ForgetNoteRows(platform::db::Database* database, const NoteTableShape& shape,
                    const QString& table, const QStringList& keys,
                    const std::vector<QVariantList>& values);

// A 32-bit record id as the notes hold it (signed, as every RecordID is
// stored); nullopt for any other value: a number outside that range, a
// fraction, a text.
std::optional<quint32> NotedId(const QVariant& value);

// "<n> notes of <table> in <file> are not ones Pivane writes (...); they are
// left as they are", the line for notes left out of the work.
QString UnreadNotesLine(platform::db::Database* database, const QString& table, int count,
                        const QString& why);
