/*
 * Draws the queue dialog and hands each button command to a CInstallQueueDlg, which it holds by
 * reference and which must outlive it. The list widget is only a copy of Entries(): a command goes
 * through Run, which then has Refill rebuild the copy. Rows are matched by number alone, so the
 * widget must keep the order of Entries().
 */
#include "dock/handfitter/ui/InstallQueueWindow.h"

#include "platform/ui/ListSelection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

InstallQueueWindow::InstallQueueWindow(CInstallQueueDlg& rules, QWidget* parent)
    : QDialog(parent), m_rules(rules) {
    setWindowTitle(CInstallQueueDlg::kCaption);
    auto* label = new QLabel(CInstallQueueDlg::kLabel, this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("queueList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* add = new QPushButton(QStringLiteral("&Add"), this);
    auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
    auto* removeAll = new QPushButton(QStringLiteral("Remove A&ll"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    add->setObjectName(QStringLiteral("add"));
    remove->setObjectName(QStringLiteral("remove"));
    removeAll->setObjectName(QStringLiteral("removeAll"));
    // With the focus on the list, Enter presses this button and closes the dialog.
    close->setDefault(true);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {add, remove, removeAll})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* row = new QHBoxLayout;
    row->addWidget(m_list, 1);
    row->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(row);
    resize(420, 280);

    connect(add, &QPushButton::clicked, this, [this] { Run(&CInstallQueueDlg::OnAdd); });
    connect(remove, &QPushButton::clicked, this, [this] { Run(&CInstallQueueDlg::OnRemove); });
    connect(removeAll, &QPushButton::clicked, this,
            [this] { Run(&CInstallQueueDlg::OnRemoveAll); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // What is highlighted, not the list's current entry: a Ctrl+click takes
    // the highlight and leaves the entry current.
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_rules.Select(platform::ui::highlightedRow(*m_list)); });
    Refill();
    m_list->setFocus();
}

// The list is rebuilt after the command whatever it did, as the commands report no result here.
void InstallQueueWindow::Run(void (CInstallQueueDlg::*command)()) {
    (m_rules.*command)();
    Refill();
}

void InstallQueueWindow::Refill() {
    // Clearing and refilling change the selection. Without the blocker those changes would reach
    // Select() and overwrite the rules' selection before Selected() is read below.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    m_list->addItems(m_rules.Entries());
    m_list->setCurrentRow(m_rules.Selected());
}
