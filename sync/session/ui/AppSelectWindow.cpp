/*
 * Shows the entries of a CAppSelectDlg in a multi-selection list and passes the user's choices
 * back to it. The CAppSelectDlg holds the entries and their selected state; the window only
 * mirrors them. TakeSelection copies the screen into it, ShowEntries redraws the screen from it,
 * and Run turns the way the window closed into kDialogOk or kDialogCancel.
 */
#include "sync/session/ui/AppSelectWindow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// --- the window of 196 ------------------------------------------------------------------

namespace {

class AppSelectWindow : public QDialog {
public:
    explicit AppSelectWindow(CAppSelectDlg& rules) : m_rules(rules) {
        setWindowTitle(kPromptCaption);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(CAppSelectDlg::kText, this));
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("list1088"));
        m_list->setSelectionMode(QAbstractItemView::MultiSelection);
        layout->addWidget(m_list);
        auto* buttons = new QHBoxLayout;
        auto addButton = [&](const QString& text, auto action) {
            auto* button = new QPushButton(text, this);
            connect(button, &QPushButton::clicked, this, action);
            buttons->addWidget(button);
            return button;
        };
        addButton(QStringLiteral("OK"), [this] {
            // The rows' state must reach the rules before OnOK runs. Escape or closing the window
            // skips both calls, so changes made only on screen are not copied.
            TakeSelection();
            m_rules.OnOK();
            accept();
        })->setDefault(true);
        addButton(QStringLiteral("Select All"), [this] {
            m_rules.OnSelectAll();
            ShowEntries();
        });
        addButton(QStringLiteral("Select None"), [this] {
            m_rules.OnSelectNone();
            ShowEntries();
        });
        addButton(QStringLiteral("Delete Selection"), [this] {
            m_list->setFocus();
            TakeSelection();
            // False closes the window as a cancel; otherwise the list is rebuilt, so that row
            // numbers match the entries again.
            if (!m_rules.OnDeleteSelection())
                reject();
            else
                ShowEntries();
        });
        layout->addLayout(buttons);
        ShowEntries();
    }

private:
    void ShowEntries() {
        m_list->clear();
        for (const CAppSelectDlg::Entry& entry : m_rules.Entries()) {
            // Created inside the list, because setSelected has no effect on an item that belongs
            // to none.
            auto* item = new QListWidgetItem(entry.text, m_list);
            item->setSelected(entry.selected);
        }
    }
    // Relies on row i being entry i, as ShowEntries fills the list in entry order.
    void TakeSelection() {
        for (int i = 0; i < m_list->count(); ++i)
            m_rules.Select(i, m_list->item(i)->isSelected());
    }

    // Held by reference, so the dialog object must outlive the window.
    CAppSelectDlg& m_rules;
    QListWidget* m_list;
};

} // namespace

int QtAppSelectPrompter::Run(CAppSelectDlg& dialog) {
    AppSelectWindow window(dialog);
    return window.exec() == QDialog::Accepted ? kDialogOk : kDialogCancel;
}

AppSelectPrompter& qtAppSelectPrompter() {
    static QtAppSelectPrompter screen;
    return screen;
}
