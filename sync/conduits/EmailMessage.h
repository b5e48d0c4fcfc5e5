#pragma once
// The e-mail message conduit: the handheld's "Email Message Database" and the
// table EmailMessage of the user's databases, which the desktop mailer shares
// (sync/records/MailStore.h). A message's folder is its category; its body
// lives in a file of the user's body folder named after the record id, written
// whole before the row that names it.
//
// Every routine first reconciles the folder order numbers and ends, just
// before its bookkeeping, with the exchange of the ids of fetched mail. A
// received mail the mailer already fetched (the same message id) is not
// stored twice: its desktop row takes the handheld's id, and its body file
// follows it. The folder rows come from the handheld only; the folder counter
// record and other special records never pass for messages. Both ways asks
// the user about a message changed on both sides, for the four folders only.
// Everything else follows the shared conduit pattern (ConduitPattern.h).

#include "ConduitPattern.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <vector>

namespace platform::db {
class Database;
}

inline constexpr quint16 kEmailMessageFieldCount = 8;
// A received mail comes with its message id as a ninth field.
inline constexpr quint16 kReceivedMailFieldCount = 9;

const ConduitDesc& EmailMessageConduit();

// --- Date texts -----------------------------------------------------------------------
// The handheld's mail date: "YYYYMMDDhhmmss". A text shorter than 4 characters
// gives `now`; a part that is missing or out of range falls back to January,
// the 1st, or 0 for the time. Invalid (a null QDateTime) when what is left is
// no date (31 February, year 0).
QDateTime MailDateFromPda(QStringView text, const QDateTime& now);
// The same as a display date ("%x %H:%M:%S") and as "MM DD YYYY HH:MM:SS";
// empty when it is no date.
QString MailDateToDisplayText(QStringView text,
                              const QDateTime& now = QDateTime::currentDateTime());
QString MailDateToJetText(QStringView text, const QDateTime& now = QDateTime::currentDateTime());
// A date as the handheld's mail date text (14 digits, month counted from 1).
QString FormatPdaMailDate(const PdaDateTime& value);

// --- Address lists -------------------------------------------------------------------
// Handheld entries on separate lines -> one ","-separated desktop list
// (applied after TextFromPda: every CR becomes ",", every LF goes).
QString AddressListFromPda(const QString& text);
// Handheld text of a desktop list (applied after TextToPda): every ","
// starts a new line (CR LF), exactly one blank stands before each "<", white
// space at both ends goes, and the text ends with exactly one zero byte.
QByteArray AddressListToPda(QByteArrayView bytes);

// "Inbox", "Outbox", "Sent", "Draft" for folders 1 to 4; empty for any other.
QString MailFolderName(int folder);

// --- The record ------------------------------------------------------------------------
// The table's own columns of a handheld message (Body names the file of `id`);
// `now` stands in for a missing received date.
QVariantMap EmailMessageColumns(quint32 id, const PdaRecordHeader& header, QByteArrayView body,
                                const QDateTime& now = QDateTime::currentDateTime());
// A desktop row and its body text -> the eight handheld fields.
std::vector<QByteArray> EmailMessageFieldsFromRow(const QVariantMap& row, const QString& bodyText);
// The conflict dialog's five rows; none (the record is left as it is) when
// either side's folder is not one of the four.
std::vector<ConflictRow> EmailMessageConflictRows(const QVariantMap& row,
                                                  const PdaRecordHeader& header,
                                                  QByteArrayView body);

// --- The conduit's members ---------------------------------------------------------------
// The writer: 0 stored; 1 when a received mail was matched by its message id
// (its row took the id, nothing more stored), when its body file could not be
// written, or the database refused the row. Folder records become folder rows
// of Current.mdb, whatever database was named; special records are passed
// over (1).
int StoreEmailMessageRecord(platform::db::Database* database, quint32 id,
                            const PdaRecordHeader& header, QByteArrayView body);
int StoreEmailMessageCategory(platform::db::Database* database, quint32 id,
                              const PdaRecordHeader& header, QByteArrayView body);
// The packer: 0 sent or no such row; 1 when the row could not be read, its
// body file is there but unreadable (nothing sent), or the handheld refused
// it. A missing body file sends an empty body.
int SendEmailMessageRecord(platform::db::Database* database, quint32 handle, quint32 id);
// 0 done; 1 when the archived listing is above its cap. The Current.mdb row
// of an archived message stays.
int ArchiveEmailMessageRecords(quint32 handle);
// Deletes the rows of `id`; the body file stays (the mailer may still read it).
void DeleteEmailMessageRow(platform::db::Database* database, quint32 id);

// The three mode routines: 0 done, 1 failed or stopped (also when the folder
// counters cannot be reconciled in the two overriding ones).
int SyncEmailMessagePdaToPc(SessionHost& host);
int SyncEmailMessagePcToPda(SessionHost& host);
int SyncEmailMessageTwoWay(SessionHost& host);
