#include "viewers/chorebook/ui/EditToDoDlg.h"

#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ui/EditToolbar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace chorebook {

namespace {

// Returns a picker without a parent; the layout it is added to later gives it one. Both pickers of
// the dialog come from here, so they share range and format.
QDateEdit* datePicker(int dateFormat) {
    auto* picker = new QDateEdit;
    picker->setCalendarPopup(true);
    picker->setAlignment(Qt::AlignRight);
    // The years the save refuses can still be shown and chosen.
    picker->setDateRange(QDate(100, 1, 2), QDate(9998, 12, 31));
    switch (dateFormat) {
    case 0:
        picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        break;
    case 1:
        picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        break;
    case 2:
        picker->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
        break;
    default:
        break; // the system's short date
    }
    return picker;
}

// Two radio buttons of one choice inside a titled group, with the control
// that goes with them below, so that the three groups stand side by side
// also on a screen 800 pixels wide.
QGroupBox* choiceGroup(const QString& title, QRadioButton* first, QRadioButton* second,
                       QWidget* extra, QObject* owner) {
    auto* group = new QGroupBox(title);
    auto* layout = new QGridLayout(group);
    layout->addWidget(first, 0, 0);
    layout->addWidget(second, 1, 0);
    if (extra)
        layout->addWidget(extra, 2, 0);
    // A button group is exclusive by default: checking one radio button unchecks the other, which
    // lets setForm check just one of each pair. It belongs to the owner passed in, here the
    // dialog.
    auto* buttons = new QButtonGroup(owner);
    buttons->addButton(first);
    buttons->addButton(second);
    return group;
}

} // namespace

EditToDoDlg::EditToDoDlg(viewer::RecordDoc& doc, ChorebookProgram& program, bool newRecord,
                         qint32 id, VoiceRecorder recorder, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_program(program), m_new(newRecord), m_id(id),
      m_recorder(std::move(recorder)), m_content(new QPlainTextEdit),
      m_completed(new QCheckBox(QStringLiteral("Completed:"))), m_priority(new QComboBox),
      m_withDue(new QRadioButton(QStringLiteral("With due date."))),
      m_withoutDue(new QRadioButton(QStringLiteral("Without due date."))),
      m_due(datePicker(doc.dateFormat())),
      m_alarmOn(new QRadioButton(QStringLiteral("Activate alarm."))),
      m_alarmOff(new QRadioButton(QStringLiteral("Deactivate alarm."))),
      m_alarm(datePicker(doc.dateFormat())),
      m_voice(new QRadioButton(QStringLiteral("Voice alarm."))),
      m_tone(new QRadioButton(QStringLiteral("Tone alarm."))),
      m_record(new QPushButton(QStringLiteral("Record Voice Message"))) {
    setWindowTitle(kEditCaption);
    // Filled in rising order from 1, because form and setForm convert between priority and list
    // index by one: priority 3 sits at index 2.
    for (int priority = 1; priority <= 5; ++priority)
        m_priority->addItem(QString::number(priority));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(viewer::makeEditToolbar(m_content));
    layout->addWidget(new QLabel(QStringLiteral("Enter the content of the to do item:")));
    // The stretch factor gives the text the extra height when the dialog grows.
    layout->addWidget(m_content, 1);
    auto* line = new QHBoxLayout;
    line->addWidget(m_completed);
    line->addSpacing(20);
    line->addWidget(new QLabel(QStringLiteral("Priority:")));
    line->addWidget(m_priority);
    line->addStretch(1);
    layout->addLayout(line);
    auto* groups = new QHBoxLayout;
    groups->addWidget(
        choiceGroup(QStringLiteral("Due Date Settings:"), m_withDue, m_withoutDue, m_due, this));
    groups->addWidget(
        choiceGroup(QStringLiteral("Alarm Settings:"), m_alarmOn, m_alarmOff, m_alarm, this));
    groups->addWidget(
        choiceGroup(QStringLiteral("Alarm Type Settings"), m_voice, m_tone, m_record, this));
    layout->addLayout(groups);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Save && Close"), QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Goes to this class's accept, which saves first and may leave the dialog open; Cancel goes
    // straight to QDialog and stores nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &EditToDoDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The clicked signal comes from the user and not from setChecked, so filling the form does not
    // trigger it and setForm calls updateControls itself.
    for (QRadioButton* radio : {m_withDue, m_withoutDue, m_alarmOn, m_alarmOff, m_voice, m_tone})
        connect(radio, &QRadioButton::clicked, this, &EditToDoDlg::updateControls);
    connect(m_record, &QPushButton::clicked, this, &EditToDoDlg::recordVoice);
    // Return in the dialog saves, wherever the focus was.
    m_record->setAutoDefault(false);

    const QDateTime now = QDateTime::currentDateTime();
    // One reading of the clock serves the whole form. For a stored to-do this call also sets the
    // program's voice flag, which recording and saving use later.
    setForm(m_new ? NewToDoForm(now) : ReadToDoForm(m_doc, m_program, m_id, now));
    // Only a new to-do starts as not yet recorded; RecordVoice sets the flag once its dialog has
    // run, so a second recording in the same edit is told apart from the first.
    m_recorded = !m_new;
    // With everything selected, the first key typed replaces the prompt text of a new to-do.
    m_content->selectAll();
    m_content->setFocus();
    resize(640, 460);
}

ToDoForm EditToDoDlg::form() const {
    ToDoForm form;
    form.content = m_content->toPlainText();
    form.completed = m_completed->isChecked();
    // The list index counts from 0 and the priority from 1, so index 4 gives priority 5.
    form.priority = m_priority->currentIndex() + 1;
    form.withDueDate = m_withDue->isChecked();
    // The pickers show days; the time they carry is the one they were given.
    form.dueDate = m_due->dateTime();
    form.alarmOn = m_alarmOn->isChecked();
    form.alarmDate = m_alarm->dateTime();
    form.voiceAlarm = m_voice->isChecked();
    return form;
}

void EditToDoDlg::setForm(const ToDoForm& form) {
    m_content->setPlainText(form.content);
    m_completed->setChecked(form.completed);
    m_priority->setCurrentIndex(form.priority - 1);
    (form.withDueDate ? m_withDue : m_withoutDue)->setChecked(true);
    m_due->setDateTime(form.dueDate);
    (form.alarmOn ? m_alarmOn : m_alarmOff)->setChecked(true);
    m_alarm->setDateTime(form.alarmDate);
    (form.voiceAlarm ? m_voice : m_tone)->setChecked(true);
    // Needs all the radio buttons set first, since it judges by what the widgets hold now.
    updateControls();
}

void EditToDoDlg::updateControls() {
    // The rules stay in EnabledControls; this only applies its answer to a form read afresh from
    // the widgets.
    const ToDoControls controls = EnabledControls(form());
    m_voice->setEnabled(controls.alarmKind);
    m_tone->setEnabled(controls.alarmKind);
    m_alarm->setEnabled(controls.alarmKind);
    m_record->setEnabled(controls.recordVoice);
}

void EditToDoDlg::recordVoice() {
    // Runs before the to-do is saved and changes m_recorded through the reference. The result is
    // not needed here, as RecordVoice tells the user of failures itself.
    RecordVoice(m_doc, m_program, m_new, m_id, m_recorded, m_recorder);
}

void EditToDoDlg::accept() {
    const SaveOutcome outcome = SaveToDoForm(m_doc, m_program, form(), m_new, m_id);
    // A refusal has already been told to the user, so the dialog stays open with the entries as
    // they are.
    if (outcome.result != SaveOutcome::Result::Saved)
        return;
    // For a new to-do the id is known only now; the caller reads it through savedId to refill the
    // list.
    m_savedId = outcome.id;
    QDialog::accept();
}

} // namespace chorebook
