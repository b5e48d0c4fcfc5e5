#pragma once
// The memo conduit: the handheld's "Memo Database" and the table Memo of the
// user's databases. A memo is a text, a date text and, optionally, a picture
// that travels inside the record and lives on the PC as a picture file in the
// user's Memo folder. Categories cross through the category pass; everything
// else follows the shared conduit pattern (ConduitPattern.h).

#include "ConduitPattern.h"

#include <QByteArrayView>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kMemoFieldCount = 4;
// The memo date text keeps at most this many characters.
inline constexpr int kMemoDateLength = 10;

const ConduitDesc& MemoConduit();

// Handheld body -> Content and MemoDate (the picture is the writer's).
QVariantMap MemoColumnsFromBody(QByteArrayView body);
// A desktop row -> the four handheld fields: the picture flag, the text, the
// date text and the picture of `picture` when the row names a picture file
// (Filename longer than 3 characters) and it could be read; otherwise flag 0
// and a single NUL byte.
std::vector<QByteArray> MemoFieldsFromRow(const QVariantMap& row,
                                          const std::optional<QByteArray>& picture);

// The conduit's members; results as in ConduitPattern.h. The picture file of a
// stored memo is written whole before its row; a failed write fails the store.
int StoreMemoRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                    QByteArrayView body);
int StoreMemoCategory(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                      QByteArrayView body);
int SendMemoRecord(platform::db::Database* database, quint32 handle, quint32 id);
// `mode` is the category mode (CategorySync.h).
int ArchiveMemoRecords(quint32 handle, int mode);

// The three mode routines: 0 done, 1 failed or stopped.
int SyncMemoPdaToPc(SessionHost& host);
int SyncMemoPcToPda(SessionHost& host);
int SyncMemoTwoWay(SessionHost& host);
