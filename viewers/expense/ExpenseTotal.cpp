#include "viewers/expense/ExpenseTotal.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "viewers/expense/ExpenseAmount.h"

namespace expense {

using platform::db::Database;
using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

// Each stored amount once, with how many items hold it: a value is read as
// the list reads it, and rounded once however many items share it. Over the
// folder, the folder's index gives the amounts in order, so nothing is
// sorted.
qint64 sumOfAmounts(Database& db, const QString& where, const QVariantList& params) {
    Recordset amounts = db.openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT Amt, COUNT(*) FROM Expense WHERE %1 GROUP BY Amt").arg(where),
        params);
    // Added as the handheld's own sum would wrap, never undefined.
    quint64 total = 0;
    for (; !amounts.isEof(); amounts.moveNext())
        total += static_cast<quint64>(amounts.value(1).toLongLong()) *
                 static_cast<quint64>(amountCents(amounts.value(0).toDouble()));
    return static_cast<qint64>(total);
}

} // namespace

qint64 ReadFolderTotal(Database& db, qint32 folder) {
    return sumOfAmounts(db, QStringLiteral("RecordID >= 0 AND Category = ?"), {folder});
}

qint64 ReadItemCents(Database& db, qint32 folder, qint32 id) {
    // The folder's term kept from the indexes: the item's own finds its row.
    return sumOfAmounts(db, QStringLiteral("RecordID = ? AND RecordID >= 0 AND +Category = ?"),
                        {id, folder});
}

qint64 FolderTotal::cents(viewer::RecordDoc& doc, qint32 folder) {
    Database& db = doc.recordDb();
    // Inside a transaction that may yet be rolled back nothing is kept: the
    // mark would not tell the rows gone back.
    if (db.transactionDepth() > 0)
        return ReadFolderTotal(db, folder);
    const QString file = doc.recordDatabaseFile();
    const viewer::ChangeMark mark = viewer::changeMarkOf(db);
    if (m_kept && m_kept->file == file && m_kept->folder == folder) {
        if (m_kept->mark == mark)
            return m_kept->cents;
        const Followed& followed = m_followed;
        if (!followed.lost && !followed.changing && !followed.otherFrom &&
            followed.reached == mark) {
            qint64 cents = m_kept->cents;
            if (const std::optional<ItemChange> change = followed.change) {
                // The item's cents now tell whether its write was kept or
                // rolled back; anything else, and the total is read again.
                const qint64 now = ReadItemCents(db, folder, change->id);
                if (now != change->now && now != change->was)
                    cents = ReadFolderTotal(db, folder);
                else
                    cents += now - change->was;
            }
            keep(file, folder, mark, cents);
            return cents;
        }
    }
    const qint64 cents = ReadFolderTotal(db, folder);
    keep(file, folder, mark, cents);
    return cents;
}

void FolderTotal::keepRead(viewer::RecordDoc& doc, qint32 folder, qint64 cents) noexcept {
    try {
        keep(doc.recordDatabaseFile(), folder, viewer::changeMarkOf(doc.recordDb()), cents);
    } catch (const DbError&) {
        m_kept.reset(); // read again when asked for, which tells what is wrong
    }
}

void FolderTotal::keep(const QString& file, qint32 folder, const viewer::ChangeMark& mark,
                       qint64 cents) {
    m_kept = Kept{file, folder, mark, cents};
    m_followed = Followed{};
    m_followed.reached = mark;
}

std::optional<viewer::ChangeMark> FolderTotal::markIfFollowed(Database& db) noexcept {
    if (!m_kept || m_followed.lost)
        return std::nullopt;
    try {
        return viewer::changeMarkOf(db);
    } catch (const DbError&) {
        lose();
        return std::nullopt;
    }
}

void FolderTotal::otherRowsChanging(Database& db) noexcept {
    const std::optional<viewer::ChangeMark> mark = markIfFollowed(db);
    if (!mark)
        return;
    if (*mark != m_followed.reached || m_followed.changing || m_followed.otherFrom)
        lose();
    else
        m_followed.otherFrom = *mark;
}

void FolderTotal::otherRowsChanged(Database& db) noexcept {
    const std::optional<viewer::ChangeMark> mark = markIfFollowed(db);
    if (!mark)
        return;
    if (!m_followed.otherFrom)
        lose();
    m_followed.otherFrom.reset();
    m_followed.reached = *mark;
}

void FolderTotal::itemChanging(Database& db, qint32 id) noexcept {
    const std::optional<viewer::ChangeMark> mark = markIfFollowed(db);
    if (!mark)
        return;
    // One item's write at a time is followed.
    if (*mark != m_followed.reached || m_followed.changing || m_followed.otherFrom ||
        m_followed.change) {
        lose();
        return;
    }
    try {
        m_followed.change = ItemChange{id, ReadItemCents(db, m_kept->folder, id), 0};
        m_followed.changing = id;
    } catch (const DbError&) {
        lose();
    }
}

void FolderTotal::itemChanged(Database& db, qint32 id) noexcept {
    const std::optional<viewer::ChangeMark> mark = markIfFollowed(db);
    if (!mark)
        return;
    if (m_followed.changing != id || !m_followed.change) {
        lose();
        return;
    }
    try {
        m_followed.change->now = ReadItemCents(db, m_kept->folder, id);
        m_followed.changing.reset();
        m_followed.reached = *mark;
    } catch (const DbError&) {
        lose();
    }
}

} // namespace expense
