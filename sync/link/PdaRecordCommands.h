#pragma once
// The handheld's record commands: open a database, list its records (plain,
// with keys, archived), read records whole or by field, delete and write them,
// and set the record-id counters. Same framing as the other commands: one
// exchange per call, little-endian values, a running XOR checksum, reply waits
// that consume what they find. Every call returns a small code and never
// throws; a missing answer has set g_bStopRequested, so callers test the
// session flags after every command.

#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QtGlobal>
#include <vector>

// Codes of open, list and read.
constexpr int kPdaCmdDone = 0;
constexpr int kPdaCmdRefused = 1;
constexpr int kPdaCmdNoAnswer = 2;

// Codes of delete and write.
constexpr int kPdaWriteDone = 0;
constexpr int kPdaWriteRefusedAtEnd = 1; // 8 after the body: nothing written
constexpr int kPdaWriteNoAnswer = 2;
constexpr int kPdaWriteRefused = 3;      // 8 after the lengths or the header
constexpr int kPdaWriteNoSuchRecord = 4; // 0x1D
constexpr int kPdaWriteMemoryFull = 5;   // 0x28

// The most entries a record listing may announce.
constexpr int kPdaMaxListCount = 5000;
// Bodies travel in blocks of this size, each acknowledged.
constexpr int kPdaTransferBlock = 2048;
// Transfers above this size show the progress bar.
constexpr int kPdaProgressThreshold = 0x2000;
// The largest record (header and body) a read accepts: one field of the
// longest length a body may hold, with room for its prefix and a few small
// fields. Nothing larger is reserved or waited for.
constexpr qint32 kPdaMaxRecordTransfer = 0x700000 + 0x10000;

// Shown once per session when the handheld's memory runs full.
inline const char* const kPdaMemoryFullText =
    "Not enough memory on PDA for all data, only a part of data is synchronized.";

// The handheld refused to store for lack of memory. The first time in a
// session the control window is closed and the user told; g_bPdaMemoryFull
// keeps later refusals silent.
void NotePdaMemoryFull();

// A listing entry with its key: the record's header and the 4 key bytes that
// follow the headers in the reply (the Scheduler's day records carry their
// date there), read little-endian.
struct PdaKeyedEntry {
    PdaRecordHeader header;
    quint32 key = 0;

    friend bool operator==(const PdaKeyedEntry&, const PdaKeyedEntry&) = default;
};

// Nonzero to go on with a large read whose total length (header and body) the
// handheld announced. Lengths above kPdaMaxRecordTransfer are refused.
int AcceptRecordSize(quint32 recordId, qint32 totalLength);

// Opens the database `name` (the handheld's text, no terminator). 0 with
// `handle` and `info` (the database's information block) filled; 1 no such
// database, or a reply too short to hold a handle; 2 no answer.
int PdaCmdOpenDatabase(QByteArrayView name, quint32* handle, QByteArray* info);

// The name of the database that `handle` was last opened for in this program;
// empty for a handle no open gave. The handheld may give a handle out again
// for another database, so what belongs to a database is keyed by its name.
QByteArray OpenedDatabaseName(quint32 handle);

// The headers of every record. `count` is 0 from the start. 0 with the list
// (for a count of 0 `list` is left as it was); 1 refused or a count outside
// 0..5000 (the rest of the reply is dropped); 2 no answer.
int PdaCmdListRecords(quint32 handle, int* count, std::vector<PdaRecordHeader>* list);
// The records the handheld marked for archiving and the category records.
int PdaCmdListArchived(quint32 handle, int* count, std::vector<PdaRecordHeader>* list);
// As PdaCmdListRecords, each header paired with its key. Also 1 when no
// array is given; then nothing is sent.
int PdaCmdListRecordsWithKey(quint32 handle, int* count, std::vector<PdaKeyedEntry>* entries);

// Reads record `id` whole: its header and its body. 0 done; 1 no such record,
// or an announced length that cannot be a record (negative, shorter than a
// header, longer than kPdaMaxRecordTransfer); 2 no answer. A transfer that
// the user or the link abandoned also gives 0: the session flags tell.
int PdaCmdReadRecord(quint32 handle, quint32 id, PdaRecordHeader* header, QByteArray* body);
// The same for records that may be large: the progress bar runs above 8192
// bytes, and a size AcceptRecordSize refuses gives 0 with an empty body.
int PdaCmdReadLargeRecord(quint32 handle, quint32 id, PdaRecordHeader* header, QByteArray* body);

// Field `field` of record `id` (its bytes without the length prefix). 0 done;
// 1 no such record, or a length that cannot hold the reply; 2 no answer.
int PdaCmdReadField(quint32 handle, quint32 id, int field, QByteArray* value);

// 0 deleted; 4 no such record; 3 refused; 2 no answer. The handheld is in its
// write phase.
int PdaCmdDeleteRecord(quint32 handle, quint32 id);

// Writes record `id` with `fieldLengths.size()` fields. `body` holds the
// encoded fields (prefixes and bytes); only as many bytes as the lengths
// encode are sent. Codes kPdaWrite*: 0 written, 1 refused after the body,
// 2 no answer, 3 refused (also, without a byte sent, when `body` is shorter
// than the lengths say or a length is above the longest field), 4 no such
// record, 5 memory full (the user is told once per session, g_bPdaMemoryFull).
int PdaCmdWriteRecord(quint32 handle, quint32 id, const std::vector<quint32>& fieldLengths,
                      const PdaRecordHeader& header, QByteArrayView body);
// A category record; the same exchange with its own opcode.
int PdaCmdWriteCategory(quint32 handle, quint32 id, const std::vector<quint32>& fieldLengths,
                        const PdaRecordHeader& header, QByteArrayView body);
// The body in acknowledged 2048-byte blocks, with the progress bar above 8192.
int PdaCmdWriteLargeRecord(quint32 handle, quint32 id, const std::vector<quint32>& fieldLengths,
                           const PdaRecordHeader& header, QByteArrayView body);

// 0 (whichever answer came); 2 no answer.
int PdaCmdSetNextRecordId(quint32 handle, quint32 nextId);

// The handheld renumbers records and sends 0x3F now and then while it works,
// so the wait starts again on each one and survives three silences. 0 done,
// 2 no answer, or the user pressed Stop while the handheld was silent.
int PdaCmdSetIdRange(quint32 handle, quint32 firstId, quint32 value);

// Tells the handheld whether daylight saving is in effect today, through its
// setup record 1000. The record is deleted and written again only when it was
// read with its two fields; otherwise nothing changes. 0 done (also when the
// record was left alone); 1 a failed open or listing, or the session stopped.
int SyncClockRecord();
// The same for a given day, so the daylight-saving switch can be checked on
// days that have it.
int SyncClockRecord(const QDate& today);
