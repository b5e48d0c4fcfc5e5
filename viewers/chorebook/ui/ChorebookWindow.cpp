/*
 * Ties the record editor and the purge command of the main frame to their dialogs. A successful
 * save or purge ends in a refill of the frame's list, while cancelling or a failed purge skips it.
 */
#include "viewers/chorebook/ui/ChorebookWindow.h"

#include "platform/db/DbError.h"
#include "platform/ui/Prompter.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/chorebook/Purge.h"
#include "viewers/chorebook/ui/EditToDoDlg.h"
#include "viewers/chorebook/ui/PurgeDlg.h"
#include "viewers/common/Failures.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/MainFrame.h"

#include <QAction>

namespace chorebook {

namespace ui = platform::ui;

ChorebookWindow::ChorebookWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc,
                                 ChorebookProgram& program, VoiceRecorder recorder)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_program(program),
      m_recorder(std::move(recorder)) {
    // The frame is this object's QObject parent, so the captured pointer is not left to an owner
    // elsewhere.
    frame.setRecordEditor([this](bool newRecord) { edit(newRecord); });
    if (QAction* action = frame.ownAction(QStringLiteral("purge")))
        connect(action, &QAction::triggered, this, &ChorebookWindow::purge);
}

void ChorebookWindow::edit(bool newRecord) {
    // The current record's id is taken when the dialog opens; for a new record the form is not
    // read from it.
    EditToDoDlg dialog(m_doc, m_program, newRecord, m_doc.currRecord(), m_recorder, &m_frame);
    if (dialog.exec() == QDialog::Accepted)
        m_frame.list().refill(dialog.savedId());
}

void ChorebookWindow::purge() {
    PurgeDlg dialog(&m_frame);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        PurgeToDos(m_doc, dialog.chosenAge(), QDateTime::currentDateTime());
    } catch (const platform::db::DbError& error) {
        // A database error is reported and ends the command before the refill.
        viewer::reportFailure(m_doc.prompter(), viewer::texts::kCannotDelete, error);
        return;
    }
    // A purged current record leaves the first row selected.
    m_frame.list().refill(m_doc.currRecord());
}

} // namespace chorebook
