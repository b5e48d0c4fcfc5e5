/*
 * Builds the edit window and passes what the user does in it to the MemoEdit it owns, which holds
 * the memo's state and decides what is stored. The constructor fills the widgets from that object
 * once; after that, text and category live in the widgets until OK hands them over. Picture
 * changes go through it at once, and the Delete Sketch button is shown or hidden after each of
 * them.
 */
#include "viewers/memo/ui/EditMemoDlg.h"

#include "libraries/inkpane/Inkpane.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolBar>

EditMemoDlg::EditMemoDlg(viewer::RecordDoc& doc, MemoProgram& program, qint32 id, SketchDrawer draw,
                         QWidget* parent)
    : QDialog(parent), m_edit(doc, program, id), m_draw(std::move(draw)),
      m_category(new QComboBox(this)), m_text(new QPlainTextEdit(this)),
      m_editSketch(new QPushButton(QStringLiteral(" Edit Sketch"), this)),
      m_deleteSketch(new QPushButton(QStringLiteral("Delete Sketch"), this)) {
    setWindowTitle(QStringLiteral("Edit Memo"));
    resize(620, 400);
    auto* layout = new QGridLayout(this);

    // The edit toolbar works on the text box through the desktop clipboard.
    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(QStringLiteral("Undo"), m_text, &QPlainTextEdit::undo);
    tools->addSeparator();
    tools->addAction(QStringLiteral("Cut"), m_text, &QPlainTextEdit::cut);
    tools->addAction(QStringLiteral("Copy"), m_text, &QPlainTextEdit::copy);
    tools->addAction(QStringLiteral("Paste"), m_text, &QPlainTextEdit::paste);
    tools->addSeparator();
    // Unlike Cut, this leaves the clipboard alone; with nothing selected it does nothing.
    tools->addAction(QStringLiteral("Delete"), this,
                     [this] { m_text->textCursor().removeSelectedText(); });
    tools->addAction(QStringLiteral("Select All"), m_text, &QPlainTextEdit::selectAll);
    layout->addWidget(tools, 0, 0, 1, 4);

    layout->addWidget(new QLabel(QStringLiteral("Category:"), this), 1, 0);
    for (const viewer::CategoryEntry& entry : m_edit.categories())
        m_category->addItem(entry.name, entry.number);
    // Needed even for -1: a combo box selects its first item when it is filled, and a memo without
    // a listed category must show none.
    m_category->setCurrentIndex(m_edit.categoryIndex());
    layout->addWidget(m_category, 1, 1, 1, 3);

    m_text->setPlainText(m_edit.text());
    m_text->selectAll();
    layout->addWidget(m_text, 2, 0, 1, 4);
    // Connected after the first text is set, so opening the dialog does not run the limit.
    connect(m_text, &QPlainTextEdit::textChanged, this, &EditMemoDlg::limitText);

    layout->addWidget(m_editSketch, 3, 0);
    layout->addWidget(m_deleteSketch, 3, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons, 3, 3);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(2, 1);
    m_deleteSketch->setVisible(m_edit.hasPicture());
    // Buttons in a dialog react to Enter unless told otherwise; these two must be pressed on
    // purpose.
    m_editSketch->setAutoDefault(false);
    m_deleteSketch->setAutoDefault(false);

    connect(buttons, &QDialogButtonBox::accepted, this, &EditMemoDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &EditMemoDlg::reject);
    connect(m_editSketch, &QPushButton::clicked, this, [this] {
        m_edit.editSketch(m_draw);
        m_deleteSketch->setVisible(m_edit.hasPicture());
    });
    connect(m_deleteSketch, &QPushButton::clicked, this, [this] {
        if (m_edit.deleteSketch())
            m_deleteSketch->setVisible(false);
    });
    m_text->setFocus();
}

void EditMemoDlg::limitText() {
    // The box takes no more than a memo holds; what goes beyond is refused.
    const QString text = m_text->toPlainText();
    if (text.size() <= MemoEdit::kMaxText)
        return;
    // setPlainText would signal a change and call this method again from within itself.
    const QSignalBlocker quiet(m_text);
    QTextCursor cursor = m_text->textCursor();
    const int position = cursor.position();
    m_text->setPlainText(text.left(MemoEdit::kMaxText));
    cursor = m_text->textCursor();
    // setPlainText puts the cursor at the start, so it is set back. Ten characters pasted at the
    // end of a full text leave it at 32778, past the cut text, hence the limit of 32768.
    cursor.setPosition(std::min(position, MemoEdit::kMaxText));
    m_text->setTextCursor(cursor);
}

void EditMemoDlg::accept() {
    // With nothing selected the item data would read as 0, which is a number like another, so -1
    // is passed.
    const qint32 category = m_category->currentIndex() < 0 ? -1 : m_category->currentData().toInt();
    // A memo that could not be stored keeps the dialog open with what was typed.
    if (m_edit.accept(m_text->toPlainText(), category))
        QDialog::accept();
}

// Escape and closing the window come here too, so the working picture is dropped on those ways out
// as well.
void EditMemoDlg::reject() {
    m_edit.cancel();
    QDialog::reject();
}

bool EditMemoDlg::drawWithInkpane(QString& name, bool exists) {
    int note = 0;
    QString noteText;
    int fileExists = exists ? 1 : 0;
    QString title;
    // The dialog writes the saved file's name back through the pointer to name. The note, the
    // title and the changed exists flag are not passed on.
    return ShowSketchDlg(0, &note, &noteText, &fileExists, 0, &name, &title) == 1;
}
