#pragma once
// The voice memo conduit: the handheld's "VoxMemoDatabase" and the table
// Voice of the user's databases. A memo is a recording date, a title and a
// sample; the sample's bytes live unchanged in the file "%08x.alp" of the
// record id in the user's Vox folder, one file per id, shared by the id's
// Current, Archive and Recycle rows.
//
// A handheld memo is replaced or deleted only once the desktop's sample is
// read and ready to go; a desktop memo whose sample file is missing is neither
// sent nor deleted on the handheld, and the log says so. Category records
// never become memos. The routines count down the remaining-record line; both
// ways asks the user about a memo changed on both sides. Everything else
// follows the shared conduit pattern (ConduitPattern.h).

#include "ConduitPattern.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace platform::db {
class Database;
}

inline const QString kVoiceTable = QStringLiteral("Voice");
inline constexpr quint16 kVoiceFieldCount = 4;
// A body above this many bytes is announced as kLargeBodyLength.
inline constexpr int kLargeVoiceMemoBody = 4080;

const ConduitDesc& VoiceConduit();

// The user's Vox folder, absolute and ending in '/'; empty while no user is
// known. The same for the three databases.
QString GetVoiceFolder();

// The six bytes of a recording date (year - 1900, month, day, hour, minute,
// second) -> a date the desktop can hold. Out-of-range parts are clamped; a
// field shorter than six bytes gives today without a time.
QDateTime ClampVoiceDate(QByteArrayView bytes);
QByteArray EncodeVoiceDate(const QDateTime& value);

// The sample file of `id`, written whole (temporary file, then rename); false
// when it could not be written, an old file then unchanged.
bool WriteVoiceSampleFile(quint32 id, QByteArrayView sample);
// Deletes the sample file the row of `id` names; a file not there is no error.
// 0 done, 1 the row could not be read.
int DeleteVoiceSampleFile(platform::db::Database* database, quint32 id);
// Deletes the row of `id` and, unless `id` is a category id, its sample file.
// 0 done, 1 a database error (the file then stays).
int DeleteVoiceRow(platform::db::Database* database, quint32 id);

// The four handheld fields of a desktop row and its sample.
std::vector<QByteArray> VoiceFieldsFromRow(const QVariantMap& row, const QByteArray& sample);

// The conduit's members. The writer fetches the title with a field read of
// the handheld record (never from the body), writes the sample file and only
// then the row; 0 stored or nothing to store, 1 failed (the old row and file
// are kept). The packer: 0 sent or no such row; 1 failed, or the sample file
// is missing or unreadable (nothing sent).
int StoreVoiceRecord(platform::db::Database* database, quint32 handle, quint32 id,
                     const PdaRecordHeader& header, QByteArrayView body);
int SendVoiceRecord(platform::db::Database* database, quint32 handle, quint32 id);
// Rows move between the user's databases; the sample file stays, as it serves
// the row where it is now. 0 moved, 1 failed.
int MoveVoiceRow(platform::db::Database* source, platform::db::Database* destination, quint32 id);
int ArchiveVoiceRecords(quint32 handle);

// The three mode routines: 0 done, 1 failed or stopped.
int SyncVoicePdaToPc(SessionHost& host);
int SyncVoicePcToPda(SessionHost& host);
int SyncVoiceTwoWay(SessionHost& host);
