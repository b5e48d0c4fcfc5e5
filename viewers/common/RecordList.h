#pragma once
// The rules of a viewer's record list and its record commands, without a
// window: how the list refills and which row it selects after each change,
// sorting by column, Delete, Cut, Copy and Paste through the document's copy
// buffer, archiving and the archive view. The list widget shows model() and
// reports clicks; every question goes through the document's prompter.
//
// A list whose order an index serves (ListIndexes) reads any page by its
// place and a record's place by counting along the index, so nothing waits
// for the whole list; a record the document writes moves to its new place
// and the list is not read again. A list that must be sorted (its database
// lacks the indexes: the program makes them after the list is shown) reads
// its order apart, on a thread of its own (ListOrderRead).

#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordListModel.h"

#include <QObject>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform::db {
class DbError;
}

namespace viewer {

class ListCount;
class ListOrderRead;
struct ListLength;

enum class PasteState { Empty = 0, Cut = 1, Copied = 2 };

class RecordList : public QObject, private ListRows {
    Q_OBJECT
public:
    explicit RecordList(RecordDoc& doc, QObject* parent = nullptr);
    ~RecordList() override;

    RecordDoc& document() const { return m_doc; }
    RecordListModel* model() { return &m_model; }
    // The selected row, -1 when the list is empty.
    int selectedRow() const { return m_selected; }
    qint32 selectedId() const { return m_selectedId; }

    // Rebuilds the list from the document's query and selects the row of
    // `hint` (a record id); when no row has it, the row at `place` (the last
    // record's row when there are fewer), or the first row without a place.
    // The selected record becomes the current one. The list reads the rows
    // it needs at once (its first rows, as far as the selected one) and any
    // other row when it is first shown.
    void refill(qint32 hint, int place = -1);
    // The first fill: the record current when the program last ran, in the
    // part of the records that holds it.
    void initialFill();
    // Selects the record's row as Find's hit: the program first shows the
    // part of the records that holds it; a list that still shows what it
    // read is not read again.
    void showRecord(qint32 id);
    // The user moved the selection to this row.
    void selectRow(int row);
    // A click on a cell: the row is selected, and a click in a command column
    // of a record's row runs the program's command (true when it did).
    bool clickCell(int row, int column);
    // Whether the selected row is a record (not the total row, not none).
    bool recordSelected() const { return m_selected >= 0 && m_selectedRecord; }

    // A list longer than its first page is counted after the first page is
    // on the screen: by default at the event loop's next turn; a window that
    // shows the list makes the count wait for its paint instead (the loop's
    // next turn comes before a new window's first paint), and tells the list
    // when it painted.
    void setCountAfterPaint(bool afterPaint) { m_countAfterPaint = afterPaint; }
    void painted();
    // The list's length is not known yet (only its first page is).
    bool countPending() const { return m_countPending; }
    // Under a window the list is counted on a thread of its own: the count
    // under way there, or over and not taken yet; null when none is.
    const ListCount* countApartOfList() const { return m_count.get(); }
    // An index serves the list's order (as last read).
    bool readByIndex() const { return m_byIndex; }

    // A click on a column header: true when the order changed and the list
    // was refilled.
    bool sortByColumn(int column);

    void deleteSelected();
    void copySelected();
    void cutSelected();
    void paste();
    PasteState pasteState() const { return m_pasteState; }
    const QVariantMap& copyBuffer() const { return m_buffer; }
    // Whether Paste hands the copy file on to the new record.
    bool copyHoldsFile() const { return m_bufferFile; }

    void archiveSelected();
    void toggleArchiveView();
    void emptyArchive();

signals:
    // The list was rebuilt or its selection moved: panes follow.
    void updated();
    // The list was rebuilt from the document's query; it holds `rows` rows.
    void refilled(int rows);
    void archiveViewChanged(bool archive);

private:
    // Rows are read in pages of this many: a page is read when one of its
    // rows is first shown, and only the latest pages are kept.
    static constexpr int kPageRows = 128;
    // Until the order of a long list that sorts itself is read (on a thread
    // of its own, once the list is counted), the pages this near either of
    // its ends are read by their place; the others wait for the order.
    static constexpr int kNearRows = 8 * kPageRows;
    // Pages one such read gives.
    static constexpr int kPagesByPlace = 4;
    struct Page {
        std::vector<ListRow> rows;
        std::vector<qint64> tableRows; // each row's number in the list's table
    };

    int rowTotal() const override;
    const ListRow& rowAt(int row) override;

    // The list follows a record the document writes (RecordWrites).
    void recordChanging(qint32 id) noexcept;
    void recordChanged(qint32 id) noexcept;
    // The record's rows, once at `removed` (places before the change), are at
    // `added` (places after it); every row's texts may have changed.
    void mendRows(const std::vector<int>& removed, const std::vector<int>& added);
    // refill() right after a write the list followed: only the selection moves.
    bool selectAfterWrites(qint32 hint, int place);
    // The record's row in the list (among its rows, the one at `preferred`
    // if any, else its first): its place, -1 when the list does not show
    // it, and its number in the list's table.
    struct Placed {
        int place = -1;
        qint64 tableRow = 0;
    };
    Placed findRecord(qint32 id, int preferred = -1);
    int placeOfRecord(qint32 id, int preferred = -1) { return findRecord(id, preferred).place; }
    // The place of the row of the list's table.
    int placeOfRow(qint64 tableRow);
    // Reads the page that holds the row of the list's table at `place`, on
    // from that row along the order's index both ways.
    void readPageAround(int place, qint64 tableRow);
    // After the first paint the database on show gets the indexes it lacks.
    void queueIndexBuild();

    bool confirm(const QString& caption, const QString& text) const;
    bool fillBuffer();
    bool readBuffer();
    void removeSelected();
    int lastRecordRow() const { return m_records - 1; }
    // The rows of a recordset of the list (its rows in the list's order), at
    // most `limit`.
    Page pageOf(platform::db::Recordset& rows, int limit = kPageRows) const;
    // Adds at most `limit` rows of the recordset to the page; how many.
    int appendRows(platform::db::Recordset& rows, Page& to, int limit) const;
    // The page of the row, read when it is not kept.
    const Page& page(int number);
    // Keeps the page read, the latest pages only.
    const Page& keepPage(int number, Page rows);
    // The page read, and any next to it that came with it.
    std::map<int, Page> readPages(int number);
    std::map<int, Page> readPagesByPlace(int number);
    // The list's order, once it is needed: the read begun on its own thread
    // is waited for, or the order is read now.
    void readKeys();
    // Begins reading a long list's order on a thread of its own.
    void startOrderRead();
    // The list's length is known: rows past the first page (and the rows
    // after the records) join the model.
    void setRecordCount(int records);
    // Counts the list at the event loop's next turn.
    void queueCount();
    // Begins counting the list on a thread of its own; false when it is
    // counted here.
    bool countApart();
    // The count begun for the list's read `generation`, the list's
    // `count`th, is over.
    void countArrived(quint64 generation, quint64 count);
    // Counts the list now.
    void countNow();
    // Whether the list's length as counted agrees with the one kept beside
    // its rows (or none is kept). Where not, the kept lengths are doubted
    // and made again, and the list is read again, counted, for what its
    // last refill was asked to show: a row placed by the wrong length stood
    // at a wrong place, or at none.
    bool keptLengthHolds(const ListLength& length);
    // The row of the record among the rows read; -1 when none holds it.
    int keptRowOf(qint32 id) const;
    // The rows read no longer agree with the database: read again soon, for
    // the selection, or for `hint` and `place` (refill's) where given.
    void rereadLater(std::optional<std::pair<qint32, int>> to = std::nullopt);
    // A database failure, after `text` (the command's own) when there is one.
    void reportDbError(const platform::db::DbError& error, const QString& text = QString()) const;
    void makeCurrent(int row);

    RecordDoc& m_doc;
    RecordListModel m_model;
    int m_selected = -1;
    qint32 m_selectedId = 0;
    bool m_selectedRecord = false;
    // The list as last read: its query's text, the database's mark then, its
    // records, the rows after them, its rows in order (once needed) and the
    // pages read, newest last.
    QString m_readQuery;
    QString m_readFile;      // the database the list was read from
    QString m_readKeysQuery; // its order's query
    ChangeMark m_readMark;
    int m_records = 0;
    // The list goes on past the first page but is not counted yet: it is
    // counted once the first page is on the screen.
    bool m_countPending = false;
    // Its length, when a record's place was counted from its end on the way.
    std::optional<int> m_counted;
    bool m_countQueued = false;     // for the event loop's next turn
    bool m_countAfterPaint = false; // a window paints the list first
    bool m_resetting = false;
    quint64 m_generation = 0; // one more at every read of the list
    std::vector<ListRow> m_after;
    std::vector<ListKey> m_keys;
    bool m_keysRead = false;
    std::unique_ptr<ListOrderRead> m_orderRead; // under way or done, not taken yet
    std::unique_ptr<ListCount> m_count;         // under way or done, not taken yet
    ChangeMark m_countMark;                     // the database's as the count began
    quint64 m_counts = 0;                       // counts begun apart
    // What the program reads beside the count under way.
    std::optional<RecordProgram::ReadBesideCount> m_beside;
    std::map<int, Page> m_pages;
    std::vector<int> m_pageUse;
    bool m_rereadQueued = false;
    std::optional<std::pair<qint32, int>> m_rereadTo;
    std::pair<qint32, int> m_refilling; // the hint and place of the refill under way
    // What the last refill was asked for, and the selection it came to.
    struct Aim {
        qint32 hint = 0;
        int place = -1;
        int selected = -1;
        qint32 selectedId = 0;
    };
    Aim m_aim;
    // An index serves the order as read: pages are read by their place.
    bool m_byIndex = false;
    // The list sorts itself, or its database was not looked at yet and may
    // lack the index of the records' file names: the database gets its
    // indexes once it is shown.
    bool m_indexesDue = false;
    QString m_indexesLooked; // the database last looked at
    // A write the list follows: the record's places before it.
    struct Mend {
        qint32 id = 0;
        std::vector<int> places;
    };
    std::optional<Mend> m_mend;
    // The list followed writes since it was read: the record last written
    // and its places now.
    bool m_mended = false;
    qint32 m_mendedId = 0;
    std::vector<int> m_mendedPlaces;
    bool m_mending = false; // rows are moving: none is read
    // What the document tells of its writes, for as long as the list lives.
    std::shared_ptr<RecordWrites> m_writes;
    PasteState m_pasteState = PasteState::Empty;
    QVariantMap m_buffer;
    bool m_bufferFile = false; // the copy file holds the buffered record's file
};

} // namespace viewer
