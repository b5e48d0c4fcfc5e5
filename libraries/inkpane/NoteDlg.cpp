/*
 * Lays out the note editor and passes its closing buttons on to the controller. Save, Detach and
 * Cancel each get an Outcome back, and closeOn alone decides from it whether the dialog closes.
 * The dialog keeps no result of its own: the caller reads it from the controller, which is held by
 * reference and must outlive the dialog.
 */
#include "libraries/inkpane/NoteDlg.h"

#include "libraries/inkpane/ToolbarIcons.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace inkpane {

NoteDlg::NoteDlg(NoteDlgController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller) {
    setWindowTitle(QStringLiteral("Note"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("edit"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(22, 20));
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("note"));
    m_edit->setPlainText(controller.initialText());
    m_edit->selectAll();
    m_edit->ensureCursorVisible();

    // The editor is the receiver of each action, so an editor slot and a lambda connect alike.
    auto add = [&](const char* text, IconId icon, auto slot) {
        QAction* action = bar->addAction(toolbarIcon(icon), QString::fromLatin1(text));
        connect(action, &QAction::triggered, m_edit, slot);
    };
    add("Undo", IconId::Undo, &QPlainTextEdit::undo);
    bar->addSeparator();
    add("Cut", IconId::Cut, &QPlainTextEdit::cut);
    add("Copy", IconId::Copy, &QPlainTextEdit::copy);
    add("Paste", IconId::Paste, &QPlainTextEdit::paste);
    bar->addSeparator();
    // textCursor returns a copy, but its edits change the document itself; without a selection
    // nothing is removed.
    add("Delete", IconId::Delete, [this] { m_edit->textCursor().removeSelectedText(); });
    add("Select All", IconId::SelectAll, [this] {
        m_edit->selectAll();
        m_edit->ensureCursorVisible();
    });
    applyButtonWidths(bar, kNoteButtonWidths);
    layout->addWidget(bar);
    layout->addWidget(m_edit);

    auto* buttons = new QHBoxLayout;
    auto* detach = new QPushButton(QStringLiteral("Detach"), this);
    // Detach and Cancel give up auto-default, which leaves Save as the button that Enter presses
    // when the editor lacks the focus.
    detach->setAutoDefault(false);
    connect(detach, &QPushButton::clicked, this, [this] { closeOn(m_controller.detach()); });
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    connect(save, &QPushButton::clicked, this, &NoteDlg::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &NoteDlg::reject);
    buttons->addStretch();
    buttons->addWidget(detach);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    m_edit->setFocus();
}

void NoteDlg::accept() {
    closeOn(m_controller.save(m_edit->toPlainText()));
}

void NoteDlg::reject() {
    closeOn(m_controller.cancel());
}

// Calls the QDialog versions of accept and reject by name, since NoteDlg's own would ask the
// controller again. Detached closes like Saved; only the controller's finish tells them apart.
void NoteDlg::closeOn(NoteDlgController::Outcome outcome) {
    switch (outcome) {
    case NoteDlgController::Outcome::Stay:
        break;
    case NoteDlgController::Outcome::Saved:
    case NoteDlgController::Outcome::Detached:
        QDialog::accept();
        break;
    case NoteDlgController::Outcome::Cancelled:
        QDialog::reject();
        break;
    }
}

} // namespace inkpane
