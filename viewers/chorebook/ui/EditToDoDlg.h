#pragma once
// "Edit To Do": the text, completion, priority, due date and alarm of one
// to-do, and the voice message of a voice alarm. Shows a ToDoForm and hands
// it to SaveToDoForm on "Save & Close".

#include "viewers/chorebook/ToDoEdit.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace chorebook {

class EditToDoDlg : public QDialog {
    Q_OBJECT
public:
    // A new to-do, or the stored one of `id`; `recorder` runs the voice dialog.
    EditToDoDlg(viewer::RecordDoc& doc, ChorebookProgram& program, bool newRecord, qint32 id,
                VoiceRecorder recorder, QWidget* parent = nullptr);

    ToDoForm form() const;
    void setForm(const ToDoForm& form);
    // The to-do written by "Save & Close".
    qint32 savedId() const { return m_savedId; }

    void accept() override;
    void recordVoice();

    QPlainTextEdit* contentEdit() const { return m_content; }
    QRadioButton* withDueDate() const { return m_withDue; }
    QRadioButton* withoutDueDate() const { return m_withoutDue; }
    QDateEdit* duePicker() const { return m_due; }
    QRadioButton* alarmOn() const { return m_alarmOn; }
    QRadioButton* alarmOff() const { return m_alarmOff; }
    QDateEdit* alarmPicker() const { return m_alarm; }
    QRadioButton* voiceAlarm() const { return m_voice; }
    QRadioButton* toneAlarm() const { return m_tone; }
    QPushButton* recordButton() const { return m_record; }

private:
    void updateControls();

    viewer::RecordDoc& m_doc;
    ChorebookProgram& m_program;
    bool m_new;
    qint32 m_id;
    VoiceRecorder m_recorder;
    qint32 m_savedId = 0;
    bool m_recorded = false;
    QPlainTextEdit* m_content;
    QCheckBox* m_completed;
    QComboBox* m_priority;
    QRadioButton* m_withDue;
    QRadioButton* m_withoutDue;
    QDateEdit* m_due;
    QRadioButton* m_alarmOn;
    QRadioButton* m_alarmOff;
    QDateEdit* m_alarm;
    QRadioButton* m_voice;
    QRadioButton* m_tone;
    QPushButton* m_record;
};

} // namespace chorebook
