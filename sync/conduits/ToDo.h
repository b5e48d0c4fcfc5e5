#pragma once
// The to-do conduit: the handheld's "To Do List Database" and the table ToDo
// of the user's databases, then the to-dos' voice attachments (ToDoVoice and
// "To Do Sound Database"). Records carry seven fields; everything else
// follows the shared conduit pattern (ConduitPattern.h). No dialog: a record
// changed on both sides goes to the newer side, and equal dates leave it be.

#include "ConduitPattern.h"

#include <QByteArrayView>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kToDoFieldCount = 7;

// The table, the handheld database and the conversions below, as the pattern
// uses them.
const ConduitDesc& ToDoConduit();

// Handheld body -> the table's own columns. Out-of-range values are clamped:
// a completed byte other than 1 is not completed, an alarm status above 3
// and a priority outside 1..5 become 0. The voice id is kept only for an alarm
// that speaks (status 2 or 3). Date texts go through ParseToDoDate; no date
// is Null.
QVariantMap ToDoColumnsFromBody(QByteArrayView body);
// A desktop row (by column name) -> the seven handheld fields. nullopt for a
// category row: it is never packed as a to-do.
std::optional<std::vector<QByteArray>> ToDoFieldsFromRow(const QVariantMap& row);

// The conduit's members; results as in ConduitPattern.h (0 done, 1 failed).
int StoreToDoRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                    QByteArrayView body);
int StoreToDoCategory(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                      QByteArrayView body);
// 1 for a category id (refused, nothing sent) or a row that cannot be read,
// packed or written; 0 otherwise, also when the row does not exist.
int SendToDoRecord(platform::db::Database* database, quint32 handle, quint32 id);
int MoveToDoRow(platform::db::Database* source, platform::db::Database* target, quint32 id);
int MoveToDoCategoryRow(platform::db::Database* source, platform::db::Database* target, quint32 id);
int ArchiveToDoRecords(quint32 handle);

// The three mode routines: 0 when the to-dos and their voice attachments were
// synchronised, 1 when either failed or the session was stopped.
int SyncToDoPdaToPc(SessionHost& host);
int SyncToDoPcToPda(SessionHost& host);
int SyncToDoTwoWay(SessionHost& host);
