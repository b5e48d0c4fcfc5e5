/*
 * Offers three alarm settings in a combo box and hands the chosen one back as an AlarmChoice, the
 * row number serving as the value in both directions.
 */
#include "viewers/anniversaries/ui/AlarmSettingDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace anniversaries {

AlarmSettingDlg::AlarmSettingDlg(AlarmChoice choice, QWidget* parent)
    : QDialog(parent), m_list(new QComboBox) {
    setWindowTitle(QStringLiteral("Alarm Setting"));
    // The rows must stay in the order of AlarmChoice's values: row 2, "One day before", is read
    // back as the choice whose value is 2.
    m_list->addItems(
        {QStringLiteral("Off"), QStringLiteral("Exact day"), QStringLiteral("One day before")});
    m_list->setCurrentIndex(static_cast<int>(choice));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select the alarm time.")));
    layout->addWidget(m_list);
    layout->addWidget(buttons);
}

AlarmChoice AlarmSettingDlg::choice() const {
    return static_cast<AlarmChoice>(m_list->currentIndex());
}

} // namespace anniversaries
