/*
 * Shows the rows of a CategoryEditor in a list and passes button presses on to it. The editor
 * holds the rows and the selection: a change of row in the list is reported to it, and after an
 * operation that returns true the list is filled again from it. Closing with the button records
 * the current row as the result.
 */
#include "viewers/common/ui/CategoryEditorDlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace viewer {

CategoryEditorDlg::CategoryEditorDlg(CategoryEditor& editor, QWidget* parent)
    : QDialog(parent), m_editor(editor), m_list(new QListWidget(this)) {
    setWindowTitle(editor.settings().editorCaption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    auto button = [this, row](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // Dialog buttons are auto-default unless told otherwise, and a focused one would then take
        // Enter from Close.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    QPushButton* newButton = button(QStringLiteral("New"), QStringLiteral("new"));
    QPushButton* deleteButton = button(QStringLiteral("Delete"), QStringLiteral("delete"));
    QPushButton* renameButton = button(QStringLiteral("Rename"), QStringLiteral("rename"));
    QPushButton* closeButton = button(QStringLiteral("Close"), QStringLiteral("close"));
    closeButton->setDefault(true);
    layout->addLayout(row);
    showRows();
    connect(newButton, &QPushButton::clicked, this, [this] { run(&CategoryEditor::newCategory); });
    connect(deleteButton, &QPushButton::clicked, this,
            [this] { run(&CategoryEditor::deleteSelected); });
    connect(renameButton, &QPushButton::clicked, this,
            [this] { run(&CategoryEditor::renameSelected); });
    connect(closeButton, &QPushButton::clicked, this, [this] {
        // Stored only here, so leaving by Escape keeps -1 and the rejected state.
        m_result = m_list->currentRow();
        accept();
    });
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_editor.select(row); });
}

void CategoryEditorDlg::showRows() {
    // Without the blocker, clearing and refilling the list would emit currentRowChanged and
    // overwrite the editor's selection before it is read below.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    for (const CategoryRow& row : m_editor.rows())
        m_list->addItem(row.name);
    m_list->setCurrentRow(m_editor.selected());
    m_list->setFocus();
}

// Takes the operation as a member pointer so that the three buttons share one path; on false the
// list stays as it is.
void CategoryEditorDlg::run(bool (CategoryEditor::*operation)()) {
    if ((m_editor.*operation)())
        showRows();
}

int editCategories(const CategoryEditorSpec& settings, const RecordDoc& doc, qint32 category,
                   platform::ui::Prompter& prompter, QWidget* parent) {
    CategoryEditor editor(settings, prompter);
    // An editor that does not open shows no window, and the caller gets position 0.
    if (!editor.open(doc, category))
        return 0;
    CategoryEditorDlg dialog(editor, parent);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    // This is the dialog's own result(), which hides QDialog's: a row number, or -1 when no row
    // was current, not the Accepted code.
    return dialog.result();
}

} // namespace viewer
