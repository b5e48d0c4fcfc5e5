/*
 * Builds a text-only toolbar whose actions call straight into the given text edit. The bar is
 * created without a parent, so the caller has to place or own it.
 */
#include "viewers/common/ui/EditToolbar.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QToolBar>
#include <functional>

namespace viewer {

QToolBar* makeEditToolbar(QPlainTextEdit* edit) {
    auto* bar = new QToolBar;
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"Undo", [edit] { edit->undo(); }},
        {"Cut", [edit] { edit->cut(); }},
        {"Copy", [edit] { edit->copy(); }},
        {"Paste", [edit] { edit->paste(); }},
        {"Delete", [edit] { edit->textCursor().removeSelectedText(); }},
        {"Select All",
         [edit] {
             edit->selectAll();
             edit->ensureCursorVisible();
         }},
    };
    // The edit is the connection's context object, so the actions stop calling into it once it is
    // destroyed. Each connection keeps its own copy of the function, which outlives the local
    // array.
    for (const auto& [text, run] : commands)
        QObject::connect(bar->addAction(QString::fromLatin1(text)), &QAction::triggered, edit, run);
    return bar;
}

} // namespace viewer
