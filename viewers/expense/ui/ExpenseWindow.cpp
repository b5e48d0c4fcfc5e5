/*
 * Ties the expense dialogs to the main frame. The constructor makes the folder box and registers
 * callbacks; the work happens when the frame, the box or the document calls them, and the record
 * list is refilled after the dialogs. The object is a child of the frame, which deletes it.
 */
#include "viewers/expense/ui/ExpenseWindow.h"

#include "platform/db/DbError.h"
#include "viewers/common/Failures.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/CategoryBand.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/expense/ExpenseFolders.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/expense/ui/EditExpenseDlg.h"
#include "viewers/expense/ui/NamedListDlg.h"

#include <QComboBox>
#include <QDebug>
#include <QPointer>

namespace expense {

ExpenseWindow::ExpenseWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc, ExpenseProgram&)
    : QObject(&frame), m_frame(frame), m_doc(doc) {
    // The folder box lists Unfiled whatever database the user has; under a
    // session, once it is over.
    m_doc.writeWhenBack([window = QPointer<ExpenseWindow>(this)] {
        // The callback can outlive this object; the QPointer is null by then.
        if (window)
            window->addUnfiledFolder();
    });
    m_folders = new viewer::CategoryBand(frame, doc, QStringLiteral("Category:"));
    m_folders->box()->setMaxVisibleItems(24);
    connect(m_folders, &viewer::CategoryBand::editRequested, this, &ExpenseWindow::editFolders);
    frame.setRecordEditor([this](bool newRecord) {
        EditExpenseDlg dialog(m_doc, newRecord, newRecord ? 0 : m_doc.currRecord(), &m_frame);
        if (dialog.readable())
            dialog.exec();
        // savedId() is 0 after Cancel, a failed save or an unreadable item, and the current record
        // is used instead.
        m_frame.list().refill(dialog.savedId() != 0 ? dialog.savedId() : m_doc.currRecord());
    });
}

void ExpenseWindow::addUnfiledFolder() {
    try {
        if (!AddUnfiledFolderWhenMissing(m_doc))
            return;
        m_frame.list().refill(m_doc.currRecord());
        // The constructor hands over the callback before it makes the box, so there may be none
        // yet.
        if (m_folders)
            m_folders->fill(m_doc.currCat());
    } catch (const platform::db::DbError& error) {
        // Nothing is lost: the box goes without it until the next start.
        qWarning().noquote() << "The Unfiled folder was not added:" << error.message();
    }
}

void ExpenseWindow::editFolders() {
    std::optional<qint32> chosen;
    try {
        ExpenseFolderList folders(m_doc, m_doc.currCat());
        NamedListDlg dialog(m_doc, folders, kEditFolderCaption, &m_frame);
        const bool closed = dialog.exec() == QDialog::Accepted;
        // Close accepts the dialog; leaving it another way, as with Escape, takes the first
        // folder.
        chosen = closed ? folders.selectedFolder() : folders.firstFolder();
    } catch (const platform::db::DbError& error) {
        TellError(m_doc, viewer::failureText(QString(), error));
    }
    // Without a chosen folder, as when reading the folders threw, the box is filled for the
    // current one.
    m_folders->fill(chosen.value_or(m_doc.currCat()));
    m_frame.list().refill(0);
}

} // namespace expense
