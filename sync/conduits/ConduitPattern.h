#pragma once
// What every record conduit shares: the three mode routines (handheld
// overrides desktop, desktop overrides handheld, both ways), the record
// writer, packer, archive pass and row mover around a record table, and the
// bookkeeping at the end. A conduit describes only what is its own in a
// ConduitDesc: its table, its handheld database, how its columns become
// handheld fields and back, its caps, the variant rules it follows and the
// hooks where it does more than the pattern.
//
// What no description can change, because it lives in the run and the
// listing, not in a switch:
// - A desktop table that cannot be read fails the routine at once: it is never
//   taken for a table without rows.
// - Category and special records (0x80000000 and up) of the plain listing take
//   no part in the record passes: no record pass sends, archives or deletes
//   them. Special records cross through the routines made for them. Category
//   records cross through the conduit's category pass, and go to its category
//   writer where it has one (storeCategories) wherever the routine would
//   store a record in their place (new or changed on the handheld); where it
//   would send or delete a record, both sides keep their category as it is.
// - The records the archive pass takes are its alone for the whole routine: a
//   record marked for archiving but still listed is neither stored back into
//   Current.mdb nor sent nor deleted by the record passes.
// - One record that cannot cross (a refused read or write, a row the database
//   refuses, a row the packer declines) never stops a routine: it is logged
//   with the table and its id, left as it is on both sides, and kept as
//   pending (SyncMarks.h) so that the next routine of the table carries it
//   again. A handheld record the writer leaves out is kept on the handheld:
//   no routine deletes it while the desktop has no row of its id.
// - Dates are compared at the handheld's two-second precision in every pass.
// Only the session's end (the link lost, a stop) makes a routine fail.

#include "sync/host/SessionHost.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecord.h"
#include "sync/records/RecordRows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace platform::db {
class Database;
}

enum class RecordMatch; // RecordIdentity.h

// What became of one handheld record given to a writer.
enum class StoreResult : int {
    Stored,  // on the desktop now
    Skipped, // left out on purpose (a kind the desktop never keeps, a match
             // that updated another row): neither counted nor carried again
    Failed,  // the database refused it; the next session carries it again
};

enum class ConduitMode : int { PdaToPc, PcToPda, TwoWay };

// A value per mode routine.
template <typename T> struct PerMode {
    T pdaToPc;
    T pcToPda;
    T twoWay;
    const T& of(ConduitMode mode) const {
        return mode == ConduitMode::PdaToPc ? pdaToPc
                                            : (mode == ConduitMode::PcToPda ? pcToPda : twoWay);
    }
};

// How a record changed on both sides is settled.
enum class ConflictRule : int {
    NewestWins, // the newer version wins without asking
    AskUser,    // the conflict dialog; its answer may apply to the rest of the routine
    MergeBoth,  // the conduit's mergeRecord joins both versions; the result goes to both sides
};

// Where a routine sends the category deletions its archive pass queued.
enum class CategoryFlush : int { Never, BeforeCommit, AfterCommit };

// What the archive pass does with the desktop's other copies of an archived
// record, once Archive.mdb holds it.
enum class ArchiveCopies : int {
    CurrentAndRecycle,   // both go
    RecycleOnly,         // the Current.mdb row stays
    WhenAlreadyArchived, // both go, but only when Archive.mdb held it before
};

struct ConduitDesc;

// A desktop row as the two-way passes hold it between the listing and their
// decision: the rest of the row is read again when it is sent or shown.
struct HeldRow {
    quint32 id = 0;
    PdaDateTime date;    // ModifyDate
    bool locked = false; // Lock, read only where a conduit's passes ask for it
};

// One call of a mode routine, as the hooks see it.
struct ConduitContext {
    ConduitContext(SessionHost& h, const ConduitDesc& d, ConduitMode m)
        : host(h), desc(d), mode(m) {}

    SessionHost& host;
    const ConduitDesc& desc;
    ConduitMode mode;
    quint32 handle = 0;
    std::vector<PdaRecordHeader> listing;
    // Two-way only: the marks read at the start, and sets B (desktop rows
    // the handheld does not list) and C (rows on both sides).
    quint32 lastPda = 0;
    quint32 lastPc = 0;
    PdaDateTime lastDate;
    std::vector<HeldRow> onlyOnPc;
    std::vector<HeldRow> onBoth;
    // What a conduit's hooks keep between them for this one call.
    QVariantMap state;
};

struct ConduitDesc {
    // The record table (the same name in Current, Archive and Recycle) and
    // the handheld database, as the handheld names it.
    QString table;
    QByteArray pdaDatabase;
    quint16 fieldCount = 0;

    // --- the writer ----------------------------------------------------------
    // Handheld body -> the table's own columns (the header columns are the
    // pattern's). A value the conduit cannot accept is its to clamp.
    std::function<QVariantMap(QByteArrayView body)> columnsFromBody;
    // A writer of the conduit's own, for what is more than mapping columns
    // (a file beside the row, another row updated instead, rows re-pointed
    // first). It may call StoreConduitColumns for the row itself. Null: the
    // columns of columnsFromBody replace the row.
    std::function<StoreResult(const ConduitDesc&, platform::db::Database* target, quint32 id,
                              const PdaRecordHeader& header, QByteArrayView body)>
        storeRecord;

    // --- categories ------------------------------------------------------------
    // The column that holds a category's name; empty for a table without
    // category rows.
    QString categoryNameColumn;
    // The body field that carries the name (0 or 1).
    int categoryNameField = 1;
    // Category rows always go to Current.mdb, whatever database the writer
    // was given.
    bool categoryAlwaysCurrent = false;
    // The conduit has a category writer: the writer hands it category ids,
    // and the routines hand it the category records of the plain listing (and
    // the archive pass those of the archived listing, without
    // archiveRecordsOnly). False: the writer never stores a category record
    // (they travel through a category pass, or stay on the handheld); it
    // reports them skipped.
    bool storeCategories = true;
    // The archive pass hands the archived listing's category entries to
    // SyncCategories(table, categoryNameColumn, handle, entries, mode) after its
    // loop, with mode 2, 1 (4 while restoring a reset handheld) or 3.
    // Whatever deletions SyncCategories queued and the routine did not flush
    // are dropped when it ends, so none reaches another database or a later
    // routine.
    bool syncCategories = false;
    PerMode<CategoryFlush> flushCategories{CategoryFlush::Never, CategoryFlush::Never,
                                           CategoryFlush::Never};

    // --- the packer --------------------------------------------------------------
    // A desktop row (every column by name) -> the handheld fields in order,
    // each exactly as it goes into the body; nullopt declines to send the row
    // (nothing goes to the handheld, and the handheld's copy is left alone).
    std::function<std::optional<std::vector<QByteArray>>(const QVariantMap& row)> fieldsFromRow;
    // A declined row counts as sent all the same.
    bool countDeclinedSends = false;
    // Non-empty: a declined row is logged as "<table> record <id> <this>",
    // followed by ": <detail>" when the packer gave one (SetDeclineDetail).
    QString declinedReason;
    // For a record kept as several rows of one id (multiRowRecords): every row
    // of the id in the order they were added -> the handheld fields. When set
    // it is used instead of fieldsFromRow; the header comes from the first row.
    std::function<std::optional<std::vector<QByteArray>>(const std::vector<QVariantMap>& rows)>
        fieldsFromRows;

    // --- what a record is --------------------------------------------------------
    // Columns of the PC's own, which no handheld record carries (a sketch's
    // desktop note, a mail's part files): a row where they hold something is
    // never the same record as a handheld one, so it is never dropped as its
    // copy.
    QStringList desktopOnlyColumns;
    // The handheld fields the packer would send of the row the writer makes
    // of this handheld record: where the two are not each other's exact
    // inverse (a date the writer fills in, a number kept as text), a record
    // is still known for the PC's own after it went through them. Null: the
    // row of columnsFromBody through fieldsFromRow, where the conduit has
    // both; nullopt: the record cannot be put so.
    std::function<std::optional<std::vector<QByteArray>>(quint32 id, const PdaRecordHeader& header,
                                                         QByteArrayView body)>
        asStored;
    // Handheld fields that hold a number the PC gives anew when the handheld
    // is reset (a voice alarm's attachment id, a repeat's number): an entry
    // is not its number, so the handheld's copy and the PC's may hold two.
    // "The same entry" leaves such a field aside, or, where `same` is given,
    // asks it whether the two numbers stand for the same thing (the field as
    // the handheld holds it, and as the PC would send it).
    struct RenumberedField {
        int field = 0;
        std::function<bool(QByteArrayView handheld, QByteArrayView pc)> same;
    };
    std::vector<RenumberedField> renumberedFields;
    // The fields a desktop row is weighed by when a handheld record is told
    // from it, where they are not the packer's: a row the packer declines
    // (its file would not go to the handheld) is still the entry it is. Each
    // field as the packer would send it, or nullopt for one that cannot be
    // read, which is then left aside. Null: the packer's fields.
    std::function<std::optional<std::vector<std::optional<QByteArray>>>(const QVariantMap& row)>
        identityFields;
    // The columns that name a record as its user knows it (joined by blanks,
    // its first line), for the log.
    QStringList titleColumns;
    // Handheld fields that name a record of another table by its id (four
    // bytes, least significant first): where the named record took an id of
    // the PC's own, this record is made to name it by that id, on both sides.
    struct NamedRecordField {
        QString table;
        int field = 0;
    };
    std::vector<NamedRecordField> namesRecords;

    // --- the archive pass ----------------------------------------------------------
    bool archivePass = true;
    ArchiveCopies archiveCopies = ArchiveCopies::CurrentAndRecycle;
    // Only records (ids below 0x80000000) are archived; false: the category
    // entries too (the writer sends them where category rows go). Special
    // records (0x800000FF and up) are never archived.
    bool archiveRecordsOnly = true;
    // The handheld-overrides routine runs the pass once more before its commit.
    bool archiveAgainAfterPdaToPc = false;
    int archiveCap = 10000;

    // --- the routines ------------------------------------------------------------------
    PerMode<int> caps{10000, 10000, 12000};
    // LastPDA when the highest handheld-made id cannot be queried.
    qint32 commitFallback = 1000;
    // The conduit's last command; null for conduits without one.
    int (*endCommand)() = nullptr;
    // False: no exit sends a ping, an end command or a read phase.
    bool closingCommands = true;
    // Long bodies come and go in acknowledged blocks.
    bool largeReads = false;
    bool largeWrites = false;
    // Non-zero: a body longer than this is announced as kLargeBodyLength with
    // kPdaFlagLargeBody set (the body itself goes unpadded).
    int largeBodyThreshold = 0;
    // The packer sends the row's secret and lock flags.
    bool packFlags = true;

    // Desktop rows below this id take no part in the desktop-only passes
    // (0: the category rows; 256: also the built-in rows).
    qint32 desktopIdFloor = 0;
    // The routines announce on the remaining-record line, once, how many
    // archived entries and records they will handle (records stored on the
    // desktop, sent to the handheld, or in conflict; deletions are not
    // counted) and count each down once handled. Their archive pass runs
    // after the announcement (else before the listing).
    bool countsDown = false;
    // The desktop-overrides routine lowers LastPC after each record it sends
    // over a listed one and, unless setLastPcMarkUnlisted is false, after each
    // desktop-only row it sends.
    bool setLastPcMark = true;
    bool setLastPcMarkUnlisted = true;
    // It sends the rows the handheld lacks highest id first (else in the
    // database's order).
    bool sendHighestIdFirst = true;
    // Two-way pass A: a record back from the handheld after the desktop
    // deleted it first loses its Archive.mdb and Recycle.mdb copies, where
    // they are the same record.
    bool restoreClearsArchiveCopies = false;
    // The same for its Recycle.mdb copy alone.
    bool restoreClearsRecycleCopy = false;
    // Two-way pass B: a desktop row the handheld deleted but the PC changed is
    // sent back after deleting any handheld copy (else written over it).
    bool resendDeletesFirst = true;
    // Two-way pass B: a row whose id equals LastPC still counts as new.
    bool zoneIncludesLastPc = false;
    // The handheld-overrides routine keeps the desktop rows it replaces in
    // Recycle.mdb (those the handheld does not list go there in every
    // conduit).
    bool pdaToPcRecycles = false;
    // A record stored by the handheld-overrides routine loses the copies of
    // the same record the PC had put away in Archive.mdb and Recycle.mdb
    // (with pdaToPcRecycles, the row it replaced stays recycled).
    bool pdaToPcClearsCopies = true;
    // Two-way pass B leaves locked desktop rows alone.
    bool twoWaySkipsLocked = false;
    // The archive pass deletes a handheld record whose version Current.mdb
    // already holds even without the handheld's 0x04 flag.
    bool archiveDeletesSameVersion = false;
    // The archive pass deletes every record it archived on the handheld, with
    // or without the 0x04 flag.
    bool archiveDeletesAll = false;
    // Two-way passes B and C serve the session's messages after each row.
    bool pumpPerRow = false;
    // A record is the set of desktop rows with one id: the passes take each id
    // once, and the two-way routine judges it by its newest row.
    bool multiRowRecords = false;
    // Two-way: an older record one side deleted comes back when the other side
    // changed it since the last synchronisation. False: the deletion wins
    // (records that hang on another table's rows, which went with them). A
    // record of the other station this PC never saw is stored either way.
    bool changeOutlivesDeletion = true;
    // Two-way: a desktop row the handheld version replaces, or whose handheld
    // record was deleted, is kept in Recycle.mdb (else it is simply replaced
    // or deleted).
    bool recycleReplacedRows = true;

    // Changed on both sides. NewestWins: dates within conflictTolerance
    // seconds change nothing; otherwise the newer wins, a tie the desktop
    // (tieToHandheld: the handheld).
    ConflictRule conflict = ConflictRule::NewestWins;
    int conflictTolerance = 0;
    bool tieToHandheld = false;
    // AskUser: the dialog's rows for the desktop row and the handheld record
    // read (the handle lets a row name the handheld's category); no rows
    // leaves the record as it is without asking. The handheld is put into its
    // write phase after the read when writePhaseBeforeDialog is set.
    std::function<std::vector<ConflictRow>(ConduitContext&, const QVariantMap& desktopRow,
                                           const PdaRecordHeader& header, const QByteArray& body)>
        conflictRows;
    bool writePhaseBeforeDialog = false;
    // MergeBoth: joins the handheld version read (header and body) into the
    // desktop rows of `target`; the joined desktop record is then sent back.
    std::function<StoreResult(const ConduitDesc&, platform::db::Database* target, quint32 id,
                              const PdaRecordHeader& header, QByteArrayView body)>
        mergeRecord;

    // --- hooks ---------------------------------------------------------------------------
    // Right after the handheld database is open; false ends the routine at
    // once as an early exit.
    std::function<bool(ConduitContext&)> afterOpen;
    // Once the listing is in and within the cap, before any desktop row is
    // read: the hook may put desktop rows back or aside, and drop listing
    // entries that no pass may store, send or delete (it sees the routine's
    // mode).
    std::function<void(ConduitContext&)> afterListing;
    // Once the listing is in (two-way: and sets B and C), before the first
    // record: the remaining count, a held record set aside.
    std::function<void(ConduitContext&)> beforeRecords;
    // After each record stored on the desktop or sent to the handheld.
    std::function<void(ConduitContext&, quint32 id)> afterRecord;
    // On the success exit, just before the bookkeeping is committed.
    std::function<void(ConduitContext&)> beforeCommit;
    // On every exit after the open: success (true) or failure (false).
    std::function<void(ConduitContext&, bool success)> onExit;
    // Run by the dispatcher after a successful routine was logged.
    std::function<void(SessionHost&)> afterSuccess;
};

// A handheld record stored under another id than its own (it took an id of
// the PC's own): while this lives, a writer that reads more of the record
// from the handheld (HandheldIdOf) reads it under its own id.
class StoringUnderPcId {
public:
    StoringUnderPcId(quint32 pcId, quint32 handheldId);
    ~StoringUnderPcId();
    StoringUnderPcId(const StoringUnderPcId&) = delete;
    StoringUnderPcId& operator=(const StoringUnderPcId&) = delete;

private:
    quint32 m_pcId;
    quint32 m_previousPcId;
    quint32 m_previousHandheldId;
};
// The id the handheld holds the record a writer stores as `id` under.
quint32 HandheldIdOf(quint32 id);

// --- The members every conduit has, parameterised by its description ---------------

// Handheld record -> desktop row through the conduit's writer. Category ids go
// to StoreConduitCategory. Counts what it stored.
StoreResult StoreConduitRecord(const ConduitDesc& desc, platform::db::Database* database,
                               quint32 id, const PdaRecordHeader& header, QByteArrayView body);
// The pattern's writer: the header columns and `columns` replace every row of
// the id in one transaction (a refused new row leaves the old one).
StoreResult StoreConduitColumns(const ConduitDesc& desc, platform::db::Database* database,
                                quint32 id, const PdaRecordHeader& header,
                                const QVariantMap& columns);
// The header columns (RecordID, ModifyDate, Category, Secret, Lock) of a
// handheld record, as every writer stores them.
QVariantMap ConduitHeaderColumns(quint32 id, const PdaRecordHeader& header);
// A category row: the header columns and the name. Not counted.
StoreResult StoreConduitCategory(const ConduitDesc& desc, platform::db::Database* database,
                                 quint32 id, const PdaRecordHeader& header, QByteArrayView body);

// The 16-byte header and the body of a desktop row, as the packer sends them.
struct PackedRecord {
    PdaRecordHeader header;
    QByteArray body; // encoded fields, unpadded
    std::vector<quint32> fieldLengths;
};
inline constexpr quint32 kLargeBodyLength = 4096;
inline constexpr quint8 kPdaFlagLargeBody = 0x20;
// The body length a header announces: the body rounded up to whole 4 bytes,
// or with a non-zero `largeThreshold` and a longer body, kLargeBodyLength
// with kPdaFlagLargeBody added to `flags`.
quint32 AnnouncedBodyLength(qsizetype bodySize, int largeThreshold, quint8& flags);

// A field (ConduitDesc::renumberedFields) of which only the `length` bytes at
// `offset` are a number a reset gives anew: the rest of it still tells the
// entry.
ConduitDesc::RenumberedField RenumberedBytes(int field, int offset, int length = 4);

// Whether the handheld record in hand (`header`, `body`, as read) is the
// desktop record `id` of `database`: the rule every route weighs records by
// (RecordIdentity.h).
RecordMatch MatchConduitRecord(const ConduitDesc& desc, platform::db::Database* database,
                               quint32 id, const PdaRecordHeader& header, QByteArrayView body);

// nullopt when the conduit declines the row or a field is too long to be a
// handheld field.
std::optional<PackedRecord> PackConduitRow(const ConduitDesc& desc, const QVariantMap& row);

// What the packer made of one desktop row.
enum class SendResult : int {
    Sent,    // the handheld took it
    Nothing, // no such row (deleted meanwhile) or declined: nothing to send
    Failed,  // the row could not be read or packed, or the handheld refused it
};
// Desktop row -> handheld record.
SendResult SendConduitRecord(const ConduitDesc& desc, platform::db::Database* database,
                             quint32 handle, quint32 id);

// Moves the records the handheld marked for archiving into Archive.mdb. A
// record is moved only when it was read whole with the session alive, and its
// other copies (Current, Recycle, and with 0x04 the handheld's) go only after
// the Archive store succeeded. `mode` is the category mode its category pass
// uses. 0 done; 1 when the archived listing is above the cap.
int ArchiveConduitRecords(const ConduitDesc& desc, quint32 handle, int mode = 3);

// Moves row `id` from `source` to `target`: the target's row is replaced in
// one transaction, and the source row is deleted only after that. 0 moved;
// 1 when the source row could not be read, the target refused it, or the
// source row could not be deleted (then it is in both).
int CopyConduitRow(const ConduitDesc& desc, platform::db::Database* source,
                   platform::db::Database* target, quint32 id);

// --- The mode routines ------------------------------------------------------
// 0 done, also when single records could not cross (they are pending); 1 when
// the session ended, the database could not be opened or listed, the listing
// was above the cap, or the handheld's memory ran full (the bookkeeping then
// stays as it was).
int SyncConduitPdaToPc(SessionHost& dialog, const ConduitDesc& desc);
int SyncConduitPcToPda(SessionHost& dialog, const ConduitDesc& desc);
int SyncConduitTwoWay(SessionHost& dialog, const ConduitDesc& desc);

// One record that did not cross (not read, stored, merged or sent), in its
// conduit's words, which name the table and the id: said on standard error
// and in the session's log, and counted with the failed steps
// (FailedSteps.h), so that its database is not reported OK.
void LogFailedRecord(SessionHost& host, const QString& line);

// The CategoryMode value a mode routine hands its category pass: 2, 1 (4 while
// restoring a reset handheld) or 3.
int ConduitCategoryMode(ConduitMode mode);

// The remaining-record line of conduits that count down: shown with `count`
// when it is not 0; each countdown lowers it by one, never below 0.
void ShowRemainingRecords(SessionHost& dialog, int count);
void CountDownRemainingRecords(SessionHost& dialog);

// --- The rules, on their own ------------------------------------------------

// Counters, currencies, the held record: ids from 0x800000FF up, which only
// the routines made for them carry.
bool IsSpecialRecordId(quint32 id);

// The conflict question's first row, "Modify Date": the desktop row's date and
// the handheld record's, as the user reads them.
ConflictRow ConflictDateRow(const QVariantMap& desktopRow, const PdaRecordHeader& header);

// The ids made since the last synchronisation: LastPDA < id < LastPC,
// unsigned (id <= LastPC with `includeLastPc`).
bool InUnsyncedZone(quint32 id, quint32 lastPda, quint32 lastPc, bool includeLastPc = false);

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
// against LastDate, with the id zone: the decision the passes make. A side
// marked pending still owes the other side its version from an earlier
// session and counts as changed.
struct TwoWayCase {
    bool onPda = false;
    bool onPc = false;
    bool inZone = false;
    bool otherStation = false;
    bool pdaPending = false;
    bool pcPending = false;
    // ConduitDesc::changeOutlivesDeletion.
    bool changeOutlivesDeletion = true;
    PdaDateTime pdaDate;
    PdaDateTime pcDate;
};
TwoWayAction DecideTwoWay(const TwoWayCase& c, const PdaDateTime& lastDate);

// Newest wins: dates within `tolerance` seconds change nothing (only with a
// tolerance above 0); otherwise the strictly newer version wins, and a tie
// goes to the desktop unless `tieToHandheld`.
TwoWayAction ResolveNewestWins(const PdaDateTime& pcDate, const PdaDateTime& pdaDate,
                               int tolerance = 0, bool tieToHandheld = false);

// Asking the user: versions within 2 seconds of each other count as the same
// (Nothing, and nobody is asked); otherwise the answer decides: "PC overides
// PDA" resends, "PDA overides PC" replaces the desktop row, anything else
// (Do Not Sync, the dialog dismissed) leaves both.
TwoWayAction ResolveAskUser(const PdaDateTime& pcDate, const PdaDateTime& pdaDate, int answer);
// Whether the asking variant shows the dialog for these two versions at all.
bool AskUserNeedsAnswer(const PdaDateTime& pcDate, const PdaDateTime& pdaDate);

// --- Conversions several conduits share -----------------------------------------

// A handheld text field for a desktop text column: Null when it is empty.
QVariant TextOrNullFromPda(QByteArrayView field);
// A handheld text field as the conflict dialog shows it: decoded up to its
// first zero byte, so a field that still carries its terminator (or bytes
// after it) shows as the text alone.
QString PdaFieldForDisplay(QByteArrayView field);
// The handheld's packed date as the conflict dialog shows it.
QString PdaDateForDisplay(quint32 packedDate);

// A packer (fieldsFromRow) that declines a row says which file it could not
// use and why; the declined row's log line carries it. Cleared before each
// row is packed.
void SetDeclineDetail(const QString& detail);
