#pragma once
// Purge: the to-dos of the database on show whose due date lies before
// today minus one, two or three weeks or a month (31 days) go, in one
// statement. To-dos without due date stay; their voice rows and samples stay
// for the synchronisation to clear.

#include <QDate>
#include <QDateTime>
#include <QStringList>

namespace viewer {
class RecordDoc;
}

namespace chorebook {

inline const QString kPurgeCaption = QStringLiteral("Purge");
inline const QString kPurgeLabel = QStringLiteral("Delete items older than:");
// The ages in the dialog's order.
const QStringList& PurgeAges();

// The first due day that stays when the age of `index` is chosen at `now`.
QDate PurgeCutOff(const QDateTime& now, int index);

// Deletes the to-dos due before the cut-off from the database the document
// shows; the number deleted. Throws DbError when the database refuses.
qint64 PurgeToDos(viewer::RecordDoc& doc, int index, const QDateTime& now);

} // namespace chorebook
