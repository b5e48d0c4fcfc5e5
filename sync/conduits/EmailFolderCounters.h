#pragma once
// The order numbers of the mail folders (TimeIndex of EmailMessage). The
// handheld keeps its last-given number per folder in its counter record; the
// desktop keeps, per folder, the last number agreed with the handheld and the
// last one it gave itself (the mailer numbers the mail it sends). Before any
// message moves, the e-mail message conduit brings the two into line: where
// the handheld gave new numbers since the last agreement, the desktop's
// newer messages of that folder move up by as many, and both sides take the
// same counter.

#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <optional>

// The handheld's folder counter record in "Email Message Database".
inline constexpr quint32 kMailFolderCounterRecordId = 0x80001001;
// Four fields, each a signed 32-bit counter, most significant byte first:
// received, outbox, sent, draft (the field of folder n is n - 1).
inline constexpr int kMailFolderCounterFields = 4;
using MailFolderCounters = std::array<qint32, kMailFolderCounterFields>;

// The counters of a counter record's body; nullopt when a field is missing or
// not exactly 4 bytes long.
std::optional<MailFolderCounters> MailFolderCountersFromBody(QByteArrayView body);
// The body the PC writes: each counter as a 4-byte field (20 bytes).
QByteArray MailFolderCounterBody(const MailFolderCounters& counters);

// Reconciles the counters of the open "Email Message Database" `handle` with
// the ApplicationDB row EmailMessage and writes them back to the handheld.
// Each folder's shift of its desktop rows (Current.mdb and Archive.mdb) and
// its new ApplicationDB counters are stored together or not at all, so a
// rerun after a failure never shifts the same rows twice. 0 reconciled and
// written back; 1 when the counter record could not be read or is malformed,
// the ApplicationDB row is missing or unreadable, a folder could not be
// stored, or the session ended on the way.
int SyncEmailFolderCounters(quint32 handle);

// Replaces the handheld's counter record with `counters` (field order), trying
// a refused write once more. 0 written; 1 refused, or the session ended on the
// way. With a record read before (`previousHeader` and `previousBody`), a
// write refused twice puts that record back, so the handheld keeps one.
int WriteEmailFolderCounters(quint32 handle, const std::array<qint32, 4>& counters,
                             const PdaRecordHeader* previousHeader = nullptr,
                             QByteArrayView previousBody = {});
