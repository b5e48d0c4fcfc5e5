#pragma once
// The rows of a viewer's list as a table model: one row per record, its
// texts per column, its record id as item data. A long list holds only the
// rows read so far and reads more as the view scrolls to its end.

#include "viewers/common/RecordProgram.h"

#include <QAbstractTableModel>
#include <functional>
#include <map>
#include <vector>

namespace viewer {

class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int RecordIdRole = Qt::UserRole + 1;
    // The column's text as the program filled it, also for icon columns.
    static constexpr int CellTextRole = Qt::UserRole + 2;

    explicit RecordListModel(std::vector<ListColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void setRows(std::vector<ListRow> rows);
    // Rows read after the first ones, as the list grows.
    void appendRows(std::vector<ListRow> rows);
    // Whether the list has rows not read yet, and what reads more of them
    // (the view asks when it is scrolled to the last row read).
    void setMoreRows(bool more) { m_moreRows = more; }
    bool moreRows() const { return m_moreRows; }
    void setFetcher(std::function<void()> fetch) { m_fetch = std::move(fetch); }
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    const ListRow& rowAt(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    const std::vector<ListColumn>& columns() const { return m_columns; }
    // The pictures of the icon names the columns use.
    void setIcons(std::map<QString, QVariant> icons) { m_icons = std::move(icons); }

private:
    std::vector<ListColumn> m_columns;
    std::vector<ListRow> m_rows;
    std::map<QString, QVariant> m_icons;
    bool m_moreRows = false;
    std::function<void()> m_fetch;
};

} // namespace viewer
