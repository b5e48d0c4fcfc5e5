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
// (ListQuery::lengthSql), if it is kept in `db`.
std::optional<int> keptListLength(platform::db::Database& db, const ListQuery& list);
// The rows `list` holds in `db`: the kept length, else counted.
// `alongItsIndex`: the list is counted along the index SQLite picks for it
// (its table holds other lists too, or the indexes of its orders hold its
// rows alone). Throws DbError.
int countListRows(platform::db::Database& db, const ListQuery& list, bool alongItsIndex);

class ListCount {
public:
    // Starts counting `list` in the database file, on a connection that
    // can only read, and then runs `beside` there. `done` is called on the
    // count's thread once it is over, whether or not it counted. A count
    // still going when the object goes is stopped and waited for.
    ListCount(const QString& databaseFile, ListQuery list, bool alongItsIndex,
              std::function<void(platform::db::Database&)> beside, std::function<void()> done);

    // The count is over: take() returns at once.
    bool finished() const { return m_thread.finished(); }
    // The rows counted, once the count is over (it is waited for); none when
    // it failed.
    std::optional<int> take();

private:
    int m_rows = 0;
    DatabaseThread m_thread; // last: starts once the rest is ready
};

} // namespace viewer
