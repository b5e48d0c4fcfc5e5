#pragma once
// The sketch conduit: the handheld's "Sketch Database" and the table Sketch
// of the user's databases, with the picture files in the user's Sketch
// folder. A sketch is a title and a picture; a desktop sketch whose picture
// file is missing or unreadable never goes to the handheld (and its copy there
// stays). Categories travel only from the handheld: the archive pass rewrites
// them into Current.mdb at every session. The routines count down the
// remaining-record line. Everything else follows the shared conduit pattern
// (ConduitPattern.h).

#include "ConduitPattern.h"

#include <QByteArrayView>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kSketchFieldCount = 2;

const ConduitDesc& SketchConduit();

// A desktop row and its handheld picture -> the two handheld fields.
std::vector<QByteArray> SketchFieldsFromRow(const QVariantMap& row, const QByteArray& picture);

// The conduit's members; results as in ConduitPattern.h. The picture file of a
// stored sketch is written whole before its row; a failed write fails the store.
int StoreSketchRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                      QByteArrayView body);
int StoreSketchCategory(platform::db::Database* database, quint32 id,
                        const PdaRecordHeader& header, QByteArrayView body);
int SendSketchRecord(platform::db::Database* database, quint32 handle, quint32 id);
int ArchiveSketchRecords(quint32 handle);
// The rows of the id go; their picture files stay.
void DeleteSketchRow(platform::db::Database* database, quint32 id);
void DeleteSketchRows(platform::db::Database* first, platform::db::Database* second, quint32 id);

// The three mode routines: 0 done, 1 failed or stopped.
int SyncSketchPdaToPc(SessionHost& host);
int SyncSketchPcToPda(SessionHost& host);
int SyncSketchTwoWay(SessionHost& host);
