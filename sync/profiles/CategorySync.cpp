/*
 * Brings the categories of one table into line between the desktop database and the handheld.
 * SyncCategories first gives desktop categories the numbers that the handheld uses for the same
 * names, then sorts the categories into handheld-only, desktop-only and shared ones and runs the
 * pass that the mode selects. Handheld deletions are not sent during the passes; they collect in a
 * queue shared by the whole program until FlushPdaCategoryDeletions is called for the same
 * handheld database. Commands to the handheld run in a read or a write phase, and the passes
 * switch between them and stop as soon as the session ends.
 */
#include "CategorySync.h"

#include "SyncMarks.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/records/RecordRows.h"
#include "sync/records/SqlHelpers.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// The program-wide deletion queue and the handheld database it was filled
// for, by name: a handle may name another database by the time of the flush.
std::array<quint32, kMaxPendingCategoryDeletes> g_PendingCatDeleteIds{};
// The first g_nPendingCatDeletes slots are valid; what lies behind them is left over from earlier
// use and must not be read.
int g_nPendingCatDeletes = 0;
QByteArray g_strPendingCatDatabase;

// An id that arrives when the array is full is not queued.
void queueDeletion(quint32 recordId) {
    if (g_nPendingCatDeletes < kMaxPendingCategoryDeletes)
        g_PendingCatDeleteIds[g_nPendingCatDeletes++] = recordId;
}

// Turns a category's record id into the number that records carry in their Category column:
// Unfiled gives 0, and the id three above it gives 3.
int categoryNumber(quint32 id) {
    return static_cast<int>(id - kUnfiledCategoryId);
}

// Asked again at each use instead of being kept, so a database that has been closed meanwhile
// shows up as null.
Database* currentDb() {
    return g_pCurrentDb && g_pCurrentDb->isOpen() ? g_pCurrentDb.get() : nullptr;
}

// What the passes need of a desktop category row.
struct PcCategoryRow {
    quint32 id = 0;
    PdaDateTime modified;
};

// The rows of a query on the current database; none when it cannot run.
std::vector<PcCategoryRow> queryCategoryRows(const QString& sql, const QVariantList& params) {
    std::vector<PcCategoryRow> rows;
    Database* db = currentDb();
    if (!db)
        return rows;
    try {
        Recordset rs = db->openRecordset(RecordsetType::Snapshot, sql, params);
        for (; !rs.isEof(); rs.moveNext()) {
            PcCategoryRow row;
            // Ids are unsigned here but stored as signed 32-bit values, so a stored -1 comes back
            // as 0xFFFFFFFF. signedId goes the other way when a query is bound.
            row.id = static_cast<quint32>(rs.value(QStringLiteral("RecordID")).toLongLong());
            row.modified =
                OleDateToPdaDateTime(rs.value(QStringLiteral("ModifyDate")).toDateTime());
            rows.push_back(row);
        }
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Category rows not read"), e);
        // A half-read result is thrown away, so a pass works on all of the rows or on none.
        rows.clear();
    }
    return rows;
}

// "?,?,?" and the ids to bind to it.
QString idPlaceholders(const std::vector<PdaRecordHeader>& listed, QVariantList& params) {
    // The ids are appended to params in the order of their marks. Values for marks further right
    // in the statement must be added after this call.
    QStringList marks;
    for (const PdaRecordHeader& entry : listed) {
        marks << QStringLiteral("?");
        params << signedId(entry.recordId);
    }
    return marks.join(QLatin1Char(','));
}

// The category entries of a listing, each id once, at most as many as a
// handheld can hold: whatever else a damaged listing carries takes no part.
std::vector<PdaRecordHeader> categoryEntries(const std::vector<PdaRecordHeader>& entries) {
    std::vector<PdaRecordHeader> listed;
    for (const PdaRecordHeader& entry : entries) {
        if (entry.recordId < kUnfiledCategoryId || entry.recordId > kLastCategoryId)
            continue;
        // The first entry with an id wins, and its modification date is the one the passes compare
        // later.
        const bool seen = std::any_of(listed.begin(), listed.end(), [&](const PdaRecordHeader& e) {
            return e.recordId == entry.recordId;
        });
        if (seen)
            continue;
        listed.push_back(entry);
        if (static_cast<int>(listed.size()) == kMaxPdaCategories)
            break;
    }
    return listed;
}

// Without a transaction of its own, so a swap can put three moves into one.
bool renumber(Database& db, const QString& table, quint32 fromId, quint32 toId) {
    // The table holds the categories and the records filed under them, so two updates are needed:
    // one for the category's own row and one for the records that carry its number. If the second
    // fails, the first has already been made, which is why both callers wrap this in a transaction
    // and commit only on true.
    platform::db::ExecResult result =
        db.tryExecute(QStringLiteral("update %1 set RecordID = ? where RecordID = ?").arg(table),
                      {signedId(toId), signedId(fromId)});
    if (!result.ok()) {
        ReportFailedStep(QStringLiteral("Category %1 of %2 not renumbered")
                             .arg(IntToText(signedId(fromId)), table),
                         *result.error);
        return false;
    }
    result =
        db.tryExecute(QStringLiteral("update %1 set Category = ? where Category = ?").arg(table),
                      {categoryNumber(toId), categoryNumber(fromId)});
    if (!result.ok()) {
        ReportFailedStep(QStringLiteral("Records of category %1 of %2 not moved")
                             .arg(IntToText(signedId(fromId)), table),
                         *result.error);
        return false;
    }
    return true;
}

// Reads the handheld's category record and stores it on the desktop. False
// when the session ended on the way; a record that cannot be read is left out.
bool fetchPdaCategory(const QString& table, const QString& nameColumn, quint32 handle,
                      quint32 recordId) {
    // Expects the read phase and, when it returns true, leaves the handheld in it, so callers can
    // fetch one category after another.
    PdaRecordHeader header;
    QByteArray body;
    const int read = PdaCmdReadRecord(handle, recordId, &header, &body);
    if (!SessionGoesOn())
        return false;
    // Nothing has switched the phase yet, so the caller can go straight on to the next category.
    if (read != kPdaCmdDone)
        return true;
    if (!EnterWritePhase())
        return false;
    StorePdaCategory(currentDb(), table, nameColumn, recordId, header, body);
    return EnterReadPhase();
}

// Gives each desktop category that carries a handheld category's name that
// category's number. Drops the entries whose name is empty from `listed`.
// False when the session ended on the way.
bool matchCategoriesByName(const QString& table, const QString& nameColumn, quint32 handle,
                           std::vector<PdaRecordHeader>& listed) {
    // Runs parallel to listed, so an erase in one needs the same erase in the other. An empty name
    // marks an entry that is kept but not matched: Unfiled, or one whose name could not be read.
    std::vector<QString> names(listed.size());
    // The index moves on only when an entry is kept; after an erase the next entry has already
    // slid into place j.
    for (std::size_t j = 0; j < listed.size();) {
        if (listed[j].recordId == kUnfiledCategoryId) {
            ++j;
            continue;
        }
        QString name;
        // The handheld is asked by category number, which is the low byte of the record id.
        const bool read = ReadPdaCategoryName(handle, listed[j].recordId & 0xFF, name);
        if (!SessionGoesOn())
            return false;
        if (read) {
            name.truncate(kCategoryNameLength);
            // An entry dropped here counts as absent from the handheld from now on, so a desktop
            // category with the same id will be sorted among the desktop-only ones.
            if (name.isEmpty()) {
                listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(j));
                names.erase(names.begin() + static_cast<std::ptrdiff_t>(j));
                continue;
            }
            names[j] = name;
        }
        ++j;
    }

    Database* db = currentDb();
    if (!db)
        return true;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const quint32 id = listed[i].recordId;
        if (id == kUnfiledCategoryId || names[i].isEmpty())
            continue;
        std::optional<quint32> match;
        // Category ids have the top bit set and are therefore negative when stored. The bounds
        // above Unfiled and below 0 keep ordinary records out, and the entry's own id is excluded
        // because a category that already has the right number needs no move.
        try {
            // Unfiled keeps its number whatever its name.
            const Recordset rows = db->openRecordset(
                RecordsetType::Snapshot,
                QStringLiteral("select RecordID from %1 where %2 = ? and RecordID > ? and "
                               "RecordID <> ? and RecordID < 0")
                    .arg(table, nameColumn),
                {names[i], signedId(kUnfiledCategoryId), signedId(id)});
            if (!rows.isEof())
                match = static_cast<quint32>(rows.value(0).toLongLong());
        } catch (const DbError& e) {
            ReportFailedStep(QStringLiteral("Category name of %1 not matched").arg(table), e);
        }
        // No desktop category of that name under another number, or a failed query: the numbers
        // stay as they are.
        if (!match)
            continue;
        // Suppose Work is 3 on the handheld and 5 on the desktop. If the desktop has no 3, Work
        // simply moves from 5 to 3. If Home holds 3 there, the two change places, so Home ends up
        // as 5 and keeps its records.
        if (RecordExists(db, table, id))
            SwapPcCategories(db, table, *match, id);
        else
            RenumberPcCategory(db, table, *match, id);
    }
    return true;
}

// Whether the desktop's category rows can be read at all. When they cannot,
// every handheld category would look unknown to the desktop and be deleted.
bool tableReadable(const QString& table) {
    Database* db = currentDb();
    if (!db)
        return false;
    // The rows themselves do not matter: an empty result passes, and only an error makes the table
    // unreadable.
    try {
        db->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select RecordID, ModifyDate from %1 where RecordID = ?").arg(table),
            {signedId(kUnfiledCategoryId)});
        return true;
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Categories of %1 not synchronised").arg(table), e);
        return false;
    }
}

// The pointer leads into the list and holds only as long as the list is not changed.
const PdaRecordHeader* findEntry(const std::vector<PdaRecordHeader>& listed, quint32 id) {
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [id](const PdaRecordHeader& e) { return e.recordId == id; });
    return it == listed.end() ? nullptr : &*it;
}

// Sends nothing itself; the ids wait for FlushPdaCategoryDeletions. Categories present on both
// sides are not touched.
void desktopOverrides(const QString& table, const std::vector<PdaRecordHeader>& listed) {
    for (const PdaRecordHeader& entry : listed) {
        if (entry.recordId != kUnfiledCategoryId &&
            !RecordExists(currentDb(), table, entry.recordId))
            queueDeletion(entry.recordId);
    }
}

void handheldOverrides(const QString& table, const QString& nameColumn, quint32 handle,
                       const std::vector<PdaRecordHeader>& listed,
                       const std::vector<PcCategoryRow>& desktopOnly) {
    if (!desktopOnly.empty()) {
        if (!EnterWritePhase())
            return;
        for (const PcCategoryRow& row : desktopOnly) {
            // The desktop-only query includes Unfiled in its range, so it has to be passed over
            // here. It is also where the records of the removed categories go.
            if (row.id == kUnfiledCategoryId)
                continue;
            DeletePcRecord(g_pRecycleDb.get(), table, row.id);
            // Refiles the records under number 0, so that none is left pointing at a category that
            // is gone.
            MoveCategoryItems(currentDb(), table, row.id, kUnfiledCategoryId);
        }
        if (!EnterReadPhase())
            return;
    }
    for (const PdaRecordHeader& entry : listed) {
        // Only categories the desktop lacks are fetched; those on both sides keep their desktop
        // row.
        if (entry.recordId == kUnfiledCategoryId ||
            RecordExists(currentDb(), table, entry.recordId))
            continue;
        if (!fetchPdaCategory(table, nameColumn, handle, entry.recordId))
            return;
    }
}

// Works through the handheld-only, the desktop-only and the shared categories in turn. Existence
// on one side alone is ambiguous, so the date of the last synchronisation decides: changed since
// then means new and is copied across, otherwise it was deleted on the other side and is deleted
// here too. Expects the read phase and returns to it unless the session ends.
void twoWay(const QString& table, const QString& nameColumn, quint32 handle,
            const std::vector<PdaRecordHeader>& listed,
            const std::vector<PcCategoryRow>& desktopOnly,
            const std::vector<PcCategoryRow>& bothSides, const PdaDateTime& lastDate) {
    // A handheld category counts as new when it is newer at all; one on the
    // desktop only when at least 2 s newer; one on both sides as changed only
    // when more than 2 s newer.
    for (const PdaRecordHeader& entry : listed) {
        if (entry.recordId == kUnfiledCategoryId ||
            RecordExists(currentDb(), table, entry.recordId))
            continue;
        // A category stamped one second after the last synchronisation is fetched; one stamped at
        // that very second or earlier is queued for deletion.
        if (DateDiffSeconds(UnpackPdaDateTime(entry.modifyDate), lastDate) > 0) {
            if (!fetchPdaCategory(table, nameColumn, handle, entry.recordId))
                return;
        } else {
            queueDeletion(entry.recordId);
        }
    }

    if (!desktopOnly.empty()) {
        if (!EnterWritePhase())
            return;
        for (const PcCategoryRow& row : desktopOnly) {
            if (row.id == kUnfiledCategoryId)
                continue;
            // Exactly 2 seconds newer is enough to be sent, while 1 second newer still counts as
            // old and the row is deleted.
            if (DateDiffSeconds(row.modified, lastDate) >= 2) {
                SendPcCategory(currentDb(), table, nameColumn, handle, row.id);
                if (!SessionGoesOn())
                    return;
            } else {
                DeletePcRecord(currentDb(), table, row.id);
            }
        }
        if (!EnterReadPhase())
            return;
    }

    if (bothSides.empty())
        return;
    if (!EnterWritePhase())
        return;
    for (const PcCategoryRow& row : bothSides) {
        // Both dates are needed for the comparison, so a row without a listed entry is passed
        // over.
        const PdaRecordHeader* entry = findEntry(listed, row.id);
        if (row.id == kUnfiledCategoryId || !entry)
            continue;
        const PdaDateTime pdaDate = UnpackPdaDateTime(entry->modifyDate);
        // Both sides are measured against the last synchronisation first, not against each other;
        // a category that neither side has changed since then causes no traffic.
        const bool pcChanged = DateDiffSeconds(row.modified, lastDate) > kDateToleranceSeconds;
        const bool pdaChanged = DateDiffSeconds(pdaDate, lastDate) > kDateToleranceSeconds;
        if (!pcChanged && !pdaChanged)
            continue;
        // When both have changed, the later date wins, and equal dates go to the handheld. With
        // the desktop 10 s and the handheld 30 s past the last synchronisation, the difference is
        // -20 and the handheld's version is stored.
        const bool pcWins =
            pcChanged && (!pdaChanged || DateDiffSeconds(row.modified, pdaDate) > 0);
        if (pcWins) {
            // An earlier round may have left the handheld in the read phase, so each branch enters
            // the phase it needs rather than relying on the last one.
            if (!EnterWritePhase())
                return;
            SendPcCategory(currentDb(), table, nameColumn, handle, row.id);
            if (!SessionGoesOn())
                return;
        } else {
            if (!EnterReadPhase())
                return;
            PdaRecordHeader header;
            QByteArray body;
            const int read = PdaCmdReadRecord(handle, row.id, &header, &body);
            if (!SessionGoesOn())
                return;
            if (read == kPdaCmdDone)
                StorePdaCategory(currentDb(), table, nameColumn, row.id, header, body);
        }
        if (pcChanged && pdaChanged && !EnterReadPhase())
            return;
    }
    // The loop can end in either phase; the caller gets the read phase back.
    EnterReadPhase();
}

} // namespace

// The ping comes first and can itself end the session, so the begin command is sent only if the
// session survived it. The result tells whether the session is still alive, not whether the
// command was accepted.
bool EnterWritePhase() {
    PdaCmdPing();
    if (!SessionGoesOn())
        return false;
    PdaCmdBeginWrite();
    return SessionGoesOn();
}

bool EnterReadPhase() {
    PdaCmdPing();
    if (!SessionGoesOn())
        return false;
    PdaCmdBeginRead();
    return SessionGoesOn();
}

// Resetting the count is enough to empty the queue; the old ids stay in the array but are out of
// reach.
void ClearPdaCategoryDeletions() {
    g_nPendingCatDeletes = 0;
    g_strPendingCatDatabase.clear();
}

// Returns a copy in queue order, which stays valid when the queue is cleared.
std::vector<quint32> PendingCategoryDeletions() {
    return {g_PendingCatDeleteIds.begin(), g_PendingCatDeleteIds.begin() + g_nPendingCatDeletes};
}

void SyncCategories(const QString& table, const QString& nameColumn, quint32 handle,
                    const std::vector<PdaRecordHeader>& entries, int mode) {
    // Done before any early return, so deletions still waiting from an earlier table are dropped
    // even when this one cannot be synchronised. A caller that wants them carried out must flush
    // before the next call.
    ClearPdaCategoryDeletions();
    g_strPendingCatDatabase = OpenedDatabaseName(handle);
    if (!SessionGoesOn())
        return;
    // Table and column names cannot be bound as parameters and are put into the SQL text, so only
    // what these two functions return is used from here on.
    const std::optional<QString> tableName = RecordTableName(table);
    const std::optional<QString> column = ColumnName(nameColumn);
    if (!tableName || !column || !tableReadable(*tableName))
        return;

    std::vector<PdaRecordHeader> listed = categoryEntries(entries);
    // Has to run before the queries below: it changes desktop ids, and those ids decide which
    // categories count as shared.
    if (!matchCategoriesByName(*tableName, *column, handle, listed) || !SessionGoesOn())
        return;

    PdaDateTime lastDate;
    lastDate.day = 1;
    GetLastSyncDate(*tableName, lastDate);

    QVariantList params;
    QString sql = QStringLiteral("select * from %1 where ").arg(*tableName);
    // An empty "in ()" is not portable SQL, so the condition is left out when the handheld lists
    // no category; every desktop category in the range is then desktop-only.
    if (!listed.empty())
        sql += QStringLiteral("RecordID not in (%1) and ").arg(idPlaceholders(listed, params));
    sql += QStringLiteral("RecordID between ? and ?");
    // Added after the listed ids because the range's two marks stand behind theirs in the
    // statement.
    params << signedId(kUnfiledCategoryId) << signedId(kLastPcCategoryId);
    // Both lists are taken before a pass changes anything, so a category fetched from the handheld
    // during the pass is not mistaken for a desktop-only one.
    const std::vector<PcCategoryRow> desktopOnly = queryCategoryRows(sql, params);

    std::vector<PcCategoryRow> bothSides;
    if (!listed.empty()) {
        QVariantList inParams;
        const QString marks = idPlaceholders(listed, inParams);
        bothSides = queryCategoryRows(
            QStringLiteral("select * from %1 where RecordID in (%2)").arg(*tableName, marks),
            inParams);
    }

    // Any mode value without a case of its own is synchronised both ways.
    switch (mode) {
    case static_cast<int>(CategoryMode::DesktopOverrides):
        desktopOverrides(*tableName, listed);
        break;
    case static_cast<int>(CategoryMode::HandheldOverrides):
        handheldOverrides(*tableName, *column, handle, listed, desktopOnly);
        break;
    default:
        twoWay(*tableName, *column, handle, listed, desktopOnly, bothSides, lastDate);
        break;
    }
}

void FlushPdaCategoryDeletions(quint32 handle) {
    if (g_nPendingCatDeletes == 0)
        return;
    const QByteArray database = OpenedDatabaseName(handle);
    // The handle may have been reused for another database, where the same ids would name other
    // categories. An empty name proves no match either, so in both cases the queue is dropped
    // unsent.
    if (database.isEmpty() || database != g_strPendingCatDatabase) {
        qWarning() << "Category deletions of another database dropped";
        ClearPdaCategoryDeletions();
        return;
    }
    if (EnterWritePhase()) {
        for (int i = 0; i < g_nPendingCatDeletes; ++i) {
            PdaDeleteRecord(handle, g_PendingCatDeleteIds[i]);
            if (!SessionGoesOn())
                break;
        }
    }
    // The queue is emptied even when the session ended partway, so ids that were not sent are not
    // tried again by a later flush.
    ClearPdaCategoryDeletions();
}

// The target number should be free, or the records of two categories would merge under it; the
// name matching calls this only after finding no row there.
void RenumberPcCategory(Database* database, const QString& table, quint32 fromId, quint32 toId) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return;
    try {
        platform::db::Transaction transaction(*database);
        if (renumber(*database, *name, fromId, toId))
            transaction.commit();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Category of %1 not renumbered").arg(*name), e);
    }
}

void SwapPcCategories(Database* database, const QString& table, quint32 a, quint32 b) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return;
    try {
        platform::db::Transaction transaction(*database);
        // A third number is needed so that the two sets of records never share one. With a = 5 and
        // b = 3, 5 goes to the spare number, 3 becomes 5 and the spare becomes 3. The first
        // failure stops the chain and skips the commit.
        if (renumber(*database, *name, a, kCategorySwapId) && renumber(*database, *name, b, a) &&
            renumber(*database, *name, kCategorySwapId, b))
            transaction.commit();
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Categories of %1 not exchanged").arg(*name), e);
    }
}

// Moves the records but leaves the category's own row alone. It is a single statement, so it needs
// no transaction.
void MoveCategoryItems(Database* database, const QString& table, quint32 fromId, quint32 toId) {
    const std::optional<QString> name = RecordTableName(table);
    if (!name || !isOpen(database))
        return;
    const platform::db::ExecResult result = database->tryExecute(
        QStringLiteral("update %1 set Category = ? where Category = ?").arg(*name),
        {categoryNumber(toId), categoryNumber(fromId)});
    if (!result.ok())
        ReportFailedStep(QStringLiteral("Records of a category of %1 not moved").arg(*name),
                         *result.error);
}

// The name is the body's first field. The row is filed under the recordId that the caller asked
// for, whatever id the header carries.
void StorePdaCategory(Database* database, const QString& table, const QString& nameColumn,
                      quint32 recordId, const PdaRecordHeader& header, const QByteArray& body) {
    const std::optional<QString> name = RecordTableName(table);
    const std::optional<QString> column = ColumnName(nameColumn);
    if (!name || !column || !isOpen(database))
        return;
    QByteArray field;
    GetRecordField(0, body, &field);
    // The old row goes only when the new one is stored.
    if (StoreCategoryRow(database, *name, *column, recordId, header, TextFromPdaCut(field)) != 0)
        // Why is on the error output, where the refused row was told.
        ReportFailedStep(
            QStringLiteral("Category %1 of %2 not stored").arg(idText(recordId), *name),
            QFileInfo(database->path()).fileName(), QStringLiteral("the row was refused"));
}

// Writes to the handheld, so the caller must have entered the write phase. It returns nothing: a
// missing or unreadable row sends nothing, and the session's state has to be checked afterwards.
void SendPcCategory(Database* database, const QString& table, const QString& nameColumn,
                    quint32 handle, quint32 recordId) {
    const std::optional<QString> name = RecordTableName(table);
    const std::optional<QString> column = ColumnName(nameColumn);
    if (!name || !column || !isOpen(database))
        return;
    PdaRecordHeader header;
    QByteArray text;
    try {
        const Recordset rs = database->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select * from %1 where RecordID = ?").arg(*name), {signedId(recordId)});
        if (rs.isEof())
            return;
        // The desktop's own modification date goes along, not the time of sending.
        header.modifyDate = PackPdaDateTime(
            OleDateToPdaDateTime(rs.value(QStringLiteral("ModifyDate")).toDateTime()));
        if (rs.value(QStringLiteral("Secret")).toBool())
            header.flags |= kPdaFlagSecret;
        if (rs.value(QStringLiteral("Lock")).toBool())
            header.flags |= kPdaFlagLocked;
        // The handheld keeps no more of a name than this.
        text = TextToPda(rs.value(*column).toString().left(kCategoryNameLength));
    } catch (const DbError& e) {
        ReportFailedStep(
            QStringLiteral("Category %1 of %2 not read").arg(IntToText(signedId(recordId)), *name),
            e);
        return;
    }
    QByteArray body;
    AppendRecordField(body, text);
    // The header carries the padded length of the whole body, while the size list passed with the
    // command gives the name's own length without padding.
    header.bodyLength = PaddedBodyLength(body.size());
    header.recordId = recordId;
    header.fieldCount = 1;
    // The same low byte by which matchCategoriesByName asks for a name.
    header.category = static_cast<quint8>(recordId & 0xFF);
    PdaCmdWriteCategory(handle, recordId, {static_cast<quint32>(text.size())}, header, body);
}
