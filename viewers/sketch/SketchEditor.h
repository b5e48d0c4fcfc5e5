#pragma once
// New and Edit of a sketch: the sketch dialog draws the picture in the
// user's Sketch folder (its current directory while it is open), and the
// record and its picture file are stored as one unit: the picture is the
// record's own file, named after its id, whenever a row names it.

#include <QString>
#include <functional>

namespace viewer {
class RecordDoc;
}

namespace sketch {

// The sketch dialog as Inkpane exports it (ShowSketchDlg); tests give their
// own.
using SketchDialog =
    std::function<int(int noteEnabled, int* note, QString* noteText, int* fileExists, int askTitle,
                      QString* fileName, QString* title)>;

class SketchEditor {
public:
    SketchEditor(viewer::RecordDoc& doc, SketchDialog dialog);

    // Draws a new sketch and adds it: the id of the new record, 0 when the
    // dialog was cancelled or nothing was added (the user has been told).
    qint32 newSketch();
    // Draws over a copy of the picture of the record `id` and stores it and
    // the title as one unit, filing it into the current category (viewer::saveEdit: a record
    // another program changed or deleted meanwhile is not written blind). A record without a
    // picture of its own gets the one drawn now. The id of the record stored
    // (a new one when the user kept the edit as a new sketch); 0 when
    // cancelled or not stored.
    qint32 editSketch(qint32 id);

private:
    // Runs the dialog in the picture folder; the current directory is back
    // where it was afterwards.
    int runDialog(int* note, QString* noteText, int* exists, QString* fileName, QString* title);

    viewer::RecordDoc& m_doc;
    SketchDialog m_dialog;
};

} // namespace sketch
