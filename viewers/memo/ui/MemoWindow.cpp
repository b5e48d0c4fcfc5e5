#include "viewers/memo/ui/MemoWindow.h"

#include "libraries/inkpane/PictureImage.h"
#include "platform/db/DbError.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/CategoryBand.h"
#include "viewers/common/ui/CategoryEditorDlg.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/memo/ui/EditMemoDlg.h"

#include <QLabel>
#include <QPixmap>

MemoWindow::MemoWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc, MemoProgram& program,
                       SketchDrawer draw)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_program(program), m_draw(std::move(draw)),
      m_band(new viewer::CategoryBand(frame, doc, QStringLiteral("Category:"))),
      m_picture(new QLabel) {
    m_picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_picture->setWordWrap(true);
    m_picture->setTextFormat(Qt::PlainText);
    m_picture->setContentsMargins(5, 5, 5, 5);
    m_picture->setObjectName(QStringLiteral("memo-picture"));
    frame.setSidePaneContent(m_picture);
    connect(m_band, &viewer::CategoryBand::editRequested, this, &MemoWindow::editCategories);
    // The archive view shows its own categories, from the unfiled one.
    connect(&frame.list(), &viewer::RecordList::archiveViewChanged, this,
            [this] { m_band->fill(0); });
    connect(&frame.list(), &viewer::RecordList::updated, this, &MemoWindow::showPicture);
    frame.setRecordEditor([this](bool newMemo) { editMemo(newMemo); });
    showPicture();
}

void MemoWindow::editCategories() {
    const int position = viewer::editCategories(MemoProgram::categoryEditor(), m_doc,
                                                m_doc.currCat(), m_doc.prompter(), &m_frame);
    m_band->fillAt(position);
    m_frame.list().refill(0);
}

void MemoWindow::editMemo(bool newMemo) {
    EditMemoDlg dialog(m_doc, m_program, newMemo ? 0 : m_doc.currRecord(), m_draw, &m_frame);
    const bool stored = dialog.exec() == QDialog::Accepted;
    // A Delete Sketch may have changed the memo even when the dialog was
    // cancelled: the list is read again either way.
    if (stored)
        m_band->fill(m_doc.currCat());
    m_frame.list().refill(dialog.edit().id());
}

void MemoWindow::showPicture() {
    // The memo's picture as the suite reads picture files; a memo without
    // one shows none, one whose file is gone or unreadable says so.
    inkpane::PanePicture shown;
    const qint32 id = m_frame.list().recordSelected() ? m_frame.list().selectedId() : 0;
    if (id != 0) {
        try {
            const QString name = m_doc.attachmentNameOf(id);
            const viewer::Attachments::Shown file = m_doc.attachments().readShown(name);
            shown = inkpane::panePicture(name, file.path, file.content, file.problem);
        } catch (const platform::db::DbError&) {
            // No picture; the list reports what is wrong with the database.
        }
    }
    // What was shown before goes first, whatever comes now.
    m_picture->clear();
    if (shown.image.isNull())
        m_picture->setText(shown.text);
    else
        m_picture->setPixmap(QPixmap::fromImage(shown.image));
}
