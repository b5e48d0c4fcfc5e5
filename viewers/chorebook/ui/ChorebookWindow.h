#pragma once
// What Chorebook adds to the framework's main window: the "Edit To Do"
// dialog behind New, Edit and a double click, with the voice dialog it
// records through, and the Purge command.

#include "viewers/chorebook/ToDoEdit.h"

#include <QObject>

namespace viewer {
class MainFrame;
class RecordDoc;
} // namespace viewer

namespace chorebook {

class ChorebookProgram;

class ChorebookWindow : public QObject {
    Q_OBJECT
public:
    ChorebookWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc, ChorebookProgram& program,
                    VoiceRecorder recorder);

    void edit(bool newRecord);
    void purge();

private:
    viewer::MainFrame& m_frame;
    viewer::RecordDoc& m_doc;
    ChorebookProgram& m_program;
    VoiceRecorder m_recorder;
};

} // namespace chorebook
