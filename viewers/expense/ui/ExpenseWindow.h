#pragma once
// What Expense adds to the framework's main window: the folder box with
// "Edit Folder" first, the folder dialog behind it, and the edit dialog
// behind New, Edit and a double click.

#include <QObject>

namespace viewer {
class CategoryBand;
class MainFrame;
class RecordDoc;
} // namespace viewer

namespace expense {

class ExpenseProgram;

class ExpenseWindow : public QObject {
    Q_OBJECT
public:
    ExpenseWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc, ExpenseProgram& program);

    viewer::CategoryBand& folderBox() const { return *m_folders; }
    // "Edit Folder": the dialog, then the folder it leaves chosen.
    void editFolders();

private:
    // Puts back the Unfiled folder's row a database lacks.
    void addUnfiledFolder();

    viewer::MainFrame& m_frame;
    viewer::RecordDoc& m_doc;
    viewer::CategoryBand* m_folders = nullptr;
};

} // namespace expense
