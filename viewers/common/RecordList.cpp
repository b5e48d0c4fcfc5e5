#include "viewers/common/RecordList.h"

#include "platform/db/DbError.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/CategoryList.h"
#include "viewers/common/RecordDoc.h"

#include <algorithm>

namespace viewer {

namespace ui = platform::ui;

namespace {

// The rows read at first: more than a screen shows (128 rows of about 20
// pixels fill a window 2,500 pixels high), so the first paint needs no more;
// the list reads on in growing steps as the user scrolls, or at once when
// its last row is in view. Each row read before the paint costs its query
// step and its texts.
constexpr int kFirstRows = 128;

} // namespace

RecordList::RecordList(RecordDoc& doc, QObject* parent)
    : QObject(parent), m_doc(doc), m_model(doc.descriptor().columns) {
    m_model.setFetcher([this] { readMoreRows(); });
}

qint32 RecordList::selectedId() const {
    return m_selected < 0 ? 0 : m_model.rowAt(m_selected).id;
}

void RecordList::refill(qint32 hint, int place) {
    std::vector<ListRow> rows;
    int selected = -1;
    // A record listed more than once (an anniversary twice in a year) keeps
    // the occurrence that was highlighted.
    const bool samePlace =
        place >= 0 && place < m_model.rowCount() && m_model.rowAt(place).id == hint;
    bool more = false;
    try {
        // The first rows, as far as `place` at least; one row beyond them
        // tells whether the list goes on.
        int limit = std::max(kFirstRows, place + 1);
        m_doc.requery(limit + 1);
        if (m_doc.recordSet().recordCount() > 0)
            m_doc.refreshDateFormat();
        for (;;) {
            const int from = static_cast<int>(rows.size());
            more = readRows(from, limit, rows);
            for (int index = from; index < static_cast<int>(rows.size()); ++index) {
                if (hint != 0 && rows[static_cast<std::size_t>(index)].id == hint &&
                    (selected < 0 || (samePlace && index == place)))
                    selected = index;
            }
            // The hinted record further down: the list is read on to it.
            if (!more || hint == 0 || selected >= 0)
                break;
            limit *= 2;
            m_doc.extendList(limit + 1);
        }
        if (!more && !rows.empty())
            m_doc.program().finishRows(rows, m_doc);
    } catch (const platform::db::DbError& error) {
        reportDbError(error.message());
        more = false;
    }
    m_model.setMoreRows(more);
    m_model.setRows(std::move(rows));
    if (selected < 0 && m_model.rowCount() > 0)
        selected = place < 0 ? 0 : std::min(place, std::max(lastRecordRow(), 0));
    m_selected = selected;
    if (selected >= 0) {
        const ListRow& row = m_model.rowAt(selected);
        // The highlighted row is the current record, also when a search or
        // an edit chose it, so Edit and "Prints highlighted record." act on
        // the record the user sees highlighted; a row that is no record
        // makes none current.
        m_doc.setPreview(row.record ? row.texts.value(0) : QString());
        m_doc.setCurrRecord(row.record ? row.id : 0);
    } else {
        m_doc.setPreview(QString());
    }
    emit refilled(m_model.rowCount());
    emit updated();
}

bool RecordList::readRows(int skip, int limit, std::vector<ListRow>& rows) {
    platform::db::Recordset& set = m_doc.recordSet();
    int index = 0;
    for (; index < skip && !set.isEof(); ++index)
        set.moveNext();
    for (; index < limit && !set.isEof(); ++index, set.moveNext())
        rows.push_back(m_doc.program().listRow(set, m_doc));
    return !set.isEof();
}

void RecordList::readMoreRows() {
    if (!m_model.moreRows())
        return;
    // The rows read so far are all records: what follows them comes last.
    const int read = m_model.rowCount();
    const int limit = std::max(read * 2, read + kFirstRows);
    std::vector<ListRow> rows;
    bool more = false;
    try {
        // The same query as the rows read so far, not prepared again, so the
        // new rows follow them as the user saw them.
        m_doc.extendList(limit + 1);
        more = readRows(read, limit, rows);
        if (!more) {
            std::vector<ListRow> all;
            all.reserve(static_cast<std::size_t>(read) + rows.size() + 1);
            for (int row = 0; row < read; ++row)
                all.push_back(m_model.rowAt(row));
            all.insert(all.end(), rows.begin(), rows.end());
            m_doc.program().finishRows(all, m_doc);
            rows.assign(all.begin() + read, all.end());
        }
    } catch (const platform::db::DbError& error) {
        reportDbError(error.message());
        more = false;
    }
    m_model.setMoreRows(more);
    m_model.appendRows(std::move(rows));
}

int RecordList::lastRecordRow() const {
    for (int row = m_model.rowCount() - 1; row >= 0; --row) {
        if (m_model.rowAt(row).record)
            return row;
    }
    return -1;
}

bool RecordList::recordSelected() const {
    return m_selected >= 0 && m_selected < m_model.rowCount() && m_model.rowAt(m_selected).record;
}

void RecordList::initialFill() {
    if (m_doc.descriptor().rules.firstSelection == FirstSelection::FirstRow) {
        refill(0);
        return;
    }
    const qint32 current = m_doc.currRecord();
    m_doc.program().showingRecord(m_doc, current);
    refill(current);
}

void RecordList::selectRow(int row) {
    if (row < 0 || row >= m_model.rowCount())
        return;
    m_selected = row;
    const ListRow& selected = m_model.rowAt(row);
    m_doc.setPreview(selected.record ? selected.texts.value(0) : QString());
    m_doc.setCurrRecord(selected.record ? selected.id : 0);
    emit updated();
}

bool RecordList::clickCell(int row, int column) {
    if (row < 0 || row >= m_model.rowCount())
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
        reportDbError(error.message());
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

void RecordList::reportDbError(const QString& message) const {
    ui::messageBox(m_doc.prompter(), texts::kError, message, ui::ButtonSet::Ok, ui::Icon::Warning);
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
        reportDbError(error.message());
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
        reportDbError(error.message());
        return false;
    }
}

bool RecordList::readBuffer() {
    const ProgramDescriptor& d = m_doc.descriptor();
    const qint32 id = selectedId();
    // The values of the highlighted row as the list query gave them: a record
    // listed more than once is told apart by them.
    QVariantMap shown;
    platform::db::Recordset& list = m_doc.recordSet();
    if (list.isOpen() && list.recordCount() > m_selected) {
        list.moveFirst();
        for (int i = 0; i < m_selected; ++i)
            list.moveNext();
        if (!list.isEof() && list.value(0).toLongLong() == id) {
            for (int i = 1; i < list.fieldCount(); ++i)
                shown.insert(list.fieldName(i), list.value(i));
        }
    }
    platform::db::Recordset rows = m_doc.recordDb().openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("SELECT * FROM [%1] WHERE RecordID = ?").arg(d.listTable), {id});
    if (rows.isEof())
        return false;
    for (; !rows.isEof(); rows.moveNext()) {
        bool same = true;
        for (auto it = shown.cbegin(); it != shown.cend() && same; ++it) {
            const int field = rows.fieldIndex(it.key());
            same = field < 0 || rows.value(field) == it.value();
        }
        if (same)
            break;
    }
    if (rows.isEof())
        rows.moveFirst();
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
    // The pasted record goes where the user sees it: into the category on
    // show; only "All" lets it keep the one it was copied with.
    if (!d.rules.categoryColumn.isEmpty() && m_doc.currCat() != kAllCategoriesNumber)
        record.remove(d.rules.categoryColumn);
    const qint32 id = m_doc.addRecord(record, m_bufferFile);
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
        reportDbError(error.message());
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
        reportDbError(error.message());
    }
    refill(m_doc.isArchive() ? 0 : m_doc.currRecord());
}

} // namespace viewer
