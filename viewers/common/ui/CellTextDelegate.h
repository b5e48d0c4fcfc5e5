#pragma once
// Draws a list cell with its text shortened to the column as the viewers
// shorten it (fitCellText), instead of Qt's own elision. Shortening measures
// a text once for every character it drops, which made most of a paint's
// cost: each cell's shortened text is kept, and measured again only when the
// cell's text, the column's width or the font is no longer what it was
// shortened for.

#include <QFont>
#include <QFontMetrics>
#include <QStyledItemDelegate>
#include <optional>
#include <unordered_map>

namespace viewer {

class CellTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    struct Fitted {
        QString text;  // the cell's whole text
        int width = 0; // the column's
        QString cell;  // what the cell shows
    };
    // The cell's text fitted to `width` pixels of `font`.
    const QString& fitted(const QModelIndex& index, const QString& text, int width,
                          const QFont& font) const;

    mutable QFont m_font;
    mutable std::optional<QFontMetrics> m_metrics;       // of m_font
    mutable std::unordered_map<quint64, Fitted> m_cells; // by row and column
};

} // namespace viewer
