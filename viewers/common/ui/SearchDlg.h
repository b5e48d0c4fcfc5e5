#pragma once
// The Search dialog: a text, a Search button and the list of matches; OK or
// a double click on a match chooses it. The rules are RecordSearch's.

#include <QDialog>

class QLineEdit;
class QListWidget;

namespace viewer {

class RecordDoc;

class SearchDlg : public QDialog {
    Q_OBJECT
public:
    explicit SearchDlg(RecordDoc& doc, QWidget* parent = nullptr);
    // The chosen record's id once the dialog ended with OK.
    qint32 chosenId() const { return m_chosen; }

private:
    void search();
    void choose();

    RecordDoc& m_doc;
    QLineEdit* m_text;
    QListWidget* m_results;
    qint32 m_chosen = 0;
};

} // namespace viewer
