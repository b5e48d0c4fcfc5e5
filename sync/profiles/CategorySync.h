#pragma once
// The categories of the e-mail address book, the expenses, the memos and the
// phone book: records of their own on both sides (0x80000000 + n), which the
// conduits bring into line before their records. Categories that must go from
// the handheld are only queued here; the conduit deletes them after its
// records with FlushPdaCategoryDeletions.
//
// Also the session-flag test and the phase switches that every pass run
// inside a session shares.

#include "sync/link/LinkState.h"
#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace platform::db {
class Database;
}

// --- session flags and handheld phases -----------------------------------------

// A ping and the write phase, the session tested after each; false when the
// session ended on the way.
bool EnterWritePhase();
// A ping and the read phase, likewise.
bool EnterReadPhase();

// --- categories ----------------------------------------------------------------

// How SyncCategories treats the two sides.
enum class CategoryMode : int {
    DesktopOverrides = 1, // handheld categories the PC lacks are queued for deletion
    HandheldOverrides = 2,
    TwoWay = 3,
    RestoreOverrides = 4, // desktop overrides while the PC restores a reset handheld: as TwoWay
};

// Category n is record 0x80000000 + n; 0 is "Unfiled" and never synchronised.
constexpr quint32 kUnfiledCategoryId = 0x80000000;
// The highest category record id a handheld lists.
constexpr quint32 kLastCategoryId = 0x800000FE;
// The highest desktop category row the passes look at.
constexpr quint32 kLastPcCategoryId = 0x800000FF;
// Where a desktop category waits while two exchange their numbers.
constexpr quint32 kCategorySwapId = 0x80000104;
// A handheld holds at most this many categories; a slot keeps this many
// characters of a name.
constexpr int kMaxPdaCategories = 255;
constexpr int kCategoryNameLength = 149;
// The deletion queue's size.
constexpr int kMaxPendingCategoryDeletes = 256;

// Brings the category rows of `table` (names in `nameColumn`) in the current
// database into line with the handheld's categories in `entries` (the
// category records of the database's archived listing; other entries,
// duplicates and entries beyond 255 are ignored). `mode` is a CategoryMode
// value; any other counts as two-way. Empties the deletion queue first and
// fills it for `handle`. A failure or stop shows in g_bSessionAlive.
void SyncCategories(const QString& table, const QString& nameColumn, quint32 handle,
                    const std::vector<PdaRecordHeader>& entries, int mode);

// Deletes the queued categories on the handheld and empties the queue. Only
// the database whose SyncCategories filled the queue is touched, known by
// the name its handle was opened for (handles may be given out again);
// called for another database the queue is dropped unsent. Leaves the handheld in its
// write phase when it deleted anything.
void FlushPdaCategoryDeletions(quint32 handle);

// Empties the queue without sending it; each session starts with it empty.
void ClearPdaCategoryDeletions();

// The queued ids, in order.
std::vector<quint32> PendingCategoryDeletions();

// --- working operations, on the given database --------------------------------

// Gives the category row `fromId` of `table` the id `toId`, and every record
// of that category the new number. Both happen or neither.
void RenumberPcCategory(platform::db::Database* database, const QString& table, quint32 fromId,
                        quint32 toId);
// Exchanges the ids (and the records' numbers) of two category rows.
void SwapPcCategories(platform::db::Database* database, const QString& table, quint32 a, quint32 b);
// Every record of category `fromId` moves to category `toId`.
void MoveCategoryItems(platform::db::Database* database, const QString& table, quint32 fromId,
                       quint32 toId);
// Replaces the row `recordId` with the handheld's category record.
void StorePdaCategory(platform::db::Database* database, const QString& table,
                      const QString& nameColumn, quint32 recordId, const PdaRecordHeader& header,
                      const QByteArray& body);
// Writes the desktop category row `recordId` to the handheld (in its write
// phase); nothing when there is no such row.
void SendPcCategory(platform::db::Database* database, const QString& table,
                    const QString& nameColumn, quint32 handle, quint32 recordId);
