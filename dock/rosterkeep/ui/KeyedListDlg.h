#pragma once
// What the user manager's two list dialogs share: a list whose entries carry
// their row's key, and a column of command buttons beside it, the last of
// which (Close) is the default.

#include <QDialog>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace rosterkeep {

class KeyedListDlg : public QDialog {
    Q_OBJECT
public:
    QListWidget* List() const { return m_list; }
    // A command button by the name it was added under.
    QPushButton* Button(const QString& name) const;

protected:
    explicit KeyedListDlg(QWidget* parent);

    // Adds a button below the others; the one added last is the default.
    void AddCommand(const QString& name, const QString& text, std::function<void()> command);
    // Shows (key, text) entries in their order and selects `index`, clamped to
    // the list; an empty list has no selection.
    void Fill(const std::vector<std::pair<qint64, QString>>& entries, int index);
    // The key of the selected entry; nullopt when none is selected.
    std::optional<qint64> SelectedKey() const;

private:
    QListWidget* m_list = nullptr;
    QVBoxLayout* m_commands = nullptr;
    QPushButton* m_last = nullptr;
};

} // namespace rosterkeep
