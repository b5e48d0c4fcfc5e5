#pragma once
// The items of one menu of a viewer's main window as the user reads them:
// their texts, "-" for a separator; empty when the window has no such menu.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>

namespace viewertest {

inline QStringList menuTexts(const QMainWindow& frame, const QString& title) {
    for (QAction* menu : frame.menuBar()->actions()) {
        if (menu->text() == title && menu->menu()) {
            QStringList texts;
            for (QAction* item : menu->menu()->actions())
                texts.append(item->isSeparator() ? QStringLiteral("-") : item->text());
            return texts;
        }
    }
    return {};
}

} // namespace viewertest
