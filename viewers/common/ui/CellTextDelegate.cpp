#include "viewers/common/ui/CellTextDelegate.h"

#include "viewers/common/ViewerTexts.h"

namespace viewer {

namespace {

// Cells kept at most: many screens of a list, whatever its length.
constexpr std::size_t kKeptCells = 4096;

} // namespace

void CellTextDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->text.isEmpty())
        return;
    // The model's text as it stands: Qt's display text has its line feeds
    // made line separators, and the cell shows the text's first line.
    option->text =
        fitted(index, index.data(Qt::DisplayRole).toString(), option->rect.width(), option->font);
    option->textElideMode = Qt::ElideNone;
}

const QString& CellTextDelegate::fitted(const QModelIndex& index, const QString& text, int width,
                                        const QFont& font) const {
    if (!m_metrics || font != m_font) {
        m_cells.clear();
        m_font = font;
        m_metrics.emplace(font);
    }
    const quint64 key = (static_cast<quint64>(static_cast<quint32>(index.row())) << 32) |
                        static_cast<quint32>(index.column());
    if (const auto kept = m_cells.find(key);
        kept != m_cells.end() && kept->second.width == width && kept->second.text == text)
        return kept->second.cell;
    if (m_cells.size() >= kKeptCells)
        m_cells.clear();
    const QFontMetrics& metrics = *m_metrics;
    Fitted& cell = m_cells[key];
    cell.text = text;
    cell.width = width;
    cell.cell = fitCellText(
        text, width, [&metrics](const QString& part) { return metrics.horizontalAdvance(part); });
    return cell.cell;
}

} // namespace viewer
