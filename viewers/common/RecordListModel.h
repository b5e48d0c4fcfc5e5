#pragma once
// The rows of a viewer's list as a table model: one row per record, its
// texts per column, its record id as item data. The model holds no rows of
// its own: it asks the list for the rows the view shows, and the list reads
// them when they are first asked for.

#include "viewers/common/RecordProgram.h"

#include <QAbstractTableModel>
#include <map>
#include <vector>

namespace viewer {

// What the model shows: the number of rows, and each row when asked.
class ListRows {
public:
    virtual ~ListRows() = default;
    virtual int rowTotal() const = 0;
    virtual const ListRow& rowAt(int row) = 0;
};

class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int RecordIdRole = Qt::UserRole + 1;
    // The column's text as the program filled it, also for icon columns.
    static constexpr int CellTextRole = Qt::UserRole + 2;

    RecordListModel(std::vector<ListColumn> columns, ListRows& rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The list's rows are about to change as a whole, and have changed.
    void beginRowsChange() { beginResetModel(); }
    void endRowsChange() { endResetModel(); }
    // Rows join the list (its length became known, a record was stored),
    // or leave it.
    void beginRowsAdded(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
    void endRowsAdded() { endInsertRows(); }
    void beginRowsGone(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
    void endRowsGone() { endRemoveRows(); }
    // The texts of these rows may have changed.
    void rowsChanged(int first, int last) {
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
    }

    const ListRow& rowAt(int row) const { return m_rows.rowAt(row); }
    const std::vector<ListColumn>& columns() const { return m_columns; }
    // The pictures of the icon names the columns use.
    void setIcons(std::map<QString, QVariant> icons) { m_icons = std::move(icons); }

private:
    std::vector<ListColumn> m_columns;
    ListRows& m_rows;
    std::map<QString, QVariant> m_icons;
};

} // namespace viewer
