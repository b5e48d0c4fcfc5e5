/*
 * Ties the year box, filter button and calendar to the year and filter kept in the program. A
 * change is stored there first, then the list is refilled; a refill that finds rows rebuilds the
 * year box around the program's year.
 */
#include "viewers/anniversaries/ui/AnniversariesWindow.h"

#include "sync/records/DateTextHelpers.h"
#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/anniversaries/ui/EditAnniversaryDlg.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ViewerTexts.h"
#include "viewers/common/ui/MainFrame.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace anniversaries {

AnniversariesWindow::AnniversariesWindow(viewer::MainFrame& frame, viewer::RecordDoc& doc,
                                         CAnniversariesProgram& program)
    : QObject(&frame), m_frame(frame), m_doc(doc), m_program(program), m_years(new QComboBox),
      m_filter(new QPushButton(QStringLiteral("Filter (Off)"))) {
    m_years->setEditable(true);
    m_years->setInsertPolicy(QComboBox::NoInsert);
    m_years->setFixedWidth(200);
    m_years->setMaxVisibleItems(6);
    m_years->setCompleter(nullptr);
    fillYears();
    frame.addComboBand(QStringLiteral("Year:"), m_years);
    frame.addSidePaneControl(m_filter);

    connect(m_years, &QComboBox::activated, this,
            [this](int index) { chooseYear(m_years->itemText(index).toInt()); });
    // Acts on each keystroke: typing 2024 asks for 2, 20, 202 and 2024 in turn.
    connect(m_years->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { chooseYear(TextToInt(text, LeadingSpace::Any)); });
    // An empty result leaves the box alone, so a half-typed year is not replaced by a rebuild.
    connect(&frame.list(), &viewer::RecordList::refilled, this, [this](int rows) {
        if (rows > 0)
            fillYears();
    });
    connect(m_filter, &QPushButton::clicked, this, &AnniversariesWindow::toggleFilter);
    // The day is stored even with the filter off, because toggleFilter takes its year from it when
    // switching on.
    frame.onCalendar(this, [this](QCalendarWidget& calendar) {
        connect(&calendar, &QCalendarWidget::selectionChanged, this, [this, &calendar] {
            m_program.setFilterDay(calendar.selectedDate());
            if (m_program.filterOn()) {
                m_program.setYear(calendar.selectedDate().year());
                refresh();
            }
        });
    });
    frame.setRecordEditor([this](bool newRecord) {
        EditAnniversaryDlg dialog(m_doc, m_program, newRecord, m_doc.currRecord(), &m_frame);
        if (dialog.exec() == QDialog::Accepted)
            m_frame.list().refill(dialog.savedId());
    });
}

// Lists 21 years with the program's year at index 10: 2024 gives 2014 to 2034. While m_filling is
// set, chooseYear ignores signals the rebuild causes.
void AnniversariesWindow::fillYears() {
    m_filling = true;
    m_years->clear();
    const int year = m_program.year();
    for (int y = year - 10; y <= year + 10; ++y)
        m_years->addItem(QString::number(y));
    m_years->setCurrentIndex(10);
    m_filling = false;
}

// Row 10 is the year the box was last built around. It can differ from the program's year when a
// refill found no rows, and switching the filter off returns to it.
int AnniversariesWindow::shownYear() const {
    return m_years->count() > 10 ? m_years->itemText(10).toInt() : m_program.year();
}

void AnniversariesWindow::chooseYear(int year) {
    if (m_filling)
        return;
    m_program.setYear(year);
    refresh();
}

void AnniversariesWindow::toggleFilter() {
    const bool on = !m_program.filterOn();
    m_program.setFilterOn(on);
    m_program.setYear(on ? m_program.filterDay().year() : shownYear());
    m_filter->setText(on ? QStringLiteral("Filter (On)") : QStringLiteral("Filter (Off)"));
    refresh();
}

void AnniversariesWindow::refresh() {
    m_frame.list().refill(m_doc.currRecord());
}

} // namespace anniversaries
