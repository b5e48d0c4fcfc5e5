#pragma once
// What Talknote adds to the framework's main window: New, Edit and a double
// click run the voice dialog through the recorder, and the list then shows
// the memo recorded or changed.

#include "viewers/talknote/VoiceMemoRecorder.h"

#include <QObject>

namespace viewer {
class MainFrame;
class RecordDoc;
} // namespace viewer

namespace talknote {

class TalknoteWindow : public QObject {
    Q_OBJECT
public:
    TalknoteWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc, SoundpaneCall soundpane,
                   RecordingCheck recordingUnavailable = {});

    void recordNew();
    void editSelected();

private:
    viewer::MainFrame& m_frame;
    VoiceMemoRecorder m_recorder;
};

} // namespace talknote
