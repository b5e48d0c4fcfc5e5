#include "viewers/sketch/ui/SketchWindow.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/CategoryBand.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/sketch/ui/SketchPreview.h"

#include <QLabel>

namespace sketch {

SketchWindow::SketchWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc, SketchDialog dialog)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_editor(doc, std::move(dialog)),
      m_picture(new SketchPreview), m_note(new QLabel),
      m_categories(new viewer::CategoryBand(frame, doc, QStringLiteral("Category:"))) {
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_note->setTextFormat(Qt::PlainText);
    frame.setSidePaneContent(m_picture);
    frame.setPreviewPaneContent(m_note);
    connect(&frame.list(), &viewer::RecordList::updated, this, &SketchWindow::followSelection);
    connect(&frame, &viewer::MainFrame::searchChose, this, &SketchWindow::searchChose);
    frame.setRecordEditor([this](bool newRecord) {
        if (newRecord) {
            if (const qint32 id = m_editor.newSketch())
                m_frame.list().refill(id);
            return;
        }
        const qint32 id = m_frame.list().selectedId();
        if (const qint32 stored = m_editor.editSketch(id))
            m_frame.list().refill(stored, m_frame.list().selectedRow());
    });
    followSelection();
}

void SketchWindow::searchChose(qint32 id) {
    // The hit's category becomes the one New, Edit and Paste file into.
    try {
        if (SketchProgram::takeCategoryOf(m_doc, id))
            m_categories->fill(m_doc.currCat());
    } catch (const platform::db::DbError&) {
        // The category stays; the list reports what is wrong with the database.
    }
}

void SketchWindow::followSelection() {
    inkpane::PanePicture picture;
    QString note;
    if (m_frame.list().recordSelected()) {
        const qint32 id = m_frame.list().selectedId();
        try {
            // Read on every selection: a file of any size a record names is
            // not read whole, only one a picture can be.
            const QString name = m_doc.attachmentNameOf(id);
            const viewer::Attachments::Shown shown = m_doc.attachments().readShown(name);
            picture = inkpane::panePicture(name, shown.path, shown.content, shown.problem);
            const platform::db::Recordset row = m_doc.recordDb().openRecordset(
                platform::db::RecordsetType::Snapshot,
                QStringLiteral("SELECT NoteContent FROM Sketch WHERE RecordID = ?"), {id});
            if (!row.isEof())
                note = row.value(0).toString();
        } catch (const platform::db::DbError&) {
            // The panes show nothing; the list reports what is wrong with the database.
        }
    }
    m_picture->showPicture(picture);
    m_note->setText(note);
}

} // namespace sketch
