#pragma once
// The category editor's window: the categories by name with New, Delete,
// Rename and Close. Its rules are CategoryEditor's; the names are asked for
// through the prompter.

#include "viewers/common/CategoryEditor.h"

#include <QDialog>

class QListWidget;

namespace viewer {

class RecordDoc;

class CategoryEditorDlg : public QDialog {
    Q_OBJECT
public:
    CategoryEditorDlg(CategoryEditor& editor, QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }
    // The entry selected when Close was pressed; -1 none.
    int result() const { return m_result; }

private:
    void showRows();
    void run(bool (CategoryEditor::*operation)());

    CategoryEditor& m_editor;
    QListWidget* m_list;
    int m_result = -1;
};

// Runs the editor on the document's user database, opening on the category
// `category`, and returns the position the category box then selects: the
// entry selected at Close, or 0 when the editor was left any other way
// (Escape, the close box) or could not open.
int editCategories(const CategoryEditorSpec& settings, const RecordDoc& doc, qint32 category,
                   platform::ui::Prompter& prompter, QWidget* parent = nullptr);

} // namespace viewer
