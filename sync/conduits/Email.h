#pragma once
// The e-mail address book conduit: the handheld's "Email Database" and the
// table Email of the user's databases. Its records carry four texts (first,
// last and whole name, address); its categories cross through the archive
// pass, and a record changed on both sides is settled by asking the user.

#include "ConduitPattern.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QVariantMap>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kEmailFieldCount = 4;

// The table, the handheld database and the conversions below, as the pattern
// uses them.
const ConduitDesc& EmailConduit();

// Handheld body -> Name1st, Name2nd, NameWhole and Address (Null when the
// handheld's address is empty).
QVariantMap EmailColumnsFromBody(QByteArrayView body);
// A desktop row -> the four handheld fields; a Null column goes as the empty
// text, a single zero byte.
std::vector<QByteArray> EmailFieldsFromRow(const QVariantMap& row);

// "Jun 01 2026 12:00:00" (English month names, whatever the locale); empty
// for an invalid value. The e-mail conflict dialogs show desktop dates so.
QString EmailConflictDate(const QDateTime& value);
// The conflict dialog's four rows for a desktop row and the handheld record
// read.
std::vector<ConflictRow> EmailConflictRows(const QVariantMap& row, const PdaRecordHeader& header,
                                           QByteArrayView body);

// The conduit's members; results as in ConduitPattern.h. A category record
// given to the writer becomes a category row of Current.mdb, whatever
// database was named.
int StoreEmailRecord(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                     QByteArrayView body);
int StoreEmailCategory(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                       QByteArrayView body);
int SendEmailRecord(platform::db::Database* database, quint32 handle, quint32 id);
int ArchiveEmailRecords(quint32 handle, int mode);

// The three mode routines: 0 done, 1 failed or stopped.
int SyncEmailPdaToPc(SessionHost& host);
int SyncEmailPcToPda(SessionHost& host);
int SyncEmailTwoWay(SessionHost& host);
