/*
 * Shows an AnniversaryForm in widgets and keeps the checked way of giving the date in step with
 * the control the user touches. The constructor builds the controls, loads them through setForm,
 * and only then connects the signals that check a radio button or trim the text. On OK, accept
 * reads everything back with form(), passes it to SaveAnniversaryForm and lets the outcome decide
 * whether the dialog closes. The alarm flags have no control of their own: they wait in two
 * members between setForm, editAlarm and form().
 */
#include "viewers/anniversaries/ui/EditAnniversaryDlg.h"

#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/anniversaries/ui/AlarmSettingDlg.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/EditToolbar.h"
#include "viewers/common/ui/CalendarWeeks.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

namespace anniversaries {

namespace {

// The position in this list is the number the form carries, so Sunday is 0 and Saturday 6;
// reordering the names would change what is saved.
const QStringList kWeekdays = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                               QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                               QStringLiteral("Sat")};

// The box is made without a parent; the layout it is added to hands it to the dialog, which then
// deletes it.
DropDownCombo* dropDown(const QStringList& items) {
    auto* box = new DropDownCombo;
    box->addItems(items);
    return box;
}

// NoInsert keeps Enter from adding a typed year to the list, which holds only what fillYears puts
// there.
DropDownCombo* yearBox() {
    auto* box = new DropDownCombo;
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr); // a typed year stays as typed
    return box;
}

// The 21 years around `year`, the year itself chosen; a text that is no
// year is kept as it is.
void fillYears(QComboBox* box, const QString& yearText) {
    box->clear();
    bool number = false;
    const int year = yearText.toInt(&number);
    if (number) {
        for (int y = year - 10; y <= year + 10; ++y)
            box->addItem(QString::number(y));
        // The loop starts ten years early, so the year itself is at index 10: 2024 gives 2014 to
        // 2034 with 2024 in the middle.
        box->setCurrentIndex(10);
    }
    // Set last, because clearing the box and choosing an entry both change the edit text. For a
    // text that is no number the list stays empty and only this text shows.
    box->setEditText(yearText);
}

} // namespace

// The signal goes out before the list opens, so the matching radio button is already checked while
// the user chooses, and it stays checked even if nothing is picked.
void DropDownCombo::showPopup() {
    emit droppingDown();
    QComboBox::showPopup();
}

EditAnniversaryDlg::EditAnniversaryDlg(viewer::RecordDoc& doc, CAnniversariesProgram& program,
                                       bool newRecord, qint32 id, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_program(program), m_new(newRecord), m_id(id),
      m_content(new QPlainTextEdit), m_yearly(new QCheckBox(QStringLiteral("Yearly Repeat"))),
      m_byDate(new QRadioButton(QStringLiteral("By exact date."))),
      m_byYearWeek(new QRadioButton(QStringLiteral("By week of year."))),
      m_byMonthWeek(new QRadioButton(QStringLiteral("By week of month."))), m_date(new QDateEdit),
      m_yearWeekday(dropDown(kWeekdays)), m_yearWeek(dropDown({})), m_yearWeekYear(yearBox()),
      m_sequence(dropDown({QStringLiteral("Last"), QStringLiteral("1st"), QStringLiteral("2nd"),
                           QStringLiteral("3rd"), QStringLiteral("4th"), QStringLiteral("5th")})),
      m_monthWeekday(dropDown(kWeekdays)),
      m_month(dropDown({QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                        QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                        QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                        QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")})),
      m_monthWeekYear(yearBox()) {
    setWindowTitle(kEditCaption);
    // The entry at index 0 is week 1, so form() adds 1 to the index and setForm takes 1 off.
    for (int week = 1; week <= 53; ++week)
        m_yearWeek->addItem(QString::number(week));
    m_date->setDisplayFormat(QStringLiteral("dd MMMM yyyy dddd"));
    // Must be on before calendarWidget() is asked for further down, since that returns null for a
    // date edit without the popup.
    m_date->setCalendarPopup(true);
    m_date->setDateRange(QDate(100, 1, 1), QDate(9998, 12, 31));
    // One way is checked at a time, or none (a record that was not found).
    auto* kinds = new QButtonGroup(this);
    // An exclusive group would not let the last checked button be cleared, which DateKind::None
    // needs. Being in a group also switches off the automatic exclusion between sibling radio
    // buttons, so check() alone keeps at most one checked.
    kinds->setExclusive(false);
    const std::pair<QRadioButton*, DateKind> radios[] = {{m_byDate, DateKind::ExactDate},
                                                         {m_byYearWeek, DateKind::WeekOfYear},
                                                         {m_byMonthWeek, DateKind::WeekOfMonth}};
    for (const auto& [radio, kind] : radios) {
        kinds->addButton(radio);
        // In a group that is not exclusive, a click on the checked button unchecks it; check()
        // runs after that and sets it again. Only clicks emit clicked, so the setChecked calls in
        // check() do not come back here.
        connect(radio, &QRadioButton::clicked, this, [this, kind] { check(kind); });
    }

    auto* layout = new QVBoxLayout(this);
    buildToolbar(layout);
    layout->addWidget(new QLabel(QStringLiteral("Enter the content of the anniversary.")));
    layout->addWidget(m_content, 1);
    layout->addWidget(m_yearly);
    auto* grid = new QGridLayout;
    grid->addWidget(m_byDate, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Enter the date of the record.")), 0, 1);
    grid->addWidget(m_date, 0, 2, 1, 6);
    grid->addWidget(m_byYearWeek, 1, 0);
    grid->addWidget(m_yearWeekday, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("of week")), 1, 2);
    grid->addWidget(m_yearWeek, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("of")), 1, 4);
    grid->addWidget(m_yearWeekYear, 1, 5);
    grid->addWidget(m_byMonthWeek, 2, 0);
    // The month controls form a row of their own inside one wide grid cell, so their widths do not
    // depend on the columns of the week row above.
    auto* monthRow = new QHBoxLayout;
    monthRow->addWidget(new QLabel(QStringLiteral("The")));
    monthRow->addWidget(m_sequence);
    monthRow->addWidget(m_monthWeekday);
    monthRow->addWidget(new QLabel(QStringLiteral("of")));
    monthRow->addWidget(m_month);
    monthRow->addWidget(new QLabel(QStringLiteral("of")));
    monthRow->addWidget(m_monthWeekYear);
    grid->addLayout(monthRow, 2, 1, 1, 7);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // ActionRole neither accepts nor rejects, so the dialog stays open while the alarm is set.
    QPushButton* alarm = buttons->addButton(QStringLiteral("Alarm"), QDialogButtonBox::ActionRole);
    connect(alarm, &QPushButton::clicked, this, &EditAnniversaryDlg::editAlarm);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditAnniversaryDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const int startOfWeek = m_doc.readStartOfWeek();
    // Loaded before the textChanged handler below is connected, so a stored text longer than
    // kMaxContent shows whole until its first edit.
    setForm(m_new ? NewAnniversaryForm(QDate::currentDate(), startOfWeek)
                  : ReadAnniversaryForm(m_doc, m_id));
    m_content->selectAll();
    m_content->setFocus();

    // What the user touches checks the way of giving the date it belongs to.
    for (DropDownCombo* box : {m_yearWeekday, m_yearWeek, m_yearWeekYear})
        connect(box, &DropDownCombo::droppingDown, this, [this] { check(DateKind::WeekOfYear); });
    for (DropDownCombo* box : {m_sequence, m_monthWeekday, m_month, m_monthWeekYear})
        connect(box, &DropDownCombo::droppingDown, this, [this] { check(DateKind::WeekOfMonth); });
    // textEdited comes only from typing, not from setEditText, so filling the year boxes in
    // setForm leaves the checked kind alone.
    connect(m_yearWeekYear->lineEdit(), &QLineEdit::textEdited, this,
            [this] { check(DateKind::WeekOfYear); });
    connect(m_monthWeekYear->lineEdit(), &QLineEdit::textEdited, this,
            [this] { check(DateKind::WeekOfMonth); });
    // Unlike textEdited, dateChanged also fires when code sets the date, which is why setForm
    // blocks the picker's signals.
    connect(m_date, &QDateEdit::dateChanged, this, [this] { check(DateKind::ExactDate); });
    viewer::startWeeksWhenOpened(m_date->calendarWidget(), startOfWeek,
                                 [this] { check(DateKind::ExactDate); });
    // The text takes at most kMaxContent characters, as typed or pasted.
    connect(m_content, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_content->toPlainText();
        if (text.size() <= kMaxContent)
            return;
        // Cuts from the end of the text, not at the caret: three characters typed into the middle
        // of a full text push its last three out. The removal fires textChanged again, and that
        // second call returns at the size test.
        QTextCursor cursor = m_content->textCursor();
        cursor.setPosition(kMaxContent);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    });
}

void EditAnniversaryDlg::buildToolbar(QVBoxLayout* layout) {
    layout->addWidget(viewer::makeEditToolbar(m_content));
}

// Sets all three buttons each time, so DateKind::None leaves none of them checked.
void EditAnniversaryDlg::check(DateKind kind) {
    m_byDate->setChecked(kind == DateKind::ExactDate);
    m_byYearWeek->setChecked(kind == DateKind::WeekOfYear);
    m_byMonthWeek->setChecked(kind == DateKind::WeekOfMonth);
}

AnniversaryForm EditAnniversaryDlg::form() const {
    AnniversaryForm form;
    form.kind = m_byDate->isChecked()        ? DateKind::ExactDate
                : m_byYearWeek->isChecked()  ? DateKind::WeekOfYear
                : m_byMonthWeek->isChecked() ? DateKind::WeekOfMonth
                                             : DateKind::None;
    form.content = m_content->toPlainText();
    form.yearlyRepeat = m_yearly->isChecked();
    form.date = m_date->date();
    form.yearWeekday = m_yearWeekday->currentIndex();
    // A box with nothing chosen has index -1 and reads as week 0; setForm turns week 0 back into
    // -1, so an unset week survives the round trip. The month works the same way.
    form.yearWeek = m_yearWeek->currentIndex() + 1;
    form.yearWeekYear = m_yearWeekYear->currentText();
    // Index 0 is "Last" and 1 to 5 are "1st" to "5th", so the index needs no shift here.
    form.sequence = m_sequence->currentIndex();
    form.monthWeekday = m_monthWeekday->currentIndex();
    form.month = m_month->currentIndex() + 1;
    form.monthWeekYear = m_monthWeekYear->currentText();
    form.alarm = m_alarm;
    form.dayBefore = m_dayBefore;
    return form;
}

void EditAnniversaryDlg::setForm(const AnniversaryForm& form) {
    check(form.kind);
    m_content->setPlainText(form.content);
    m_yearly->setChecked(form.yearlyRepeat);
    // An invalid date leaves the picker at the date it already shows.
    if (form.date.isValid()) {
        // Without the blocker, a changed date would check "By exact date." over the kind set at
        // the top. It ends with this block, so later changes by the user are heard.
        const QSignalBlocker quiet(m_date);
        m_date->setDate(form.date);
    }
    m_yearWeekday->setCurrentIndex(form.yearWeekday);
    m_yearWeek->setCurrentIndex(form.yearWeek - 1);
    fillYears(m_yearWeekYear, form.yearWeekYear);
    m_sequence->setCurrentIndex(form.sequence);
    m_monthWeekday->setCurrentIndex(form.monthWeekday);
    m_month->setCurrentIndex(form.month - 1);
    fillYears(m_monthWeekYear, form.monthWeekYear);
    m_alarm = form.alarm;
    m_dayBefore = form.dayBefore;
}

// A temporary form serves only to translate between the two flags and the dialog's single choice.
// Cancel leaves the members as they were, and a new choice reaches the record only when OK saves
// the form.
void EditAnniversaryDlg::editAlarm() {
    AnniversaryForm flags;
    flags.alarm = m_alarm;
    flags.dayBefore = m_dayBefore;
    AlarmSettingDlg dialog(flags.alarmChoice(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    flags.setAlarmChoice(dialog.choice());
    m_alarm = flags.alarm;
    m_dayBefore = flags.dayBefore;
}

void EditAnniversaryDlg::accept() {
    const SaveOutcome outcome = SaveAnniversaryForm(m_doc, m_program, form(), m_new, m_id);
    switch (outcome.result) {
    case SaveOutcome::Result::Saved:
        // Set before the dialog closes, so savedId() is ready when exec() returns; on the other
        // outcomes it keeps its earlier value.
        m_savedId = outcome.id;
        QDialog::accept();
        break;
    case SaveOutcome::Result::Nothing:
        reject();
        break;
    case SaveOutcome::Result::Refused:
        // The dialog stays open with everything the user entered.
        break;
    }
}

} // namespace anniversaries
