#include "viewers/common/LeftoverSweep.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"

namespace viewer {

LeftoverSweep::LeftoverSweep(const Attachments& attachments, QStringList databases,
                             const QDateTime& writtenBefore, std::function<void()> done)
    : m_thread([this, attachments, databases = std::move(databases), writtenBefore,
                done = std::move(done)] {
          try {
              QSet<QString> named;
              for (const QString& file : databases) {
                  if (!platform::files::isFile(file))
                      continue;
                  // Connections of the thread's own: the document's belong to
                  // the user-interface thread.
                  platform::db::Database db = platform::db::openDatabase(file);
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
