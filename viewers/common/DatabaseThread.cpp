/*
 * Runs one piece of work on a database connection opened, used and closed on its own thread, and
 * keeps the outcome for the owner.
 */
#include "viewers/common/DatabaseThread.h"

namespace viewer {

DatabaseThread::DatabaseThread(const QString& file, platform::db::Access access, Work work,
                               std::function<void()> done)
    : m_file(file), m_thread([this, access, work = std::move(work), done = std::move(done)] {
          try {
              platform::db::Database db = platform::db::openDatabase(m_file, access);
              db.stopWhen(m_stop);
              work(db, *m_stop);
          } catch (const platform::db::DbError& error) {
              m_failed = true;
              m_error = error;
          } catch (...) {
              // Whatever else went wrong, the work is not done.
              m_failed = true;
          }
          // Stored after the outcome fields, with release order, so a thread that sees finished()
          // true also sees them.
          m_finished.store(true, std::memory_order_release);
          if (done)
              done();
      }) {
}

DatabaseThread::~DatabaseThread() {
    // Set before the join, which would otherwise last as long as the work.
    m_stop->store(true);
    wait();
}

void DatabaseThread::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace viewer
