/*
 * Builds a list beside a column of buttons and ties each entry to a database key kept in the entry
 * itself, so derived dialogs act on keys and not on row positions or texts. Fill replaces the
 * entries, and SelectedKey reads back what Fill stored under the same role.
 */
#include "dock/rosterkeep/ui/KeyedListDlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace rosterkeep {

namespace {

constexpr int kKeyRole = Qt::UserRole;

} // namespace

KeyedListDlg::KeyedListDlg(QWidget* parent) : QDialog(parent) {
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_commands = new QVBoxLayout;
    m_commands->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(m_commands);
}

QPushButton* KeyedListDlg::Button(const QString& name) const {
    return findChild<QPushButton*>(name);
}

void KeyedListDlg::AddCommand(const QString& name, const QString& text,
                              std::function<void()> command) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // An auto-default button would become the default whenever it got the focus, and Enter would
    // no longer go to the one added last.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, std::move(command));
    // The column ends in a stretch, so with two buttons count() is 3 and the third goes in at 2,
    // above the stretch.
    m_commands->insertWidget(m_commands->count() - 1, button);
    if (m_last)
        m_last->setDefault(false);
    button->setDefault(true);
    m_last = button;
}

void KeyedListDlg::Fill(const std::vector<std::pair<qint64, QString>>& entries, int index) {
    m_list->clear();
    for (const auto& [key, text] : entries) {
        auto* item = new QListWidgetItem(text, m_list);
        item->setData(kKeyRole, key);
    }
    // On an empty list the upper bound would be -1, below the lower one, which std::clamp does not
    // allow. With three entries, -1 selects row 0 and 5 selects row 2.
    if (m_list->count() > 0)
        m_list->setCurrentRow(std::clamp(index, 0, m_list->count() - 1));
}

std::optional<qint64> KeyedListDlg::SelectedKey() const {
    const QListWidgetItem* item = m_list->currentItem();
    if (!item || !item->isSelected())
        return std::nullopt;
    return item->data(kKeyRole).toLongLong();
}

} // namespace rosterkeep
