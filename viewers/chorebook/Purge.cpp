#include "viewers/chorebook/Purge.h"

#include "platform/db/Database.h"
#include "viewers/common/RecordDoc.h"

#include <array>

namespace chorebook {

namespace {

constexpr std::array<int, 4> kDays = {7, 14, 21, 31};

} // namespace

const QStringList& PurgeAges() {
    static const QStringList ages = {QStringLiteral("1 week"), QStringLiteral("2 weeks"),
                                     QStringLiteral("3 weeks"), QStringLiteral("1 month")};
    return ages;
}

QDate PurgeCutOff(const QDateTime& now, int index) {
    const int days = kDays.at(static_cast<std::size_t>(std::clamp(index, 0, 3)));
    return now.date().addDays(-days);
}

qint64 PurgeToDos(viewer::RecordDoc& doc, int index, const QDateTime& now) {
    // The cut-off is midnight at the start of its day: a to-do due on that
    // day stays, whatever time its date carries. A Null due date is never
    // before anything.
    return doc.recordDb().execute(QStringLiteral("DELETE * FROM ToDo WHERE ToDoDate < ?"),
                                  {QDateTime(PurgeCutOff(now, index), QTime(0, 0))});
}

} // namespace chorebook
