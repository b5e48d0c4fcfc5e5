#include "viewers/common/ui/CellTextDelegate.h"

#include "viewers/common/ViewerTexts.h"

namespace viewer {

void CellTextDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->text.isEmpty())
        return;
    const QFontMetrics metrics(option->font);
    option->text = fitCellText(option->text, option->rect.width(), [&metrics](const QString& text) {
        return metrics.horizontalAdvance(text);
    });
    option->textElideMode = Qt::ElideNone;
}

} // namespace viewer
