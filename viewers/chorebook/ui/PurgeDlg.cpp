/*
 * Lets the user pick one of the ages from PurgeAges() and hands it back as a number; nothing is
 * deleted here, the caller purges after OK.
 */
#include "viewers/chorebook/ui/PurgeDlg.h"

#include "viewers/chorebook/Purge.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace chorebook {

PurgeDlg::PurgeDlg(QWidget* parent) : QDialog(parent), m_ages(new QComboBox) {
    setWindowTitle(kPurgeCaption);
    m_ages->addItems(PurgeAges());
    m_ages->setCurrentIndex(0);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(kPurgeLabel));
    row->addWidget(m_ages, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_ages->setFocus();
}

int PurgeDlg::chosenAge() const {
    // The answer is the position in the list, 0 for the first entry, so the box has to keep the
    // order of PurgeAges().
    return m_ages->currentIndex();
}

} // namespace chorebook
