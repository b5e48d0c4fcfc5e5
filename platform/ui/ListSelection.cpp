/*
 * Takes the row from the selected items, since the current item may be unhighlighted.
 */
#include "platform/ui/ListSelection.h"

#include <QListWidget>

namespace platform::ui {

int highlightedRow(const QListWidget& list) {
    const QList<QListWidgetItem*> items = list.selectedItems();
    return items.isEmpty() ? -1 : list.row(items.first());
}

} // namespace platform::ui
