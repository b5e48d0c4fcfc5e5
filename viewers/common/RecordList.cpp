#include "viewers/common/RecordList.h"

#include "platform/db/DbError.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/CategoryList.h"
#include "viewers/common/Failures.h"
#include "viewers/common/ListCount.h"
#include "viewers/common/ListIndexes.h"
#include "viewers/common/ListOrderRead.h"
#include "viewers/common/RecordDoc.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace viewer {

namespace ui = platform::ui;

namespace {

// Pages kept at most: the screens around wherever the user looked last, so
// that memory stays the same however long the list.
constexpr std::size_t kKeptPages = 32;

// A row the database no longer holds (the list is read again soon).
const ListRow kGoneRow{0, {}, false};

} // namespace

namespace {

// Hands the document's word of a write to the list.
class ListWrites : public RecordWrites {
public:
    ListWrites(std::function<void(qint32)> changing, std::function<void(qint32)> changed)
        : m_changing(std::move(changing)), m_changed(std::move(changed)) {}
    void recordChanging(qint32 id) noexcept override { m_changing(id); }
    void recordChanged(qint32 id) noexcept override { m_changed(id); }

private:
    std::function<void(qint32)> m_changing;
    std::function<void(qint32)> m_changed;
};

} // namespace

RecordList::RecordList(RecordDoc& doc, QObject* parent)
    : QObject(parent), m_doc(doc), m_model(doc.descriptor().columns, *this),
      m_writes(std::make_shared<ListWrites>([this](qint32 id) { recordChanging(id); },
                                            [this](qint32 id) { recordChanged(id); })) {
    m_doc.setWriteFollower(m_writes);
}

RecordList::~RecordList() = default;

int RecordList::rowTotal() const {
    return m_records + (m_countPending ? 0 : static_cast<int>(m_after.size()));
}

const ListRow& RecordList::rowAt(int row) {
    if (row >= m_records && !m_countPending)
        return m_after.at(static_cast<std::size_t>(row - m_records));
    if (m_mending)
        return kGoneRow;
    const Page& read = page(row / kPageRows);
    const auto at = static_cast<std::size_t>(row % kPageRows);
    return at < read.rows.size() ? read.rows[at] : kGoneRow;
}

RecordList::Page RecordList::pageOf(platform::db::Recordset& rows, int limit) const {
    Page read;
    appendRows(rows, read, limit);
    return read;
}

int RecordList::appendRows(platform::db::Recordset& rows, Page& to, int limit) const {
    const int tableRow = rows.fieldCount() - 1; // kListRowColumn, after the program's
    int row = 0;
    for (; row < limit && !rows.isEof(); ++row, rows.moveNext()) {
        to.rows.push_back(m_doc.program().listRow(rows, m_doc));
        to.tableRows.push_back(rows.value(tableRow).toLongLong());
    }
    return row;
}

const RecordList::Page& RecordList::page(int number) {
    if (const auto kept = m_pages.find(number); kept != m_pages.end()) {
        std::erase(m_pageUse, number);
        m_pageUse.push_back(number);
        return kept->second;
    }
    std::map<int, Page> read;
    try {
        read = readPages(number);
    } catch (const platform::db::DbError&) {
        // Reported when the list is read again, not in the middle of a paint.
        rereadLater();
    }
    Page asked = std::move(read[number]);
    read.erase(number);
    for (auto& [other, rows] : read) {
        if (!m_pages.contains(other))
            keepPage(other, std::move(rows));
    }
    return keepPage(number, std::move(asked));
}

const RecordList::Page& RecordList::keepPage(int number, Page rows) {
    // The selected row's page stays: the commands act on it.
    const int selectedPage = m_selected >= 0 ? m_selected / kPageRows : -1;
    while (m_pageUse.size() >= kKeptPages) {
        const auto oldest = std::find_if(m_pageUse.begin(), m_pageUse.end(),
                                         [selectedPage](int kept) { return kept != selectedPage; });
        if (oldest == m_pageUse.end())
            break;
        m_pages.erase(*oldest);
        m_pageUse.erase(oldest);
    }
    std::erase(m_pageUse, number);
    m_pageUse.push_back(number);
    return m_pages.insert_or_assign(number, std::move(rows)).first->second;
}

std::map<int, RecordList::Page> RecordList::readPages(int number) {
    if (m_byIndex)
        return readPagesByPlace(number);
    const int from = number * kPageRows;
    const int count = std::min(kPageRows, m_records - from);
    if (!m_keysRead && m_orderRead && m_orderRead->finished())
        readKeys();
    if (!m_keysRead && count > 0 && std::min(from, m_records - from - count) < kNearRows)
        return readPagesByPlace(number);
    readKeys();
    const auto first = static_cast<std::size_t>(from);
    const std::size_t to = std::min(m_keys.size(), first + kPageRows);
    std::vector<qint64> rows;
    for (std::size_t key = first; key < to; ++key)
        rows.push_back(m_keys[key].row);
    Page read;
    if (!rows.empty()) {
        platform::db::Recordset set = m_doc.readListRowsAt(rows);
        read = pageOf(set);
    }
    // Rows stored, deleted or changed since the list was read: a row number
    // may name another record now, so the page shows none until the list is
    // read again.
    if (read.tableRows != rows || m_doc.recordDbMark() != m_readMark) {
        rereadLater();
        read = Page{};
    }
    std::map<int, Page> pages;
    pages.emplace(number, std::move(read));
    return pages;
}

std::map<int, RecordList::Page> RecordList::readPagesByPlace(int number) {
    // Where the list is sorted, SQLite keeps only the rows up to the last
    // one asked for as it reads the table, and where an index serves the
    // order it walks the index that far: either way a few pages cost about
    // what one does, so the next pages on (towards the middle) come with it.
    // Before the list is counted it is read on from the page's start, and
    // while the list is being read the rows found there become known.
    // Next to a page kept, where an index serves the order, the page is
    // read on from that page's edge row along the index, away from it: the
    // rows before it are not stepped over, and a held key costs the same
    // anywhere in the list. Such a read costs what its rows cost, so it
    // reads the one page: a held key meets a page's read more often, each
    // a quarter of what a few pages' took.
    const bool open = m_countPending;
    const auto kept = [this](int page) -> const Page* {
        const auto at = m_pages.find(page);
        return m_byIndex && at != m_pages.end() && !at->second.rows.empty() &&
                       at->second.tableRows.size() == at->second.rows.size()
                   ? &at->second
                   : nullptr;
    };
    const Page* previous = kept(number - 1);
    if (previous && previous->rows.size() != kPageRows)
        previous = nullptr; // the list ended there when it was read
    const Page* next = previous ? nullptr : kept(number + 1);
    const int span = previous || next ? 1 : kPagesByPlace;
    const int lastPage = open ? number + span - 1 : (m_records - 1) / kPageRows;
    const bool backwards =
        next || (!previous && !open && m_records - (number + 1) * kPageRows < number * kPageRows);
    const int first = backwards ? std::max(0, number - span + 1) : number;
    const int last = backwards ? number : std::min(lastPage, number + span - 1);
    const int begin = first * kPageRows;
    const int end = open ? (last + 1) * kPageRows : std::min(m_records, (last + 1) * kPageRows);
    Page rows;
    if (previous || next) {
        m_doc.readListRowsBeyond(
            previous ? previous->tableRows.back() : next->tableRows.front(), end - begin, backwards,
            [&](platform::db::Recordset& set) {
                return appendRows(set, rows, end - begin - static_cast<int>(rows.rows.size()));
            });
    } else {
        platform::db::Recordset set =
            m_doc.readListRowsFrom(backwards ? m_records - end : begin, end - begin, backwards);
        rows = pageOf(set, end - begin);
    }
    std::map<int, Page> pages;
    // Rows stored, deleted or changed since the list was read: which rows
    // have these places is not known, so the pages show none until the list
    // is read again.
    const int read = static_cast<int>(rows.rows.size());
    const int known = open ? std::max(0, std::min(end, m_records) - begin) : end - begin;
    if (read < known || (!open && read != known) || m_doc.recordDbMark() != m_readMark) {
        // Read again with the same length, the list would come back as short.
        if (!open && read < known && m_doc.recordDbMark() == m_readMark)
            m_doc.listLengthMisread();
        rereadLater();
        return pages;
    }
    if (open && m_resetting && read > 0)
        m_records = std::max(m_records, begin + read);
    if (backwards) {
        std::reverse(rows.rows.begin(), rows.rows.end());
        std::reverse(rows.tableRows.begin(), rows.tableRows.end());
    }
    for (int page = first; page <= last; ++page) {
        const auto at = static_cast<std::ptrdiff_t>((page - first) * kPageRows);
        const auto to = std::min(at + kPageRows, static_cast<std::ptrdiff_t>(rows.rows.size()));
        // Read on past the list's end: the pages there hold nothing.
        if (at >= to && page != number)
            break;
        Page& read = pages[page];
        read.rows.assign(std::make_move_iterator(rows.rows.begin() + at),
                         std::make_move_iterator(rows.rows.begin() + to));
        read.tableRows.assign(rows.tableRows.begin() + at, rows.tableRows.begin() + to);
    }
    return pages;
}

void RecordList::readKeys() {
    if (m_keysRead)
        return;
    std::optional<std::vector<ListKey>> apart;
    if (const std::unique_ptr<ListOrderRead> read = std::move(m_orderRead))
        apart = read->take();
    // The order read apart may come from a later moment of the database
    // than the list's count (another program stored or deleted rows
    // since), or not at all: then the list's own connection reads it, and
    // tells the list whether it is still right.
    if (apart && static_cast<int>(apart->size()) == m_records && !m_countPending)
        m_keys = std::move(*apart);
    else
        m_keys = m_doc.readListKeys();
    m_keysRead = true;
    if (m_countPending)
        setRecordCount(static_cast<int>(m_keys.size()));
    else if (static_cast<int>(m_keys.size()) != m_records)
        rereadLater();
}

void RecordList::setRecordCount(int records) {
    if (!m_countPending)
        return;
    if (m_resetting) {
        m_countPending = false;
        m_records = records;
        return;
    }
    // The rows after the records (a total of them all) come with the count:
    // they cost what the count costs.
    std::vector<ListRow> after = m_doc.program().rowsAfterRecords(m_doc);
    const int first = rowTotal();
    const int last = records + static_cast<int>(after.size()) - 1;
    if (last >= first)
        m_model.beginRowsAdded(first, last);
    m_countPending = false;
    m_records = std::max(records, m_records);
    m_after = std::move(after);
    if (last >= first)
        m_model.endRowsAdded();
    // Fewer rows than the first read gave: another program deleted some.
    if (records < first)
        rereadLater();
}

void RecordList::painted() {
    if (m_doc.holdsCurrRecord())
        QMetaObject::invokeMethod(
            this, [this] { m_doc.storeHeldBookkeeping(); }, Qt::QueuedConnection);
    if (m_countPending && !m_countQueued)
        queueCount();
    if (m_indexesDue)
        queueIndexBuild();
}

void RecordList::queueIndexBuild() {
    m_indexesDue = false;
    m_indexesLooked = m_readFile;
    QMetaObject::invokeMethod(
        this, [this] { m_doc.buildListIndexes(); }, Qt::QueuedConnection);
}

void RecordList::queueCount() {
    m_countQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation != m_generation)
                return;
            // A list a start on one of its last rows counted needs no other
            // count; until a count apart is taken, the list queues no other.
            if (m_countPending && !m_counted && countApart())
                return;
            m_countQueued = false;
            if (m_countPending)
                countNow();
        },
        Qt::QueuedConnection);
}

bool RecordList::countApart() {
    // Only under a window, where keys come in while the list is counted; and
    // another connection sees none of this one's changes not yet committed.
    if (!m_countAfterPaint || m_readFile.isEmpty() || m_doc.recordDb().transactionDepth() > 0)
        return false;
    try {
        m_countMark = m_doc.recordDbMark();
    } catch (const platform::db::DbError&) {
        return false; // counted here, which tells what is wrong
    }
    m_beside = m_doc.program().readBesideCount(m_doc);
    m_count = std::make_unique<ListCount>(
        m_readFile, m_doc.listQuery(), m_doc.descriptor().listTableHoldsOthers || m_byIndex,
        m_beside ? m_beside->read : nullptr, [this, generation = m_generation, count = ++m_counts] {
            QMetaObject::invokeMethod(
                this, [this, generation, count] { countArrived(generation, count); },
                Qt::QueuedConnection);
        });
    return true;
}

void RecordList::countArrived(quint64 generation, quint64 count) {
    // A later count took this one's place.
    if (count != m_counts)
        return;
    const std::unique_ptr<ListCount> counted = std::move(m_count);
    if (!counted || generation != m_generation)
        return;
    m_countQueued = false;
    if (!m_countPending)
        return;
    const std::optional<ListLength> records = counted->take();
    // Counted on another connection, at a moment of its own: the list's
    // when nothing was written since it began, by this program or another.
    try {
        if (records && m_doc.recordDb().transactionDepth() == 0 &&
            m_doc.recordDbMark() == m_countMark) {
            if (const std::optional<RecordProgram::ReadBesideCount> beside =
                    std::exchange(m_beside, std::nullopt))
                beside->keep();
            if (!keptLengthHolds(*records))
                return;
            setRecordCount(records->rows);
            startOrderRead();
            return;
        }
    } catch (const platform::db::DbError&) {
        rereadLater();
        return;
    }
    countNow();
}

void RecordList::countNow() {
    try {
        if (m_counted) {
            setRecordCount(*m_counted);
        } else {
            const ListLength length = m_doc.countListLength(m_byIndex);
            if (!keptLengthHolds(length))
                return;
            setRecordCount(length.rows);
        }
    } catch (const platform::db::DbError&) {
        rereadLater();
        return;
    }
    startOrderRead();
}

bool RecordList::keptLengthHolds(const ListLength& length) {
    if (!length.keptWrong())
        return true;
    m_doc.listLengthMisread();
    // The user moved the selection since: it is kept.
    const bool aimed = m_aim.selected == m_selected && m_aim.selectedId == m_selectedId;
    rereadLater(aimed ? std::pair{m_aim.hint, m_aim.place} : std::pair{m_selectedId, m_selected});
    return false;
}

void RecordList::startOrderRead() {
    // A list whose every page lies near one of its ends needs no order, nor
    // does one whose order an index serves. Another connection sees none of
    // this one's changes not yet committed.
    if (m_byIndex || m_keysRead || m_orderRead || m_records <= 2 * kNearRows ||
        m_doc.recordDb().transactionDepth() > 0)
        return;
    m_orderRead = std::make_unique<ListOrderRead>(m_readFile, m_readKeysQuery);
}

int RecordList::keptRowOf(qint32 id) const {
    if (m_keysRead) {
        const auto key = std::find_if(m_keys.begin(), m_keys.end(),
                                      [id](const ListKey& k) { return k.id == id; });
        return key == m_keys.end() ? -1 : static_cast<int>(key - m_keys.begin());
    }
    if (const auto first = m_pages.find(0); first != m_pages.end()) {
        const auto& rows = first->second.rows;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [id](const ListRow& r) { return r.id == id && r.record; });
        if (row != rows.end())
            return static_cast<int>(row - rows.begin());
    }
    return -1;
}

void RecordList::rereadLater(std::optional<std::pair<qint32, int>> to) {
    // A read again that the refill's own reads ask for (another program
    // wrote meanwhile) goes for what the refill was asked for, not for the
    // row it fell back to.
    if (!to && m_resetting)
        to = m_refilling;
    if (to)
        m_rereadTo = to;
    if (m_rereadQueued)
        return;
    m_rereadQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_rereadQueued)
                return;
            if (const auto aimed = std::exchange(m_rereadTo, std::nullopt))
                refill(aimed->first, aimed->second);
            else
                refill(m_selectedId, m_selected);
        },
        Qt::QueuedConnection);
}

void RecordList::refill(qint32 hint, int place) {
    if (m_mended && selectAfterWrites(hint, place))
        return;
    m_mended = false;
    m_mend.reset();
    m_refilling = {hint, place};
    // A record listed more than once (an anniversary twice in a year) keeps
    // the occurrence that was highlighted; only rows already read are looked
    // at, as the list is about to go.
    bool samePlace = place >= 0 && place == m_selected && hint == m_selectedId;
    if (const auto kept = m_pages.find(place / kPageRows);
        !samePlace && place >= 0 && place < m_records && kept != m_pages.end()) {
        const auto at = static_cast<std::size_t>(place % kPageRows);
        samePlace = at < kept->second.rows.size() && kept->second.rows[at].id == hint;
    }
    m_model.beginRowsChange();
    m_resetting = true;
    ++m_generation;
    m_countPending = false;
    m_counted.reset();
    m_countQueued = false;
    m_rereadQueued = false;
    m_rereadTo.reset();
    m_records = 0;
    m_after.clear();
    m_keys.clear();
    m_keysRead = false;
    m_orderRead.reset();
    m_pages.clear();
    m_pageUse.clear();
    m_selected = -1;
    int selected = -1;
    try {
        m_doc.prepareList();
        m_readQuery = m_doc.listQueryText();
        m_readFile = m_doc.recordDatabaseFile();
        m_readKeysQuery = m_doc.listKeysQueryText();
        m_readMark = m_doc.recordDbMark();
        m_byIndex = m_doc.listOrderIndexed();
        // The first page, and one row more that tells whether the list goes on.
        platform::db::Recordset first = m_doc.readListRows(kPageRows + 1);
        const bool more = first.recordCount() > kPageRows;
        if (first.recordCount() > 0)
            m_doc.refreshDateFormat();
        Page read = pageOf(first);
        m_records = static_cast<int>(read.rows.size());
        m_countPending = more;
        for (int row = 0; row < static_cast<int>(read.rows.size()); ++row) {
            if (hint != 0 && read.rows[static_cast<std::size_t>(row)].id == hint &&
                (selected < 0 || (samePlace && row == place)))
                selected = row;
        }
        m_pages.emplace(0, std::move(read));
        m_pageUse.push_back(0);
        // The hinted record (or the row of `place`) further down: where an
        // index serves the order, the record's place is counted along it and
        // the page there read by its place; else the list's order is read
        // (not its rows) to find its place, and gives its length.
        const bool further = samePlace ? place >= kPageRows : selected < 0;
        if (more && m_byIndex) {
            const Placed found =
                hint != 0 && further ? findRecord(hint, samePlace ? place : -1) : Placed{};
            int target = found.place;
            if (target >= 0)
                selected = target;
            else if ((hint == 0 || selected < 0) && place >= kPageRows)
                target = place;
            if (target >= kPageRows && found.place == target)
                readPageAround(target, found.tableRow);
            else if (target >= kPageRows)
                page(target / kPageRows);
            if (selected >= m_records)
                selected = -1;
        } else if (more && ((hint != 0 && further && m_doc.listHolds(hint)) ||
                            ((hint == 0 || selected < 0) && place >= kPageRows))) {
            readKeys();
            for (int row = 0; hint != 0 && row < static_cast<int>(m_keys.size()); ++row) {
                if (m_keys[static_cast<std::size_t>(row)].id == hint &&
                    (selected < 0 || (samePlace && row == place))) {
                    selected = row;
                    if (!samePlace)
                        break;
                }
            }
        }
        if (m_records > 0 && !m_countPending)
            m_after = m_doc.program().rowsAfterRecords(m_doc);
    } catch (const platform::db::DbError& error) {
        reportDbError(error);
        m_records = 0;
        m_after.clear();
        m_keys.clear();
        m_pages.clear();
        m_pageUse.clear();
        m_countPending = false;
        selected = -1;
    }
    if (selected < 0 && rowTotal() > 0)
        selected = place < 0 ? 0 : std::min(place, std::max(lastRecordRow(), 0));
    m_resetting = false;
    m_model.endRowsChange();
    // Counted once the first page is painted: the rows come at once whatever
    // the list's length, the scroll bar a moment later. So are the indexes
    // made that the database lacks, and the lengths it should keep.
    m_indexesDue = !m_byIndex ||
                   (m_readFile != m_indexesLooked && (!lookUpIndexes(m_doc.descriptor()).empty() ||
                                                      keptLengths(m_doc.descriptor())));
    if (!m_countAfterPaint) {
        if (m_countPending)
            queueCount();
        if (m_indexesDue)
            queueIndexBuild();
    }
    makeCurrent(selected);
    m_aim = Aim{hint, place, m_selected, m_selectedId};
    emit refilled(rowTotal());
    emit updated();
}

void RecordList::makeCurrent(int row) {
    m_selected = row;
    if (row < 0) {
        m_selectedId = 0;
        m_selectedRecord = false;
        m_doc.setPreview(QString());
        return;
    }
    const ListRow& selected = rowAt(row);
    m_selectedId = selected.id;
    m_selectedRecord = selected.record;
    // The highlighted row is the current record, also when a search or an
    // edit chose it, so Edit and "Prints highlighted record." act on the
    // record the user sees highlighted; a row that is no record makes none
    // current.
    m_doc.setPreview(selected.record ? selected.texts.value(0) : QString());
    m_doc.setCurrRecord(selected.record ? selected.id : 0);
}

void RecordList::initialFill() {
    // A start that makes another record current (the first row of a list
    // that always opens there, a current record no longer listed) writes
    // it once the list is on the screen: the write waits for the disk.
    if (m_countAfterPaint)
        m_doc.holdCurrRecord();
    if (m_doc.descriptor().rules.firstSelection == FirstSelection::FirstRow) {
        refill(0);
        return;
    }
    const qint32 current = m_doc.currRecord();
    m_doc.program().showingRecord(m_doc, current);
    refill(current);
}

void RecordList::showRecord(qint32 id) {
    m_doc.program().showingRecord(m_doc, id);
    try {
        // The same query over the same rows: the list as read holds the hit.
        m_doc.prepareList();
        if (m_doc.listQueryText() == m_readQuery && m_doc.recordDbMark() == m_readMark) {
            int row = keptRowOf(id);
            if (row < 0 && m_byIndex) {
                row = placeOfRecord(id);
                if (row >= rowTotal())
                    row = -1;
            } else if (row < 0 && !m_keysRead && (m_countPending || m_records > kPageRows) &&
                       m_doc.listHolds(id)) {
                readKeys();
                row = keptRowOf(id);
            }
            if (row >= 0) {
                selectRow(row);
                return;
            }
        }
    } catch (const platform::db::DbError&) {
        // The refill below reports it.
    }
    refill(id);
}

int RecordList::placeOfRow(qint64 tableRow) {
    for (const auto& [number, kept] : m_pages) {
        const auto at = std::find(kept.tableRows.begin(), kept.tableRows.end(), tableRow);
        if (at != kept.tableRows.end())
            return number * kPageRows + static_cast<int>(at - kept.tableRows.begin());
    }
    std::optional<int> length = m_countPending ? m_counted : std::optional<int>(m_records);
    // A kept length places a row from either end for the cost of reading it.
    // It is not taken as the list's count: the count after the first paint
    // reads it again, on its own connection, with what the program reads
    // beside the count.
    if (!length)
        length = m_doc.keptListLength();
    const std::optional<int> known = length;
    const int place = m_doc.listPlaceOf(tableRow, length);
    // Counted on the way: the count after the first paint need not count again.
    if (m_countPending && length != known)
        m_counted = length;
    return place;
}

RecordList::Placed RecordList::findRecord(qint32 id, int preferred) {
    Placed found;
    for (const qint64 row : m_doc.listRowsOf(id)) {
        const int at = placeOfRow(row);
        if (found.place < 0 || at == preferred)
            found = {at, row};
        // The rows come in the list's order: the first is the one sought
        // unless another is preferred.
        if (preferred < 0 || at == preferred)
            break;
    }
    return found;
}

void RecordList::readPageAround(int place, qint64 tableRow) {
    // Read on from the row itself, the rows before it are never stepped
    // over: the page costs the same wherever the row lies.
    const int number = place / kPageRows;
    const int begin = number * kPageRows;
    const int end = m_countPending ? begin + kPageRows : std::min(m_records, begin + kPageRows);
    const auto take = [this](Page& to, int limit) {
        return [this, &to, limit](platform::db::Recordset& set) {
            return appendRows(set, to, limit - static_cast<int>(to.rows.size()));
        };
    };
    Page before;
    Page read;
    Page after;
    try {
        m_doc.readListRowsBeyond(tableRow, place - begin, true, take(before, place - begin));
        platform::db::Recordset own = m_doc.readListRowsAt({tableRow});
        appendRows(own, read, 1);
        m_doc.readListRowsBeyond(tableRow, end - place - 1, false, take(after, end - place - 1));
    } catch (const platform::db::DbError&) {
        // The row went since its place was counted: the list is read again.
        rereadLater();
        return;
    }
    // Rows stored, deleted or changed since the list was read: the page
    // shows none until the list is read again.
    const int rows = static_cast<int>(before.rows.size() + read.rows.size() + after.rows.size());
    if (static_cast<int>(before.rows.size()) != place - begin || read.rows.size() != 1 ||
        (!m_countPending && rows != end - begin) || m_doc.recordDbMark() != m_readMark) {
        rereadLater();
        return;
    }
    read.rows.insert(read.rows.begin(), std::make_move_iterator(before.rows.rbegin()),
                     std::make_move_iterator(before.rows.rend()));
    read.tableRows.insert(read.tableRows.begin(), before.tableRows.rbegin(),
                          before.tableRows.rend());
    read.rows.insert(read.rows.end(), std::make_move_iterator(after.rows.begin()),
                     std::make_move_iterator(after.rows.end()));
    read.tableRows.insert(read.tableRows.end(), after.tableRows.begin(), after.tableRows.end());
    if (m_countPending)
        m_records = std::max(m_records, begin + rows);
    keepPage(number, std::move(read));
}

void RecordList::recordChanging(qint32 id) noexcept {
    m_mend.reset();
    // Only a list read whole in the order an index serves is mended: its
    // length is known, and any row's place is counted along the index.
    if (!m_byIndex || m_countPending || m_resetting)
        return;
    try {
        if (m_doc.listQueryText() != m_readQuery || m_doc.recordDbMark() != m_readMark)
            return;
        Mend mend{id, {}};
        if (id != 0) {
            for (const qint64 row : m_doc.listRowsOf(id))
                mend.places.push_back(placeOfRow(row));
        }
        std::sort(mend.places.begin(), mend.places.end());
        m_mend = std::move(mend);
    } catch (...) {
        // Not followed: the refill after the write reads the list.
    }
}

void RecordList::recordChanged(qint32 id) noexcept {
    const std::optional<Mend> mend = std::exchange(m_mend, std::nullopt);
    if (!mend)
        return;
    try {
        const ChangeMark written = m_doc.recordDbMark();
        // Nothing written; or another program wrote too, and the refill
        // after the write reads the list.
        if (written == m_readMark || written.others != m_readMark.others)
            return;
        // The program's own list table has followed the record inside the
        // write: nothing more is written here, or the list is read again.
        m_doc.prepareList();
        if (m_doc.listQueryText() != m_readQuery || m_doc.recordDbMark() != written)
            return;
        std::vector<int> places;
        const std::vector<qint64> rows = id != 0 ? m_doc.listRowsOf(id) : std::vector<qint64>{};
        // Only the record's rows came or went.
        std::optional<int> length =
            m_records - static_cast<int>(mend->places.size()) + static_cast<int>(rows.size());
        for (const qint64 row : rows)
            places.push_back(m_doc.listPlaceOf(row, length));
        std::sort(places.begin(), places.end());
        mendRows(mend->places, places);
        m_readMark = written;
        m_mended = true;
        m_mendedId = id;
        m_mendedPlaces = std::move(places);
    } catch (...) {
        // The refill after the write reads the list.
        m_mended = false;
    }
}

void RecordList::mendRows(const std::vector<int>& removed, const std::vector<int>& added) {
    const int records =
        m_records - static_cast<int>(removed.size()) + static_cast<int>(added.size());
    // What follows the records (a total) is read before any row moves.
    std::vector<ListRow> after;
    if (records > 0)
        after = m_doc.program().rowsAfterRecords(m_doc);
    // Rows from the first place changed on move, and any row may show other
    // texts now (a folder's currency): rows are read again as they are shown.
    m_pages.clear();
    m_pageUse.clear();
    m_mending = true;
    const int selected = m_selected;
    const bool selectedMoves =
        std::binary_search(removed.begin(), removed.end(), selected) && selected < m_records;
    if (removed != added) {
        for (auto at = removed.rbegin(); at != removed.rend(); ++at) {
            m_model.beginRowsGone(*at, *at);
            --m_records;
            m_model.endRowsGone();
        }
        for (const int at : added) {
            m_model.beginRowsAdded(at, at);
            ++m_records;
            m_model.endRowsAdded();
        }
    }
    const int afterRows = static_cast<int>(after.size());
    const int wasAfter = static_cast<int>(m_after.size());
    if (afterRows < wasAfter) {
        m_model.beginRowsGone(m_records + afterRows, m_records + wasAfter - 1);
        m_after = std::move(after);
        m_model.endRowsGone();
    } else if (afterRows > wasAfter) {
        m_model.beginRowsAdded(m_records + wasAfter, m_records + afterRows - 1);
        m_after = std::move(after);
        m_model.endRowsAdded();
    } else {
        m_after = std::move(after);
    }
    m_mending = false;
    // The highlight stays on its record: on the written one's new place, or
    // on the row that takes the place of a row gone.
    if (selected >= 0) {
        int row = selected -
                  static_cast<int>(std::count_if(removed.begin(), removed.end(),
                                                 [selected](int at) { return at < selected; }));
        if (selectedMoves && !added.empty()) {
            row = added.front();
        } else {
            for (const int at : added)
                row += at <= row ? 1 : 0;
        }
        m_selected = std::min(row, rowTotal() - 1);
    }
    if (rowTotal() > 0)
        m_model.rowsChanged(0, rowTotal() - 1);
}

bool RecordList::selectAfterWrites(qint32 hint, int place) {
    m_mended = false;
    int selected = -1;
    try {
        m_doc.prepareList();
        if (m_doc.listQueryText() != m_readQuery || m_doc.recordDbMark() != m_readMark)
            return false;
        if (hint != 0 && hint == m_mendedId) {
            const auto& places = m_mendedPlaces;
            if (!places.empty())
                selected = std::find(places.begin(), places.end(), place) != places.end()
                               ? place
                               : places.front();
        } else if (hint != 0) {
            selected = keptRowOf(hint);
            if (selected < 0)
                selected = placeOfRecord(hint, place);
        }
    } catch (const platform::db::DbError&) {
        return false;
    }
    if (selected < 0 && rowTotal() > 0)
        selected = place < 0 ? 0 : std::min(place, std::max(lastRecordRow(), 0));
    makeCurrent(selected);
    m_aim = Aim{hint, place, m_selected, m_selectedId};
    emit refilled(rowTotal());
    emit updated();
    return true;
}

void RecordList::selectRow(int row) {
    if (row < 0 || row >= rowTotal())
        return;
    makeCurrent(row);
    emit updated();
}

bool RecordList::clickCell(int row, int column) {
    if (row < 0 || row >= rowTotal())
        return false;
    if (row != m_selected)
        selectRow(row);
    const auto& columns = m_doc.descriptor().columns;
    if (column < 0 || column >= static_cast<int>(columns.size()) ||
        !columns[static_cast<std::size_t>(column)].clickCommand || !recordSelected())
        return false;
    const qint32 id = selectedId();
    bool changed = false;
    try {
        changed = m_doc.program().columnClicked(m_doc, id, column);
    } catch (const platform::db::DbError& error) {
        reportDbError(error);
    }
    if (changed)
        refill(id, row);
    return changed;
}

bool RecordList::sortByColumn(int column) {
    const auto& columns = m_doc.descriptor().columns;
    if (column < 0 || column >= static_cast<int>(columns.size()))
        return false;
    const int key = columns[static_cast<std::size_t>(column)].sortKey;
    if (key == 0)
        return false;
    m_doc.setSortCode(m_doc.sortCode() == key ? key * 10 : key);
    refill(m_doc.currRecord());
    return true;
}

bool RecordList::confirm(const QString& caption, const QString& text) const {
    return ui::messageBox(m_doc.prompter(), caption, text, ui::ButtonSet::YesNo,
                          ui::Icon::Question) == ui::Button::Yes;
}

void RecordList::reportDbError(const platform::db::DbError& error, const QString& text) const {
    reportFailure(m_doc.prompter(), text, error);
}

void RecordList::deleteSelected() {
    if (!recordSelected() || !confirm(texts::kDeleteCaption, m_doc.descriptor().deleteQuestion))
        return;
    removeSelected();
}

void RecordList::removeSelected() {
    const qint32 id = selectedId();
    const int place = m_selected;
    try {
        m_doc.deleteRecord(id);
    } catch (const platform::db::DbError& error) {
        reportDbError(error, texts::kCannotDelete);
    }
    // The row that takes the removed row's place is selected.
    refill(id, place);
}

bool RecordList::fillBuffer() {
    if (!recordSelected())
        return false;
    try {
        return readBuffer();
    } catch (const platform::db::DbError& error) {
        reportDbError(error);
        return false;
    }
}

bool RecordList::readBuffer() {
    const ProgramDescriptor& d = m_doc.descriptor();
    const qint32 id = selectedId();
    // The highlighted row itself: a record listed more than once is told
    // apart by its row of the list's table.
    const QString table = QStringLiteral("[%1]").arg(m_doc.listQuery().table);
    qint64 tableRow = -1;
    if (const auto kept = m_pages.find(m_selected / kPageRows); kept != m_pages.end()) {
        const auto at = static_cast<std::size_t>(m_selected % kPageRows);
        if (at < kept->second.tableRows.size())
            tableRow = kept->second.tableRows[at];
    }
    platform::db::Recordset rows = m_doc.recordDb().openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("SELECT * FROM %1 WHERE rowid = ? AND RecordID = ?").arg(table),
        {tableRow, id});
    if (rows.isEof())
        rows = m_doc.recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT * FROM %1 WHERE RecordID = ?").arg(table), {id});
    if (rows.isEof())
        return false;
    m_buffer.clear();
    for (const QString& column : d.bufferColumns)
        m_buffer.insert(column, rows.value(column));
    // The file goes with the record as the copy file; a record whose file
    // cannot be kept is buffered without one.
    m_bufferFile = false;
    const Attachments& files = m_doc.attachments();
    if (files.active()) {
        m_bufferFile = files.keepCopy(m_doc.attachmentNameOf(id));
        if (!m_bufferFile && !files.policy().voiceRows() &&
            m_buffer.contains(files.policy().fileColumn))
            m_buffer.insert(files.policy().fileColumn, QString());
    }
    return true;
}

void RecordList::copySelected() {
    if (fillBuffer())
        m_pasteState = PasteState::Copied;
}

void RecordList::cutSelected() {
    if (!fillBuffer())
        return;
    m_pasteState = PasteState::Cut;
    removeSelected();
}

void RecordList::paste() {
    if (m_pasteState == PasteState::Empty)
        return;
    const ProgramDescriptor& d = m_doc.descriptor();
    QVariantMap record;
    for (const QString& column : d.pasteColumns)
        record.insert(column, m_buffer.value(column));
    std::optional<RecordFile> file;
    if (m_bufferFile) {
        // The copy file stays for the next Paste.
        if (const std::optional<QString> copy =
                m_doc.attachments().pathOf(m_doc.descriptor().attachments.copyFile))
            file = RecordFile{*copy, true};
    }
    // The pasted record goes where the user sees it: into the category on
    // show; only "All" lets it keep the one it was copied with.
    if (!d.rules.categoryColumn.isEmpty() && m_doc.currCat() != kAllCategoriesNumber)
        record.remove(d.rules.categoryColumn);
    const qint32 id = m_doc.addRecord(record, file);
    // A cut record can be pasted again and again, each time as a new record.
    m_pasteState = PasteState::Copied;
    refill(id);
}

void RecordList::archiveSelected() {
    if (!recordSelected())
        return;
    const bool archive = m_doc.isArchive();
    if (!confirm(archive ? texts::kRestoreCaption : texts::kArchiveCaption,
                 archive ? texts::kRestoreQuestion : texts::kArchiveQuestion))
        return;
    const qint32 id = selectedId();
    const int place = m_selected;
    if (m_doc.archiveRecord(id))
        refill(id, place);
    else
        refill(id);
}

void RecordList::toggleArchiveView() {
    try {
        m_doc.setArchiveView(!m_doc.isArchive());
    } catch (const platform::db::DbError& error) {
        reportDbError(error);
        return;
    }
    emit archiveViewChanged(m_doc.isArchive());
    refill(0);
}

void RecordList::emptyArchive() {
    if (!confirm(texts::kEmptyArchiveCaption, texts::kEmptyArchiveQuestion))
        return;
    try {
        m_doc.emptyArchive();
    } catch (const platform::db::DbError& error) {
        reportDbError(error, texts::kCannotDelete);
    }
    refill(m_doc.isArchive() ? 0 : m_doc.currRecord());
}

} // namespace viewer
