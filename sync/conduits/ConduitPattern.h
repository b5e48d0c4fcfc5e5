#pragma once
// What every record conduit shares: the three mode routines (handheld
// overrides desktop, desktop overrides handheld, both ways), the record
// writer, packer, archive pass and row mover around a record table, and the
// bookkeeping at the end. A conduit describes only what is its own in a
// ConduitDesc: its table, its handheld database, how its columns become
// handheld fields and back, its caps and the variant rules it follows.

#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

class SessionHost;

namespace platform::db {
class Database;
}

// How a record changed on both sides is settled.
enum class ConflictRule : int {
    NewestWins, // the newer version wins without asking; equal dates keep the desktop's
    AskUser,    // the conflict dialog; its answer may apply to the rest of the routine
};

// The conflict dialog's buttons, as the asking variant remembers them.
enum class ConflictChoice : int {
    None = 0,
    PdaOverridesPc = 1,
    DoNotSync = 3,
    PcOverridesPda = 4,
};

struct ConflictAnswer {
    ConflictChoice choice = ConflictChoice::DoNotSync;
    bool applyToAll = false;
};

struct ConduitDesc {
    // The record table (the same name in Current, Archive and Recycle) and
    // the handheld database, as the handheld names it.
    QString table;
    QByteArray pdaDatabase;
    quint16 fieldCount = 0;

    // Handheld body -> the table's own columns (the header columns are the
    // pattern's). A value the conduit cannot accept is its to clamp.
    std::function<QVariantMap(QByteArrayView body)> columnsFromBody;
    // A desktop row (every column by name) -> the handheld fields in order,
    // each exactly as it goes into the body.
    std::function<std::vector<QByteArray>(const QVariantMap& row)> fieldsFromRow;
    // The column that holds a category's name; empty for a table without
    // category rows.
    QString categoryNameColumn;

    // The conduit's last command; null for conduits without one.
    int (*endCommand)() = nullptr;
    // Long bodies go in acknowledged blocks.
    bool largeRecords = false;

    int overrideCap = 10000;
    int twoWayCap = 12000;
    int archiveCap = 10000;

    // Two-way: a desktop row the handheld version replaces, or whose handheld
    // record was deleted, is kept in Recycle.mdb (else it is simply replaced
    // or deleted).
    bool recycleReplacedRows = true;
    ConflictRule conflict = ConflictRule::NewestWins;
    // The asking variant's dialog: shown with the desktop row and the handheld
    // record that was read.
    std::function<ConflictAnswer(SessionHost&, const QVariantMap& desktopRow,
                                 const PdaRecordHeader& header, const QByteArray& body)>
        askConflict;
};

// --- The members every conduit has, parameterised by its description ---------------

// Handheld record -> desktop row, replacing any row with the id in one
// transaction (a refused new row leaves the old one). Category ids go to
// StoreConduitCategory. 0 stored; 1 when the database refused.
int StoreConduitRecord(const ConduitDesc& desc, platform::db::Database* database, quint32 id,
                       const PdaRecordHeader& header, QByteArrayView body);
// A category row: the header columns and the name (field 1). Not counted.
int StoreConduitCategory(const ConduitDesc& desc, platform::db::Database* database, quint32 id,
                         const PdaRecordHeader& header, QByteArrayView body);

// The 16-byte header and the body of a desktop row, as the packer sends them.
struct PackedRecord {
    PdaRecordHeader header;
    QByteArray body; // encoded fields, unpadded
    std::vector<quint32> fieldLengths;
};
// nullopt when a field is too long to be a handheld field.
std::optional<PackedRecord> PackConduitRow(const ConduitDesc& desc, const QVariantMap& row);

// Desktop row -> handheld record. 0 sent, also when the row no longer exists
// (nothing to send); 1 when the row could not be selected or the handheld did
// not take it.
int SendConduitRecord(const ConduitDesc& desc, platform::db::Database* database, quint32 handle,
                      quint32 id);

// Moves the records the handheld marked for archiving into Archive.mdb. A
// record is moved only when it was read whole with the session alive, and its
// other copies (Current, Recycle, and with 0x04 the handheld's) go only after
// the Archive store succeeded. 0 done; 1 when the archived listing is above
// the cap.
int ArchiveConduitRecords(const ConduitDesc& desc, quint32 handle);

// Moves row `id` from `source` to `target`: the target's row is replaced in
// one transaction, and the source row is deleted only after that. 0 moved;
// 1 when the source row could not be read, the target refused it, or the
// source row could not be deleted (then it is in both).
int CopyConduitRow(const ConduitDesc& desc, platform::db::Database* source,
                   platform::db::Database* target, quint32 id);

// --- The mode routines ------------------------------------------------------
// 0 done; 1 failed or stopped (the bookkeeping then stays as it was).
int SyncConduitPdaToPc(SessionHost& dialog, const ConduitDesc& desc);
int SyncConduitPcToPda(SessionHost& dialog, const ConduitDesc& desc);
int SyncConduitTwoWay(SessionHost& dialog, const ConduitDesc& desc);

// --- The rules, on their own ------------------------------------------------

// The ids made since the last synchronisation: LastPDA < id < LastPC,
// unsigned.
bool InUnsyncedZone(quint32 id, quint32 lastPda, quint32 lastPc);

// The other station's range of PC-made ids, as seen from station `station`.
bool InOtherStationRange(quint32 id, int station);

// What the two-way routine does with one record.
enum class TwoWayAction : int {
    Nothing,
    StoreOnPc,   // read the handheld record and store it (new or changed there)
    DeleteOnPda, // the desktop deletion goes to the handheld
    SendToPda,   // new on the desktop
    RecycleOnPc, // the handheld deletion is followed on the desktop
    ResendToPda, // delete on the handheld, then send the desktop version
    ReplaceOnPc, // the handheld version replaces the desktop row
    Conflict,    // changed on both sides: the conduit's conflict rule decides
};

// Presence of the record on each side plus its dates (nullopt where absent),
// against LastDate, with the id zone: the decision the passes make.
struct TwoWayCase {
    bool onPda = false;
    bool onPc = false;
    bool inZone = false;
    bool otherStation = false;
    PdaDateTime pdaDate;
    PdaDateTime pcDate;
};
TwoWayAction DecideTwoWay(const TwoWayCase& c, const PdaDateTime& lastDate);

// Newest wins: the handheld version replaces the desktop row only when it is
// strictly newer.
TwoWayAction ResolveNewestWins(const PdaDateTime& pcDate, const PdaDateTime& pdaDate);

// The session check: false when the session is over, clearing the alive flag
// when a stop was asked for.
bool ConduitSessionGoesOn();
