#pragma once
// Draws a list cell with its text shortened to the column as the viewers
// shorten it (fitCellText), instead of Qt's own elision.

#include <QStyledItemDelegate>

namespace viewer {

class CellTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace viewer
