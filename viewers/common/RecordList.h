#pragma once
// The rules of a viewer's record list and its record commands, without a
// window: how the list refills and which row it selects after each change,
// sorting by column, Delete, Cut, Copy and Paste through the document's copy
// buffer, archiving and the archive view. The list widget shows model() and
// reports clicks; every question goes through the document's prompter.

#include "viewers/common/RecordListModel.h"

#include <QObject>
#include <QVariantMap>

namespace platform::db {
class DbError;
}

namespace viewer {

class RecordDoc;

enum class PasteState { Empty = 0, Cut = 1, Copied = 2 };

class RecordList : public QObject {
    Q_OBJECT
public:
    explicit RecordList(RecordDoc& doc, QObject* parent = nullptr);

    RecordDoc& document() const { return m_doc; }
    RecordListModel* model() { return &m_model; }
    // The selected row, -1 when the list is empty.
    int selectedRow() const { return m_selected; }
    qint32 selectedId() const;

    // Rebuilds the list from the document's query and selects the row of
    // `hint` (a record id); when no row has it, the row at `place` (the last
    // record's row when there are fewer), or the first row without a place.
    // The selected record becomes the current one. A long list reads its
    // first rows (at least as far as the selected row); the model reads more
    // when the view asks (fetchMore).
    void refill(qint32 hint, int place = -1);
    // Whether the list has rows not read yet.
    bool hasMoreRows() const { return m_model.moreRows(); }
    // Reads the next rows of the list, the rows that follow the records
    // (finishRows) once the last is read.
    void readMoreRows();
    // The first fill: the record current when the program last ran, in the
    // part of the records that holds it.
    void initialFill();
    // The user moved the selection to this row.
    void selectRow(int row);
    // A click on a cell: the row is selected, and a click in a command column
    // of a record's row runs the program's command (true when it did).
    bool clickCell(int row, int column);
    // Whether the selected row is a record (not the total row, not none).
    bool recordSelected() const;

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
    // The list was rebuilt from the document's query; it has read `rows` rows.
    void refilled(int rows);
    void archiveViewChanged(bool archive);

private:
    bool confirm(const QString& caption, const QString& text) const;
    bool fillBuffer();
    bool readBuffer();
    void removeSelected();
    int lastRecordRow() const;
    // Appends the list's rows from `skip` up to `limit` (exclusive) from the
    // document's recordset; true when the recordset has rows beyond them.
    bool readRows(int skip, int limit, std::vector<ListRow>& rows);
    // A database failure, after `text` (the command's own) when there is one.
    void reportDbError(const platform::db::DbError& error, const QString& text = QString()) const;

    RecordDoc& m_doc;
    RecordListModel m_model;
    int m_selected = -1;
    PasteState m_pasteState = PasteState::Empty;
    QVariantMap m_buffer;
    bool m_bufferFile = false; // the copy file holds the buffered record's file
};

} // namespace viewer
