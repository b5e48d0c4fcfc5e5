#pragma once
// "Purge": the age whose overdue to-dos go, from a drop-down list.

#include <QDialog>

class QComboBox;

namespace chorebook {

class PurgeDlg : public QDialog {
    Q_OBJECT
public:
    explicit PurgeDlg(QWidget* parent = nullptr);
    // The chosen age, 0 to 3 (PurgeAges()).
    int chosenAge() const;
    QComboBox* ageBox() const { return m_ages; }

private:
    QComboBox* m_ages;
};

} // namespace chorebook
