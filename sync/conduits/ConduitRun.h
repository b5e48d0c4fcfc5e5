#pragma once
// The inside of the conduit pattern, shared by its own files only (the run of
// one routine, the writer and packer, the archive pass and the three
// routines); conduits include ConduitPattern.h, never this.
//
// ConduitRun is one call of a mode routine: the context the hooks see, the
// set-up that opens, lists and reads the desktop rows, the records still
// pending from earlier sessions and those that fail now, and the two exits
// (commit, failure).

#include "ConduitPattern.h"
#include "RecordIdentity.h"
#include "StoreBatch.h"
#include "sync/profiles/SyncMarks.h"

#include <QSet>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class ValueNotes;

namespace conduit_detail {

inline constexpr quint32 kLastCategoryId = 0x800000FE;

// --- what the conduits use of the session --------------------------------------
// Every call the pattern makes on the session window goes through these few.
void hostPump(SessionHost& host);
void hostLog(SessionHost& host, const QString& line);
int hostAskConflict(SessionHost& host, const std::vector<ConflictRow>& rows, bool* applyToAll);
void hostCountDown(SessionHost& host);

// --- rows -----------------------------------------------------------------------

bool isCategoryId(quint32 id);

// The id and date of every desktop row the statement's tail selects, in its
// order; nullopt when the table cannot be read. With `missingIsEmpty` a
// database without the table (an older or damaged file) holds no row.
std::optional<std::vector<HeldRow>>
selectHeldRows(platform::db::Database* database, const QString& table, const QString& tail,
               const QVariantList& params = {}, bool withLock = false, bool missingIsEmpty = false);

// What a row mover puts into the target: the whole row, or for a category
// row its header columns and name.
QVariantMap movedValues(const ConduitDesc& desc, quint32 id, const QVariantMap& row);

// The category mode a routine hands its category pass.
int categoryMode(ConduitMode mode);

QSet<quint32> listingIds(const std::vector<PdaRecordHeader>& listing);

// --- the writer and packer, as the routines use them -----------------------------

// A packed row ready to go, or why not.
struct Prepared {
    SendResult result = SendResult::Failed;
    bool declined = false; // the conduit would not send the row it read
    PackedRecord packed;
};
Prepared prepareSend(const ConduitDesc& desc, platform::db::Database* database, quint32 id);
// What the last declining packer said about why.
QString& declineDetail();
// Counts the row as the packer would have, for a row with nothing to send.
void countNothingSent(const ConduitDesc& desc, platform::db::Database* database, quint32 id);
SendResult writePacked(const ConduitDesc& desc, quint32 handle, quint32 id,
                       const PackedRecord& packed);
int readRecord(const ConduitDesc& desc, quint32 handle, quint32 id, PdaRecordHeader& header,
               QByteArray& body);

// The desktop record `id` of `database` against the handheld record given, as
// the handheld holds it: the row packed as the packer would send it, its
// fields and its secret and lock flags. The date and the category are left
// aside: a viewer's Archive dates a row anew and may file it elsewhere, and
// so are the columns of the PC's own (desktopOnlyColumns), which the handheld
// never holds. Only what is known to be the same record counts as the same.
RecordMatch matchRecord(const ConduitDesc& desc, platform::db::Database* database, quint32 id,
                        const PdaRecordHeader& header, QByteArrayView body);
// What the PC keeps of its own (ConduitDesc::desktopOnlyColumns) in the row
// of `id`: the columns that hold something; nullopt when it cannot be read.
std::optional<QVariantMap> desktopOnlyValues(const ConduitDesc& desc,
                                             platform::db::Database* database, quint32 id);
enum class DesktopOnlyCarry {
    Nothing,    // `from` keeps nothing of its own, or the same as `to`
    Carried,    // `to` holds what `from` kept
    Differs,    // both keep something, not the same (and `to` keeps its own)
    Unreadable, // either could not be read, or `to` not written (reported)
};
// What the PC kept of its own in the row `id` of `from` goes to the row of
// the same entry in `to`, where that holds nothing of its own (or always,
// with `overwrite`).
DesktopOnlyCarry carryDesktopOnly(const ConduitDesc& desc, platform::db::Database* from,
                                  platform::db::Database* to, quint32 id, bool overwrite);
// The title of the desktop record `id` of `database` (ConduitDesc::
// titleColumns); empty when it has none or there is no such row.
QString recordTitle(const ConduitDesc& desc, platform::db::Database* database, quint32 id);
// The desktop record `id` of `database` as the packer would send it, its
// notes unsaid; nullopt when there is none or it cannot be read or packed.
std::optional<PackedRecord> packStoredRecord(const ConduitDesc& desc,
                                             platform::db::Database* database, quint32 id);

// --- the archive pass, in two steps --------------------------------------------------

// Whether the pass archives this entry: records, and where the conduit says so
// category entries; special records never.
bool archivesEntry(const ConduitDesc& desc, quint32 id);
// The archived listing; nullopt when it could not be listed or is above the
// conduit's cap (`overCap`), and then the pass does nothing.
std::optional<std::vector<PdaRecordHeader>> listArchived(const ConduitDesc& desc, quint32 handle,
                                                         bool* overCap);
struct ConduitRun;
// The pass over a listing taken before: each entry it archives counts down
// on `host` when one is given. Inside a routine (`run`), each record is filed
// under the id the PC knows it by (ConduitRun::identify).
void archiveListed(const ConduitDesc& desc, quint32 handle,
                   const std::vector<PdaRecordHeader>& archived, int mode, SessionHost* host,
                   ConduitRun* run = nullptr);

// --- one call of a mode routine -----------------------------------------------------

struct ConduitRun : ConduitContext {
    ConduitRun(SessionHost& h, const ConduitDesc& d, ConduitMode m);
    // Deletions this routine's category pass queued were for this database
    // and this routine: whatever it did not flush must not reach a later one.
    ~ConduitRun();
    ConduitRun(const ConduitRun&) = delete;
    ConduitRun& operator=(const ConduitRun&) = delete;

    // The handheld may hold records under ids the PC keeps for other
    // entries: it lost its memory, and this table's part of the decision
    // that meets it is still to be done (HandheldMayReuseIdsIn).
    const bool lost;
    // Nothing the PC wrote stands on the handheld in this table yet
    // (HandheldFreshIn).
    const bool fresh;
    PendingRecords pending;
    PendingRecords failed;
    QSet<quint32> seen;
    bool opened = false;
    StoreBatch batch;
    // The desktop rows as the routine found them once the listing was in (for
    // a record of several rows, the first row's date speaks for it).
    std::vector<HeldRow> held;
    std::unordered_map<quint32, PdaDateTime> pcDates;
    // The ids the archive pass takes are its own for the whole routine: the
    // record passes leave them alone on both sides, so a record the pass
    // moved is never stored, sent or deleted again as if one side had lost it.
    // So are the ids of records that could not be weighed (identify): taken
    // by their id, they might be written over another entry. A routine that
    // counts down lists the archived entries in its set-up and runs the pass
    // once it has announced them with its records.
    std::vector<PdaRecordHeader> archivedAhead;
    QSet<quint32> leftAlone;
    int archiveCount = 0;
    bool archivePending = false;
    // The category records of the plain listing, for a conduit with a
    // category writer; the record passes never see them.
    std::vector<PdaRecordHeader> listedCategories;
    // Desktop overrides: the records (not the categories) the PC keeps in
    // Archive.mdb or Recycle.mdb, where it put them.
    QSet<quint32> putAway;
    // Handheld records kept in Current.mdb beside another entry of the same
    // id that the PC keeps in Archive.mdb or Recycle.mdb (by file): said once,
    // as the routine ends.
    std::map<QString, std::set<quint32>> keptBeside;
    // What earlier sessions noted of handheld records that took an id of the
    // PC's own (old id -> new id), read once the handheld is open, and the
    // old ids the handheld still holds that entry under (their notes stay).
    std::map<quint32, quint32> renumbered;
    QSet<quint32> renumberedListed;
    // Every id the handheld listed, plainly or as archived; the plain
    // listing's once it is taken (`listingTaken`).
    QSet<quint32> handheldIds;
    bool listingTaken = false;
    // Ids the archive pass filed under an id of the PC's own and took off the
    // handheld: the PC's entry of the id is the record passes' again.
    std::vector<quint32> released;
    // Both listings were taken whole: a note whose old id neither holds is
    // done with.
    bool listingsWhole = false;
    // Of the tables this one's records name (ConduitDesc::namesRecords), the
    // records that took an id of the PC's own (old id -> new id).
    std::map<QString, std::map<quint32, quint32>> namedIds;

    bool onPc(quint32 id) const { return pcDates.count(id) != 0; }
    // The handheld's date minus the desktop row's, in seconds; the row exists.
    int pcDiff(const PdaRecordHeader& entry) const;
    // Unchanged at the handheld's two-second precision.
    bool sameDate(const PdaRecordHeader& entry) const;

    // A handheld record the desktop does not keep: carried on as such, and
    // never deleted on the handheld for want of a desktop row.
    bool keptOnPda(quint32 id);

    platform::db::Database* current() const;
    platform::db::Database* recycle() const;
    platform::db::Database* archive() const;

    void pump() { hostPump(host); }

    bool pendingTo(quint32 id, PendingSide side) const;

    // One record that did not cross: logged, and carried by the next session.
    // `notes`: why, as the conversions said it.
    void recordFailed(quint32 id, PendingSide side, const QString& what,
                      const ValueNotes* notes = nullptr);

    void afterRecord(quint32 id);

    // The remaining-record line of the conduits that count down.
    void announce(int total);
    void countDown();
    // Before the first record: announces the archived entries and `records`
    // as one total, runs the archive pass the set-up held back, then the
    // conduit's beforeRecords hook. False when the session ended.
    bool startRecords(int records);

    // The category records of the plain listing that `stores` picks (new or
    // changed on the handheld, as the routine's rules for records say) go to
    // the category writer; the others stay as they are on both sides, for no
    // record pass sends or deletes a category. False when the session ended.
    bool storeListedCategories(const std::function<bool(const PdaRecordHeader&)>& stores);

    void exitHook(bool success);

    // The failure exit: the handheld is told the conduit ends and put back
    // into its read phase, whatever it answers.
    int failure();

    bool pingThen(int (*phase)());
    bool toWrite();
    bool toRead();

    enum class Read { Whole, NotRead, SessionOver };
    // A record counts as read only when the command said so with the session
    // still alive: a transfer the link or the user abandoned also gives 0.
    Read read(quint32 id, PdaRecordHeader& header, QByteArray& body);

    StoreResult store(platform::db::Database* database, quint32 id, const PdaRecordHeader& header,
                      const QByteArray& body);

    // The handheld version replaces the desktop row; the old row goes to
    // Recycle.mdb (where the conduit keeps them) only once the new one is in.
    StoreResult replaceWith(quint32 id, const PdaRecordHeader& header, const QByteArray& body);

    // The handheld record (`header`, `body`) was stored into Current.mdb: the
    // copies the PC had put away of the same record go from Archive.mdb
    // (`archived`) and Recycle.mdb (`recycled`), in the same batch, committed
    // after Current.mdb and undone when its commit fails. A note in
    // Current.mdb's commit names them, so that a cut between the commits is
    // finished at the next routine of the table (finishDroppedCopies). A copy
    // that is another entry stays beside the record (keptBeside).
    void dropPutAwayCopies(quint32 id, const PdaRecordHeader& header, const QByteArray& body,
                           bool archived, bool recycled);

    // What the PC keeps under a handheld record's id: whether one of its
    // files holds the same record, and which hold another entry.
    struct PcMatch {
        bool same = false;
        QStringList otherIn; // "Current.mdb", "Archive.mdb", "Recycle.mdb"
    };
    // Archive.mdb and Recycle.mdb, and with `withCurrent` Current.mdb first.
    PcMatch matchOnPc(quint32 id, const PdaRecordHeader& header, const QByteArray& body,
                      bool withCurrent);

    // Which of the PC's records the handheld record `id` is (RecordIdentity.h),
    // by the fields it travels with.
    Identity identify(quint32 id, const PdaRecordHeader& header, const QByteArray& body);

    // The handheld record of the listing that is `entry` takes the id the
    // PC knows it by, before any pass weighs the listing by ids: another
    // entry an id of the PC's own, stored under it, on both sides; a copy a
    // cut session left under its old id the entry's new one. The entry then
    // stands in the listing under the PC's id. False when the session ended.
    // `putAwayIds`: the ids Archive.mdb and Recycle.mdb keep, on a handheld
    // that lost its memory.
    bool settleListing(const QSet<quint32>& putAwayIds);

    // A new id of the PC's own for the handheld record `id`, noted, and the
    // record stored under it into `target` (Current.mdb in the same commit as
    // the note; another file after the note's commit). nullopt when no id
    // was free or the store failed (the record is then pending, said under
    // the handheld's id).
    std::optional<quint32> storeUnderOwnId(platform::db::Database* target, quint32 id,
                                           const PdaRecordHeader& header, const QByteArray& body);

    // The handheld's own record, as it was read, under `to` on the handheld,
    // and then its copy under `from` deleted there: a cut in between leaves
    // it under one of the two ids at least. With `pcVersion`, what goes under
    // `to` is the PC's version where Current.mdb holds one. False when the
    // session ended; `written` says whether it stands under `to`.
    bool moveOnPda(quint32 from, quint32 to, const PdaRecordHeader& header, const QByteArray& body,
                   bool* written, bool pcVersion = true);

    // The line that names a record as the user knows it: its title as the
    // PC's row of `database` gives it, and the id.
    QString titled(platform::db::Database* database, quint32 id) const;

    // The handheld body made to name, in the fields that name records of
    // another table, the ids those records took (namedIds): for a record made
    // on the handheld, not one the PC wrote. nullopt when it names none of
    // them, or is the PC's own.
    std::optional<QByteArray> namingAsMeant(quint32 id, const PdaRecordHeader& header,
                                            const QByteArray& body);

    // "<table> table of <file> cannot be read; nothing synchronised".
    void logUnreadableCopies(platform::db::Database* database);

    // The notes of records the handheld no longer holds under their old id,
    // gone; only once the handheld has its memory's decision carried out.
    void forgetRenumberingsDone();

    // The desktop rows the handheld does not hold go to Recycle.mdb, each in
    // the same batch as its removal from Current.mdb, which commits after it.
    // Counted with the rows stored on the PC.
    void recycleRows(const std::vector<quint32>& ids);

    // Reads the record and hands it to `take` when it came whole (a record
    // not read is pending). False when the session ended.
    bool readThen(quint32 id,
                  const std::function<void(const PdaRecordHeader&, const QByteArray&)>& take);

    // Reads and stores over the desktop row. False when the session ended.
    bool replaceOnPc(quint32 id);

    SendResult sendPrepared(quint32 id, const Prepared& prepared);
    SendResult send(quint32 id);

    // The desktop version replaces the handheld's, in the write phase. The
    // handheld's copy goes only when the desktop version is packed and ready,
    // and only with `deleteFirst`. False when the session ended.
    bool resend(quint32 id, bool deleteFirst, SendResult* outcome = nullptr);

    bool deleteOnPda(quint32 id);

    bool flushCategories(CategoryFlush point);

    // The bookkeeping of a routine that got through: the records that failed
    // are written as pending first, so that marks never move past a record
    // nobody will carry. False when the session ended or the pending records
    // could not be written (then nothing is committed).
    bool commit(qint32 lastPdaValue);

    // The closing commands of the success exit, each followed by a check.
    bool closing();

    // The success exit of the two overriding routines: closing, then commit.
    int finishOverriding();

    // Memory ran full or the pending records could not be written: nothing is
    // committed and the conduit reports failure.
    int stoppedShort();
};

// Runs the set-up (open, two-way: marks, archive pass or its listing, listing,
// cap); a result to return at once, or nullopt to go on.
std::optional<int> startRoutine(ConduitRun& run);

// The desktop rows the handheld does not list, at or above the conduit's id
// floor; nullopt when the table cannot be read.
std::optional<std::vector<quint32>> unlistedRows(ConduitRun& run, bool highestFirst);

} // namespace conduit_detail
