#include "viewers/common/RecordList.h"

#include "platform/db/DbError.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/RecordDoc.h"

namespace viewer {

namespace ui = platform::ui;

RecordList::RecordList(RecordDoc& doc, QObject* parent)
    : QObject(parent), m_doc(doc), m_model(doc.descriptor().columns) {
}

qint32 RecordList::selectedId() const {
    return m_selected < 0 ? 0 : m_model.rowAt(m_selected).id;
}

void RecordList::refill(qint32 hint) {
    std::vector<ListRow> rows;
    int selected = -1;
    try {
        // The fresh query has just read every row; no second pass to count them.
        m_doc.requery();
        platform::db::Recordset& set = m_doc.recordSet();
        const int count = set.recordCount();
        if (count > 0)
            m_doc.refreshDateFormat();
        rows.reserve(static_cast<std::size_t>(count));
        for (; !set.isEof(); set.moveNext()) {
            rows.push_back(m_doc.program().listRow(set, m_doc));
            if (selected < 0 && rows.back().id == hint)
                selected = static_cast<int>(rows.size()) - 1;
        }
    } catch (const platform::db::DbError& error) {
        reportDbError(error.message());
    }
    if (selected < 0 && !rows.empty())
        selected = 0;
    m_model.setRows(std::move(rows));
    m_selected = selected;
    if (selected >= 0) {
        const ListRow& row = m_model.rowAt(selected);
        m_doc.setPreview(row.texts.value(0));
        // The highlighted row is the current record, also when a search or
        // an edit chose it, so Edit and "Prints highlighted record." act on
        // the record the user sees highlighted.
        m_doc.setCurrRecord(row.id);
    } else {
        m_doc.setPreview(QString());
    }
    emit refilled(m_model.rowCount());
    emit updated();
}

void RecordList::initialFill() {
    const qint32 current = m_doc.currRecord();
    m_doc.program().showingRecord(m_doc, current);
    refill(current);
}

void RecordList::selectRow(int row) {
    if (row < 0 || row >= m_model.rowCount())
        return;
    m_selected = row;
    const ListRow& selected = m_model.rowAt(row);
    m_doc.setPreview(selected.texts.value(0));
    m_doc.setCurrRecord(selected.id);
    emit updated();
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
    if (m_selected < 0 || !confirm(texts::kDeleteCaption, texts::kDeleteQuestion))
        return;
    removeSelected();
}

void RecordList::removeSelected() {
    const qint32 id = selectedId();
    try {
        m_doc.deleteRecord(id);
    } catch (const platform::db::DbError& error) {
        reportDbError(error.message());
    }
    // The gone id selects the first row.
    refill(id);
}

bool RecordList::fillBuffer() {
    if (m_model.rowCount() == 0)
        return false;
    if (m_selected < 0)
        m_selected = 0;
    try {
        return readBuffer();
    } catch (const platform::db::DbError& error) {
        reportDbError(error.message());
        return false;
    }
}

bool RecordList::readBuffer() {
    const ProgramDescriptor& d = m_doc.descriptor();
    const platform::db::Recordset row = m_doc.recordDb().openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("SELECT * FROM [%1] WHERE RecordID = ?").arg(d.listTable), {selectedId()});
    if (row.isEof())
        return false;
    m_buffer.clear();
    for (const QString& column : d.bufferColumns)
        m_buffer.insert(column, row.value(column));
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
    QVariantMap record;
    for (const QString& column : m_doc.descriptor().pasteColumns)
        record.insert(column, m_buffer.value(column));
    const qint32 id = m_doc.addRecord(record);
    // A cut record can be pasted again and again, each time as a new record.
    m_pasteState = PasteState::Copied;
    refill(id);
}

void RecordList::archiveSelected() {
    if (m_selected < 0)
        return;
    const bool archive = m_doc.isArchive();
    if (!confirm(archive ? texts::kRestoreCaption : texts::kArchiveCaption,
                 archive ? texts::kRestoreQuestion : texts::kArchiveQuestion))
        return;
    const qint32 id = selectedId();
    m_doc.archiveRecord(id);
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
