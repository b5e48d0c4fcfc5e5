#pragma once
// "Alarm Setting": off, on the day, or the day before.

#include "viewers/anniversaries/AnniversaryEdit.h"

#include <QDialog>

class QComboBox;

namespace anniversaries {

class AlarmSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit AlarmSettingDlg(AlarmChoice choice, QWidget* parent = nullptr);
    AlarmChoice choice() const;
    QComboBox* list() const { return m_list; }

private:
    QComboBox* m_list;
};

} // namespace anniversaries
