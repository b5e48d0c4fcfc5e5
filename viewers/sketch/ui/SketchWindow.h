#pragma once
// What Sketch adds to the framework's main window: the picture pane and the
// note pane that follow the list's selection, the sketch dialog behind New,
// Edit and a double click, and the category box. The box is shown (as a band
// beside the toolbar): it is how the user chooses the category that New,
// Edit and Paste file records into.

#include "viewers/sketch/SketchEditor.h"

#include <QObject>

class QLabel;

namespace viewer {
class CategoryBand;
class MainFrame;
class RecordDoc;
} // namespace viewer

namespace sketch {

class SketchPreview;

class SketchWindow : public QObject {
    Q_OBJECT
public:
    // `dialog` draws the pictures (Inkpane's sketch dialog unless a test
    // gives another).
    SketchWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc, SketchDialog dialog);

    SketchPreview* picturePane() const { return m_picture; }
    QLabel* notePane() const { return m_note; }
    viewer::CategoryBand& categoryBand() const { return *m_categories; }

private:
    void followSelection();
    void searchChose(qint32 id);

    viewer::MainFrame& m_frame;
    viewer::RecordDoc& m_doc;
    SketchEditor m_editor;
    SketchPreview* m_picture;
    QLabel* m_note;
    viewer::CategoryBand* m_categories;
};

} // namespace sketch
