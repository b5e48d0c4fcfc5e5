/*
 * Routes the frame's single record-editor callback to recording or editing, and refills the list
 * only when the recorder reports a stored change.
 */
#include "viewers/talknote/ui/TalknoteWindow.h"

#include "viewers/common/ui/MainFrame.h"

namespace talknote {

// The frame, as QObject parent, deletes this object, so the plain new in main needs no delete.
TalknoteWindow::TalknoteWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc,
                               SoundpaneCall soundpane, RecordingCheck recordingUnavailable)
    : QObject(&frame), m_frame(frame),
      m_recorder(doc, std::move(soundpane), std::move(recordingUnavailable)) {
    frame.setRecordEditor([this](bool newRecord) {
        if (newRecord)
            recordNew();
        else
            editSelected();
    });
}

void TalknoteWindow::recordNew() {
    if (const qint32 id = m_recorder.recordNew())
        m_frame.list().refill(id);
}

void TalknoteWindow::editSelected() {
    viewer::RecordList& list = m_frame.list();
    if (!list.recordSelected())
        return;
    // Taken before the dialog runs, so the edit and the refill name the same memo.
    const qint32 id = list.selectedId();
    if (m_recorder.edit(id))
        list.refill(id, list.selectedRow());
}

} // namespace talknote
