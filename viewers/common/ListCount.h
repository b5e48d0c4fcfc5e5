#pragma once
// The length of a long list, counted on a connection and a thread of its
// own: at 100,000 records the count takes 5 to 30 ms, and it comes right
// after the window's first paint, when the user may already be holding a
// key. The user-interface thread goes on with the keys meanwhile.

#include "viewers/common/DatabaseThread.h"
#include "viewers/common/RecordProgram.h"

#include <functional>
#include <optional>

namespace viewer {

// The list's length as the program keeps it beside its rows
// (ListQuery::lengthSql), if it is kept in `db`: as it is kept, so a
// negative one (damaged) too.
std::optional<int> keptListLength(platform::db::Database& db, const ListQuery& list);
// The rows `list` holds in `db`: the kept length, else counted (also where
// the kept one is negative). `alongItsIndex`: the list is counted along the
// index SQLite picks for it (its table holds other lists too, or the
// indexes of its orders hold its rows alone). Throws DbError.
int countListRows(platform::db::Database& db, const ListQuery& list, bool alongItsIndex);

// A list's length counted, and the length kept beside its rows read at the
// same moment, where the program keeps it: a writer past the triggers that
// keep it (a row replaced by its row number, triggers switched off) leaves
// the two apart, in either direction.
struct ListLength {
    int rows = 0;
    std::optional<int> kept;
    bool keptWrong() const { return kept && *kept != rows; }
};
// Counts the list in `db` whether or not its length is kept, and reads the
// kept one beside. Throws DbError.
ListLength countListLength(platform::db::Database& db, const ListQuery& list, bool alongItsIndex);

class ListCount {
public:
    // Starts counting `list` in the database file (countListLength), on a
    // connection that can only read, and then runs `beside` there. `done` is called on the
    // count's thread once it is over, whether or not it counted. A count
    // still going when the object goes is stopped and waited for.
    ListCount(const QString& databaseFile, ListQuery list, bool alongItsIndex,
              std::function<void(platform::db::Database&)> beside, std::function<void()> done);

    // The count is over: take() returns at once.
    bool finished() const { return m_thread.finished(); }
    // The rows counted and the length kept, once the count is over (it is
    // waited for); none when it failed.
    std::optional<ListLength> take();

private:
    ListLength m_length;
    DatabaseThread m_thread; // last: starts once the rest is ready
};

} // namespace viewer
