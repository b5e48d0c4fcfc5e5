#pragma once
// What Memo adds to the framework's main window: the category box with "All"
// and "Edit Category" and the category editor behind it, the picture of the
// highlighted memo in the side pane, and the memo edit dialog behind New,
// Edit and a double click.

#include "viewers/memo/MemoEdit.h"

#include <QObject>

class MemoProgram;
class QLabel;

namespace viewer {
class CategoryBand;
class MainFrame;
class RecordDoc;
} // namespace viewer

class MemoWindow : public QObject {
    Q_OBJECT
public:
    // `draw` is the sketch dialog the edit dialog calls (tests give their own).
    MemoWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc, MemoProgram& program,
               SketchDrawer draw);

    viewer::CategoryBand& categoryBand() const { return *m_band; }
    QLabel* picturePane() const { return m_picture; }

    void editCategories();
    void editMemo(bool newMemo);

private:
    void showPicture();

    viewer::MainFrame& m_frame;
    viewer::RecordDoc& m_doc;
    MemoProgram& m_program;
    SketchDrawer m_draw;
    viewer::CategoryBand* m_band;
    QLabel* m_picture;
};
