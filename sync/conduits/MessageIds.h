#pragma once
// The ids of the mail already fetched, kept by both sides so that a mail is
// fetched only once: the desktop's table EMailMessageID (the mailer adds a
// row per mail it fetches) and the handheld's "Message ID Database" (one
// record per id). The e-mail message conduit exchanges the entries that are
// new since the last exchange, in both directions, just before it commits
// its bookkeeping. The LastDate of the ApplicationDB row "Install" is the
// time of the last complete exchange.

#include "sync/link/PdaRecord.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <vector>

inline constexpr char kMessageIdDatabase[] = "Message ID Database";
// The ApplicationDB row whose LastDate dates the last complete exchange.
inline const QString kMessageIdReferenceRow = QStringLiteral("Install");

// The first id the PC gives its message id records on `station`: the
// station's top, or below every id of the station's own range that the
// handheld lists (its lowest minus 2), so that no id is given twice. Ids of
// the other station and the handheld's own ids do not count. May come out
// below StationFloor(station) when the range is used up.
qint64 MessageIdStartId(int station, const std::vector<PdaRecordHeader>& listing);

// Exchanges the message ids with the handheld; reads the session's station,
// flags and databases. The reference time moves on only when everything
// crossed; the handheld is left in its write phase. Nothing is reported: the
// conduit's result does not depend on it.
void SyncMessageIds();

// Adds a row to EMailMessageID for the message id in field 0 of a handheld
// record's body. 0 added; 1 when the id is empty, already listed, or the
// database refused it.
int AddMessageId(quint32 id, const PdaRecordHeader& header, QByteArrayView body);

// Writes one message id record `id` (the bare text, no terminator). The
// write command's code (kPdaWrite*); refused without sending when the text
// is too long for a field.
int SendMessageIdRecord(quint32 handle, quint32 id, const QString& messageId);
