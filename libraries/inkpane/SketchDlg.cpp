/*
 * Builds the sketch window and turns each click into a call on the controller or the canvas. The
 * controller's commands change the model without the canvas knowing, so their handlers repaint it;
 * Cut, Copy, Paste and Export go through the canvas's own slots. Rename, Save and Cancel each
 * yield an Outcome, and closeOn alone turns that into staying open or closing. The controller is
 * held by reference and must outlive the dialog.
 */
#include "libraries/inkpane/SketchDlg.h"

#include "libraries/inkpane/SketchCanvas.h"
#include "libraries/inkpane/ToolbarIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace inkpane {

namespace {

QToolBar* makeToolBar(QWidget* parent, const QString& name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(22, 20));
    return bar;
}

} // namespace

SketchDlg::SketchDlg(SketchDlgController& controller, PictureClipboard& clipboard,
                     platform::ui::Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_controller(controller) {
    setWindowTitle(QStringLiteral("Sketch"));
    auto* layout = new QVBoxLayout(this);

    auto* tools = makeToolBar(this, QStringLiteral("tools"));
    // The group is exclusive by default, so checking one tool unchecks the one before.
    auto* group = new QActionGroup(this);
    struct ToolButton {
        Tool tool;
        const char* text;
        IconId icon;
        bool separatorAfter;
    };
    // Bar order, which is not the numeric order of Tool: Line (8) stands before Text (7).
    const ToolButton toolButtons[] = {
        {Tool::Select, "Select", IconId::Select, true},
        {Tool::Pen, "Pen", IconId::Pen, false},
        {Tool::Eraser, "Eraser", IconId::Eraser, false},
        {Tool::Paint, "Paint", IconId::Paint, false},
        {Tool::Block, "Block", IconId::Block, true},
        {Tool::Circle, "Circle", IconId::Circle, false},
        {Tool::Line, "Line", IconId::Line, true},
        {Tool::Text, "Text", IconId::Text, false},
    };
    for (const ToolButton& b : toolButtons) {
        QAction* action = tools->addAction(toolbarIcon(b.icon), QString::fromLatin1(b.text));
        action->setCheckable(true);
        action->setToolTip(action->text());
        group->addAction(action);
        // Captured by value, because b refers into an array that is gone once the constructor
        // returns.
        const Tool tool = b.tool;
        // A click on the tool already checked still emits triggered. That is how choosing Select a
        // second time reaches the model and discards the floating pixels.
        connect(action, &QAction::triggered, this, [this, tool] { chooseTool(tool); });
        m_toolActions[tool] = action;
        if (b.separatorAfter)
            tools->addSeparator();
    }

    auto* edit = makeToolBar(this, QStringLiteral("edit"));
    m_canvas = new SketchCanvas(controller.model(), clipboard, prompter, this);
    auto add = [&](const char* text, IconId icon, auto slot) {
        QAction* action = edit->addAction(toolbarIcon(icon), QString::fromLatin1(text));
        action->setToolTip(action->text());
        connect(action, &QAction::triggered, this, slot);
    };
    add("Clear", IconId::Clear, [this] {
        m_controller.clear();
        m_canvas->update();
    });
    add("Delete", IconId::Delete, [this] {
        m_controller.deleteSelection();
        m_canvas->update();
    });
    edit->addSeparator();
    add("Undo", IconId::Undo, [this] {
        m_controller.undo();
        m_canvas->update();
    });
    edit->addSeparator();
    add("Cut", IconId::Cut, [this] { m_canvas->cutSelection(); });
    add("Copy", IconId::Copy, [this] { m_canvas->copySelection(); });
    add("Paste", IconId::Paste, [this] { m_canvas->pasteSelection(); });
    edit->addSeparator();
    add("Export", IconId::Export, [this] { m_canvas->exportPicture(); });

    // One set of widths serves both bars, applied after the actions are added because a tool
    // button exists only once its action does.
    const ButtonWidths widths = sketchButtonWidths();
    applyButtonWidths(edit, widths);
    applyButtonWidths(tools, widths);
    layout->addWidget(edit);
    layout->addWidget(tools);
    layout->addWidget(m_canvas, 0, Qt::AlignHCenter);
    // setChecked emits toggled but not triggered, so showing the new tool does not run chooseTool
    // again.
    connect(m_canvas, &SketchCanvas::toolChanged, this,
            [this](Tool tool) { m_toolActions[tool]->setChecked(true); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* rename = new QPushButton(QStringLiteral("Rename"), this);
    rename->setObjectName(QStringLiteral("rename"));
    rename->setVisible(controller.offersRename());
    // With auto default on, a focused Rename would take Enter away from Save.
    rename->setAutoDefault(false);
    connect(rename, &QPushButton::clicked, this, [this] { closeOn(m_controller.rename()); });
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("save"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &SketchDlg::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &SketchDlg::reject);
    buttons->addWidget(rename);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The tool must have an entry in m_toolActions, since operator[] would insert a null action
    // for a missing one.
    m_toolActions[controller.model().tool()]->setChecked(true);
    m_canvas->pictureChanged();
}

// Repaints because choosing a tool can remove a floating selection from the screen.
void SketchDlg::chooseTool(Tool tool) {
    m_controller.chooseTool(tool);
    m_canvas->update();
}

// Does not close by itself: a cancelled title question or a failed write returns Stay and the
// window remains.
void SketchDlg::accept() {
    closeOn(m_controller.save());
}

void SketchDlg::reject() {
    closeOn(m_controller.cancel());
}

// Stay repaints because a failed write has already put the floating pixels down. The QDialog::
// prefix is needed: a plain accept() or reject() would land in the overrides above and save or
// cancel again without end.
void SketchDlg::closeOn(SketchDlgController::Outcome outcome) {
    switch (outcome) {
    case SketchDlgController::Outcome::Stay:
        m_canvas->update();
        break;
    case SketchDlgController::Outcome::Saved:
        QDialog::accept();
        break;
    case SketchDlgController::Outcome::Cancelled:
        QDialog::reject();
        break;
    }
}

} // namespace inkpane
