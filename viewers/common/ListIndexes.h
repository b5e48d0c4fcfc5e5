#pragma once
// The indexes that serve a program's list in each of its orders, so that the
// list reads its first rows, any page and any row's place without sorting
// the whole list: one per sort code and per lead the descriptor names, over
// the records only (every list's condition asks for RecordID >= 0). The
// templates carry them; a user's database made before gets them from the
// program, on a thread of its own; any other program ignores them.

#include "viewers/common/DatabaseThread.h"
#include "viewers/common/RecordProgram.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace viewer {

struct ListIndex {
    QString name;
    int code = 0; // the sort code it serves
    QString table;
    QString columns; // in the Jet dialect, as the sort orders are written
    // The statement that makes it, unless a database has it already.
    QString createSql() const;
};

// <table>_Order<code>, or <table>_<lead>Order<code>, for each of the
// program's sort codes and leads.
std::vector<ListIndex> listIndexes(const ProgramDescriptor& d);
// <table>_<file column>, for a program whose records name the file beside
// them in a column of their own: a new record takes an id whose file name
// no record names, which is looked up at every add. Made with the list's.
std::optional<ListIndex> fileNameIndex(const ProgramDescriptor& d);
// The file name's index and the descriptor's other look-up indexes: made
// with the list's, also where an index serves the list already.
std::vector<ListIndex> lookUpIndexes(const ProgramDescriptor& d);
// Those of them (the list's, and the look-ups') the database lacks (by
// name). Throws DbError.
std::vector<ListIndex> missingListIndexes(platform::db::Database& db, const ProgramDescriptor& d);

// The lengths of a program's lists, one for each value of the column the
// list's condition fixes (the folder on show), kept by the database itself: a
// table of lengths filled by one count, and triggers on the list table that
// move a length in the writer's own transaction whenever any program adds a
// listed row, removes one or moves one to another value. A list reads its
// length there instead of walking an index over every one of its rows. The
// lengths are made with the list's indexes; where the triggers are not all
// there (a database made before, or read-only, or a table another program
// made anew, which takes its triggers with it) the lists are counted.
struct KeptLengths {
    QString table;
    QString lead; // the column, as the descriptor's lengthsKeptBy names it

    QString name() const; // <table>_<lead>Lengths
    QStringList triggerNames() const;
    // The statements that make the table and its triggers anew, to be run in
    // one transaction.
    QStringList makeSql() const;
    // A query (ListQuery::lengthSql) of one value: the length of the list
    // whose lead is `value` (0 where no row has it); no row while the table
    // and the triggers are not all there (holdsKeptLengths). Throws DbError
    // while no table or view of its name is there.
    QString lengthSql(qint64 value) const;
};

// The program's kept lengths, if its descriptor asks for them.
std::optional<KeptLengths> keptLengths(const ProgramDescriptor& d);
// Whether the database holds the table and every trigger. Throws DbError.
bool holdsKeptLengths(platform::db::Database& db, const KeptLengths& lengths);

// Makes indexes in a database file one after the other, each in its own
// transaction, on a thread of its own: making one takes a moment on a large
// user, holding the file's write lock, and the user-interface thread goes on
// reading meanwhile. An index that cannot be made (the file is read-only,
// or another program keeps it locked) is told in the log and left for the
// next time the program opens the file; the list sorts itself till then.
//
// Kept lengths to make come last, in one transaction: their count goes along
// the indexes just made.
class ListIndexBuild {
public:
    ListIndexBuild(const QString& databaseFile, std::vector<ListIndex> indexes,
                   std::optional<KeptLengths> lengths = std::nullopt);

    const QString& file() const { return m_thread.file(); }
    bool finished() const { return m_thread.finished(); }
    void wait() { m_thread.wait(); }
    // Once finished: an index could not be made.
    bool failed() const { return m_failed.load() || m_thread.failed(); }

private:
    std::atomic_bool m_failed{false};
    DatabaseThread m_thread; // last: starts once the rest is ready
};

} // namespace viewer
