#include "viewers/common/LeftoverSweep.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace viewer {

namespace {

// The sweep gives way to the user: its thread comes last for the processor
// and the disk, so a held key or a paint does not wait behind its pass over
// the folder; never starved, so that closing the program, which waits for
// it, is not held up either. Where the system refuses, it runs as it would
// have.
void yieldToTheUser() {
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 19);
    constexpr int kWhoThread = 1;                // IOPRIO_WHO_PROCESS: a thread's id
    constexpr int kLastBestEffort = 2 << 13 | 7; // IOPRIO_CLASS_BE, its lowest level
    ::syscall(SYS_ioprio_set, kWhoThread, static_cast<int>(thread), kLastBestEffort);
}

} // namespace

LeftoverSweep::LeftoverSweep(const Attachments& attachments, QStringList databases,
                             const QDateTime& writtenBefore, std::function<void()> done)
    : m_thread([this, attachments, databases = std::move(databases), writtenBefore,
                done = std::move(done)] {
          yieldToTheUser();
          try {
              QSet<QString> named;
              for (const QString& file : databases) {
                  if (!platform::files::isFile(file))
                      continue;
                  // Connections of the thread's own: the document's belong to
                  // the user-interface thread.
                  platform::db::Database db =
                      platform::db::openDatabase(file, platform::db::Access::ReadOnly);
                  db.stopWhen(m_stop);
                  for (const QString& name : attachments.namesOfAll(db))
                      named.insert(name.toLower());
              }
              if (!m_stop->load())
                  m_found = attachments.leftovers(named, writtenBefore);
          } catch (...) {
              // A name no row is known not to hold may be a record's.
              m_found.clear();
          }
          m_finished.store(true, std::memory_order_release);
          if (done)
              done();
      }) {
}

LeftoverSweep::~LeftoverSweep() {
    m_stop->store(true);
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<Leftover> LeftoverSweep::take() {
    if (m_thread.joinable())
        m_thread.join();
    return std::move(m_found);
}

} // namespace viewer
