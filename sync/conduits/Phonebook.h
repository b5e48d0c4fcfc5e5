#pragma once
// The phone book conduit: the handheld's "Phonebook Database" and the table
// Phonebook of the user's databases. Its records carry 31 fields: 26 texts,
// the mail category byte, the seven display bytes, the default-shown line and
// two sort texts. Categories cross only through the category pass; a
// record changed on both sides is settled by asking the user.

#include "ConduitPattern.h"

#include <QByteArrayView>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kPhonebookFieldCount = 31;
// Text fields 0 to 25 stand at the table's positions 5 to 30.
inline constexpr int kPhonebookTextFields = 26;

// The table, the handheld database and the conversions below, as the pattern
// uses them.
const ConduitDesc& PhonebookConduit();

// The columns of text fields 0 to 25, in field order.
const QStringList& PhonebookTextColumns();

// Field 27 -> `Display`: seven digits, one per handheld byte (0 to 9; any
// other byte and a missing one give '0').
QString PhonebookDisplayFromPda(QByteArrayView field);
// `Display` -> field 27: seven bytes, each the digit's value when it is '0'
// to '4', else 0.
QByteArray PhonebookDisplayToPda(const QString& display);
// Field 28 -> `DefaultShow`, 0 to 8. The handheld may hand back the two
// binary bytes the PC wrote or a decimal text; anything else gives 0.
int PhonebookDefaultShowFromPda(QByteArrayView field);
// `DefaultShow` -> field 28: its low byte as a signed number, widened to 16
// bits, low byte first.
QByteArray PhonebookDefaultShowToPda(qint64 value);

// Handheld body -> the table's own columns.
QVariantMap PhonebookColumnsFromBody(QByteArrayView body);
// A desktop row (by column name) -> the 31 handheld fields. Field 29 carries
// Name1st for an entry with neither Company nor Name2nd, field 30 Company
// for one with neither name.
std::vector<QByteArray> PhonebookFieldsFromRow(const QVariantMap& row);

// The conflict dialog's seven rows for a desktop row and the handheld record
// read; `handle` names the handheld's category.
std::vector<ConflictRow> PhonebookConflictRows(quint32 handle, const QVariantMap& row,
                                               const PdaRecordHeader& header, QByteArrayView body);

// The conduit's members; results as in ConduitPattern.h. The writer stores no
// category record (1): categories cross through the archive pass.
int StorePhonebookRecord(platform::db::Database* database, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body);
int SendPhonebookRecord(platform::db::Database* database, quint32 handle, quint32 id);
int ArchivePhonebookRecords(quint32 handle, int mode);
// Deletes the rows whose two names are both the empty text from Current,
// Archive and Recycle; a Null name never matches.
void DeleteEmptyPhonebookRows();

// The three mode routines: 0 done, 1 failed or stopped.
int SyncPhonebookPdaToPc(SessionHost& host);
int SyncPhonebookPcToPda(SessionHost& host);
int SyncPhonebookTwoWay(SessionHost& host);
