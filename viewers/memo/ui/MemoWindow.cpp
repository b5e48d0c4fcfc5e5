#include "viewers/memo/ui/MemoWindow.h"

#include "libraries/inkpane/PictureImage.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "sync/records/picture/Bmp.h"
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
    // one, or whose file is gone or unreadable, shows none.
    QPixmap pixmap;
    const qint32 id = m_frame.list().recordSelected() ? m_frame.list().selectedId() : 0;
    if (id != 0) {
        try {
            if (const std::optional<QByteArray> bytes =
                    m_doc.attachments().readShown(m_doc.attachmentNameOf(id))) {
                if (const std::optional<picture::Picture> read = picture::DecodeBmp(*bytes))
                    pixmap = QPixmap::fromImage(inkpane::toImage(*read));
            }
        } catch (const platform::db::DbError&) {
            // No picture; the list reports what is wrong with the database.
        }
    }
    m_picture->setPixmap(pixmap);
}
