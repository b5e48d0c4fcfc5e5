/*
 * Runs a record search and hands back one id. The typed text goes through RecordSearch, each match
 * becomes a list row that carries its record id under Qt::UserRole, and choosing a row copies that
 * id to m_chosen before the dialog accepts. Until then chosenId() gives 0.
 */
#include "viewers/common/ui/SearchDlg.h"

#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordSearch.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace viewer {

SearchDlg::SearchDlg(RecordDoc& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_text(new QLineEdit(this)), m_results(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("Search"));
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* searchButton =
        buttons->addButton(QStringLiteral("Search"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Enter in the text field presses the default button, so it runs the search instead of closing
    // the dialog with OK.
    searchButton->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_results);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    m_text->setText(doc.descriptor().search.prompt);
    m_text->selectAll();
    m_text->setFocus();
    connect(searchButton, &QPushButton::clicked, this, &SearchDlg::search);
    connect(buttons, &QDialogButtonBox::accepted, this, &SearchDlg::choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_results, &QListWidget::itemDoubleClicked, this, &SearchDlg::choose);
}

void SearchDlg::search() {
    const auto results = RecordSearch(m_doc).search(m_text->text());
    // No result at all leaves the earlier matches on show, while a result without matches empties
    // the list.
    if (!results)
        return;
    m_results->clear();
    for (const SearchResult& result : *results) {
        auto* item = new QListWidgetItem(result.text, m_results);
        item->setData(Qt::UserRole, result.id);
    }
}

void SearchDlg::choose() {
    // A double click that finds no current row is ignored and the dialog stays open.
    QListWidgetItem* item = m_results->currentItem();
    if (!item) {
        // OK without a chosen entry closes as Cancel does.
        if (sender() != m_results)
            reject();
        return;
    }
    m_chosen = item->data(Qt::UserRole).toInt();
    accept();
}

} // namespace viewer
