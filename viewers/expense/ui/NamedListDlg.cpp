/*
 * Shows a named list with buttons that change it. The rules object holds the entries and the
 * selection, and the widget mirrors them: a row picked by the user goes to select(), and each
 * command goes through run(), which calls the rules and rebuilds the list. The rules are kept by
 * reference and must outlive the dialog.
 */
#include "viewers/expense/ui/NamedListDlg.h"

#include "platform/db/DbError.h"
#include "viewers/common/Failures.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace expense {

NamedListDlg::NamedListDlg(viewer::RecordDoc& doc, NamedListRules& rules, const QString& caption,
                           QWidget* parent)
    : QDialog(parent), m_doc(doc), m_rules(rules), m_list(new QListWidget) {
    setWindowTitle(caption);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    const std::pair<const char*, void (NamedListDlg::*)()> commands[] = {
        {"New", &NamedListDlg::add},
        {"Delete", &NamedListDlg::remove},
        {"Rename", &NamedListDlg::rename},
    };
    for (const auto& [text, slot] : commands) {
        auto* button = new QPushButton(QString::fromLatin1(text));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
    }
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setDefault(true);
    // Close accepts, so a caller can tell it from Escape, which rejects.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_rules.select(row); });
    showList();
}

void NamedListDlg::showList() {
    // Clearing the widget would otherwise report row -1 to select() before selected() is read
    // below, and the selection would be lost.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    for (const NamedNumber& entry : m_rules.entries())
        m_list->addItem(entry.name);
    m_list->setCurrentRow(m_rules.selected());
    m_list->setFocus();
}

void NamedListDlg::run(void (NamedListRules::*command)()) {
    try {
        (m_rules.*command)();
    } catch (const platform::db::DbError& error) {
        TellError(m_doc, viewer::failureText(QString(), error));
    }
    // Also done after an error, since the command may have changed the entries before it threw.
    showList();
}

void NamedListDlg::add() {
    run(&NamedListRules::add);
}

void NamedListDlg::remove() {
    run(&NamedListRules::deleteSelected);
}

void NamedListDlg::rename() {
    run(&NamedListRules::renameSelected);
}

} // namespace expense
