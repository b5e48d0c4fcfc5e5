#pragma once
// A folder's total as the list's last row shows it: every item of the folder
// (RecordID >= 0, whatever its own currency), each amount rounded to cents
// as the list shows it (amountCents), added up. One aggregate reads it; it
// is kept, and the program's own write of an item mends it by that item's
// cents before and after, so a write does not read every amount again.
//
// The kept total holds for one database file, one folder and one mark of the
// database (viewer::ChangeMark). The program tells the total of its own
// statements inside a write; anything else that moved the mark (another
// program, a folder deleted with its items, a write that failed half-way)
// has the total read again.

#include "viewers/common/RecordDoc.h"

#include <QString>
#include <optional>

namespace platform::db {
class Database;
}

namespace expense {

// The folder's total in cents, read now. Throws DbError.
qint64 ReadFolderTotal(platform::db::Database& db, qint32 folder);
// The cents the item adds to the folder's total: 0 when it is not there.
qint64 ReadItemCents(platform::db::Database& db, qint32 folder, qint32 id);

class FolderTotal {
public:
    // The folder's total in cents: kept, mended by the write followed since,
    // or read again. Throws DbError.
    qint64 cents(viewer::RecordDoc& doc, qint32 folder);
    // The folder's total read on another connection when the database was
    // as the document's connection sees it now: kept as read here.
    void keepRead(viewer::RecordDoc& doc, qint32 folder, qint64 cents) noexcept;

    // Inside a write's transaction, around the program's statements that
    // change no item's amount (a folder's currency): they do not unsettle
    // the kept total.
    void otherRowsChanging(platform::db::Database& db) noexcept;
    void otherRowsChanged(platform::db::Database& db) noexcept;
    // Inside a write's transaction, just before and just after the item's
    // rows change.
    void itemChanging(platform::db::Database& db, qint32 id) noexcept;
    void itemChanged(platform::db::Database& db, qint32 id) noexcept;

private:
    struct Kept {
        QString file;
        qint32 folder = 0;
        viewer::ChangeMark mark;
        qint64 cents = 0;
    };
    // What was written since the kept total was read: the mark it reaches,
    // and the item whose cents changed (committed, or rolled back with the
    // rest: which of the two the item's cents now tell).
    struct ItemChange {
        qint32 id = 0;
        qint64 was = 0;
        qint64 now = 0;
    };
    struct Followed {
        viewer::ChangeMark reached;
        std::optional<qint32> changing; // told before, not yet after
        std::optional<ItemChange> change;
        std::optional<viewer::ChangeMark> otherFrom;
        bool lost = false; // something unexplained: read again
    };

    void lose() noexcept { m_followed.lost = true; }
    // The mark now, if the kept total is still followed at all.
    std::optional<viewer::ChangeMark> markIfFollowed(platform::db::Database& db) noexcept;
    void keep(const QString& file, qint32 folder, const viewer::ChangeMark& mark, qint64 cents);

    std::optional<Kept> m_kept;
    Followed m_followed;
};

} // namespace expense
