/*
 * Shows the names held by a CProgramListDlg and turns button clicks into calls on it. The rules
 * object is held by reference and must outlive the window. Highlighting a row passes its number to
 * Select(), and a command then works on that selection, after which Refill copies entries and
 * selection back. The widget must therefore list the names in the order of Entries() and must not
 * sort them itself.
 */
#include "dock/hostfitter/ui/ProgramListWindow.h"

#include "platform/ui/ListSelection.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ProgramListWindow::ProgramListWindow(CProgramListDlg& rules, QWidget* parent)
    : QDialog(parent), m_rules(rules) {
    setWindowTitle(CProgramListDlg::kCaption);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("programList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* add = new QPushButton(QStringLiteral("&Add"), this);
    auto* edit = new QPushButton(QStringLiteral("&Edit"), this);
    auto* remove = new QPushButton(QStringLiteral("&Delete"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    add->setObjectName(QStringLiteral("add"));
    edit->setObjectName(QStringLiteral("edit"));
    remove->setObjectName(QStringLiteral("delete"));
    // Enter pressed in the list closes the dialog instead of starting one of the commands.
    close->setDefault(true);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {add, edit, remove})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(420, 260);

    connect(add, &QPushButton::clicked, this, [this] { Run(&CProgramListDlg::OnAdd); });
    connect(edit, &QPushButton::clicked, this, [this] { Run(&CProgramListDlg::OnEdit); });
    connect(remove, &QPushButton::clicked, this, [this] { Run(&CProgramListDlg::OnDelete); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // What is highlighted, not the list's current entry: a Ctrl+click takes
    // the highlight and leaves the entry current.
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_rules.Select(platform::ui::highlightedRow(*m_list)); });
    Refill();
    m_list->setFocus();
}

// Refills even after a cancelled or failed command, which also puts the highlight back on the
// rules' selection.
void ProgramListWindow::Run(void (CProgramListDlg::*command)()) {
    (m_rules.*command)();
    Refill();
}

void ProgramListWindow::Refill() {
    // Emptying the list drops the highlight. Unblocked, that would call Select() with no row and
    // set the selection to -1 before it is restored below.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const CProgramListDlg::Entry& entry : m_rules.Entries())
        m_list->addItem(entry.name);
    // After an add or edit this is the entry just written; -1 for an empty list leaves no row
    // current.
    m_list->setCurrentRow(m_rules.Selected());
}
