#pragma once
// What a kill of the program left in its attachment folder (working copies,
// the files its dialogs make before a record takes them, record files no row
// names), looked for on a thread of its own: one pass over the folder and one
// read of the names the rows of each database hold, however many records the
// user has, while the window shows the list and takes keys. What it finds is
// cleared on the user-interface thread (RecordDoc::clearLeftovers), each file
// only while it is still the one found.

#include "viewers/common/Attachments.h"

#include <QDateTime>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform::db {
class Database;
}

namespace viewer {

class LeftoverSweep {
public:
    // Starts looking in the folder of `attachments`; `databases` are the
    // files whose rows name the records' files (one that is not there names
    // none). `done`, when given, is called on the sweep's thread once it is
    // over.
    LeftoverSweep(const Attachments& attachments, QStringList databases,
                  const QDateTime& writtenBefore, std::function<void()> done = {});
    // A sweep still going is stopped, and its thread waited for.
    ~LeftoverSweep();
    LeftoverSweep(const LeftoverSweep&) = delete;
    LeftoverSweep& operator=(const LeftoverSweep&) = delete;

    // The sweep is over: take() returns at once.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // What it found (it is waited for); nothing when a database could not
    // be read, as then no record file can be told to be nobody's.
    std::vector<Leftover> take();

private:
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    std::atomic_bool m_finished{false};
    std::vector<Leftover> m_found;
    std::thread m_thread; // last: starts once the rest is ready
};

} // namespace viewer
