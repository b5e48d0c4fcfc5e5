/*
 * Answers a Qt view's questions about the record list from the column descriptions and the row
 * source given at construction. data() fetches the row, takes the cell's text and shapes it by
 * role. Pictures come from setIcons(); until it is called, icon cells stay blank.
 */
#include "viewers/common/RecordListModel.h"

namespace viewer {

RecordListModel::RecordListModel(std::vector<ListColumn> columns, ListRows& rows, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)), m_rows(rows) {
}

// A valid parent is a cell, and cells of a flat table have no children.
int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.rowTotal();
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    // Checked before rowAt(), which may make the list read rows, so a row past the end is never
    // asked for.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const ListRow& row = rowAt(index.row());
    const ListColumn& column = m_columns.at(static_cast<std::size_t>(index.column()));
    // value() gives an empty text when the row holds fewer texts than there are columns.
    const QString text = row.texts.value(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return column.icon ? QVariant() : QVariant(text);
    case Qt::DecorationRole: {
        if (!column.icon)
            return {};
        // Two lookups: the text gives an icon name, the name a picture; a miss in either leaves
        // the cell without one.
        const auto name = column.icons.find(text);
        if (name == column.icons.end())
            return {};
        const auto icon = m_icons.find(name->second);
        return icon == m_icons.end() ? QVariant() : icon->second;
    }
    case Qt::TextAlignmentRole:
        switch (column.align) {
        case ColumnAlign::Right:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case ColumnAlign::Centre:
            return int(Qt::AlignHCenter | Qt::AlignVCenter);
        case ColumnAlign::Left:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        return {};
    case RecordIdRole:
        return row.id;
    case CellTextRole:
        return text;
    default:
        return {};
    }
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns.at(static_cast<std::size_t>(section)).heading;
    return {};
}

} // namespace viewer
