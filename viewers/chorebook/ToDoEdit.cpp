#include "viewers/chorebook/ToDoEdit.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/common/EditSave.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/ViewerTexts.h"

#include <QDir>
#include <QFileInfo>

namespace chorebook {

using platform::db::Recordset;
using platform::db::RecordsetType;
namespace ui = platform::ui;

namespace {

bool yearInBounds(const QDateTime& date) {
    return date.isValid() && date.date().year() >= 1905 && date.date().year() <= 2099;
}

void warn(viewer::RecordDoc& doc, const QString& caption, const QString& text) {
    ui::messageBox(doc.prompter(), caption, text, ui::ButtonSet::Ok,
                   caption == kWarningCaption ? ui::Icon::Information : ui::Icon::Warning);
}

// The current directory for as long as the voice dialog runs, then the one
// before it again.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder)
        : m_before(QDir::currentPath()), m_entered(QDir::setCurrent(folder)) {}
    ~CurrentFolder() {
        if (m_entered)
            QDir::setCurrent(m_before);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool entered() const { return m_entered; }

private:
    QString m_before;
    bool m_entered;
};

} // namespace

int ToDoForm::alarmStatus() const {
    if (!alarmOn)
        return 0;
    return voiceAlarm ? 2 : 1;
}

ToDoControls EnabledControls(const ToDoForm& form) {
    ToDoControls controls;
    controls.alarmKind = form.alarmOn;
    controls.recordVoice = form.alarmOn && form.voiceAlarm;
    return controls;
}

ToDoForm NewToDoForm(const QDateTime& now) {
    ToDoForm form;
    form.content = kContentPrompt;
    form.dueDate = now;
    form.alarmDate = now;
    return form;
}

ToDoForm ReadToDoForm(viewer::RecordDoc& doc, ChorebookProgram& program, qint32 id,
                      const QDateTime& now) {
    ToDoForm form = NewToDoForm(now);
    program.setVoiceFlag(false);
    const Recordset row = doc.recordDb().openRecordset(
        RecordsetType::Snapshot,
        QStringLiteral("SELECT Content, Completed, Priority, ToDoDate, AlarmStatus, AlarmDate "
                       "FROM ToDo WHERE RecordID = ?"),
        {id});
    if (row.isEof())
        return form;
    form.content = row.value(0).toString();
    form.completed = row.value(1).toLongLong() != 0;
    // A priority the handheld did not give (0) shows as the first item.
    form.priority = std::clamp(static_cast<int>(row.value(2).toLongLong()), 1, 5);
    form.withDueDate = !IsAbsentDate(row.value(3));
    if (form.withDueDate)
        form.dueDate = row.value(3).toDateTime();
    const qint64 alarm = row.value(4).toLongLong();
    form.alarmOn = alarm != 0;
    if (form.alarmOn && !IsAbsentDate(row.value(5)))
        form.alarmDate = row.value(5).toDateTime();
    form.voiceAlarm = IsVoiceAlarm(alarm);
    program.setVoiceFlag(ChorebookProgram::StoredVoiceFlag(doc, id));
    // OK writes only over the to-do as it is now.
    doc.editOpened(id);
    return form;
}

QString VoiceSampleName(viewer::RecordDoc& doc, const ChorebookProgram& program, bool newRecord,
                        qint32 id) {
    // The voice row the to-do keeps, or the voice id its save will take.
    return !newRecord && program.voiceFlag() ? ChorebookProgram::StoredVoiceFile(doc, id)
                                             : VoiceFileName(doc.newSecondId());
}

bool VoiceSampleRecorded(viewer::RecordDoc& doc, const ChorebookProgram& program, bool newRecord,
                         qint32 id) {
    try {
        const QString name = VoiceSampleName(doc, program, newRecord, id);
        const std::optional<QString> sample = doc.attachments().pathOf(name);
        return sample && platform::files::isFile(*sample) &&
               platform::files::fileSize(*sample).value_or(0) > 0;
    } catch (const platform::db::DbError&) {
        return false;
    }
}

SaveOutcome SaveToDoForm(viewer::RecordDoc& doc, const ChorebookProgram& program,
                         const ToDoForm& form, bool newRecord, qint32 id) {
    SaveOutcome outcome;
    if ((form.withDueDate && !yearInBounds(form.dueDate)) ||
        (form.alarmOn && !yearInBounds(form.alarmDate))) {
        warn(doc, kWarningCaption, kYearBoundsText);
        return outcome;
    }
    if (viewer::storedText(form.content).size() > kMaxContent) {
        warn(doc, kWarningCaption, kContentTooLong);
        return outcome;
    }
    // A voice alarm names its sample: without one the handheld would get a
    // voice alarm with nothing to say.
    if (form.alarmStatus() == 2 && !VoiceSampleRecorded(doc, program, newRecord, id)) {
        warn(doc, viewer::texts::kError, kNoVoiceRecorded);
        return outcome;
    }
    const QVariantMap record{
        {QStringLiteral("Completed"), form.completed ? 1 : 0},
        {QStringLiteral("AlarmStatus"), form.alarmStatus()},
        {QStringLiteral("Priority"), std::clamp(form.priority, 1, 5)},
        {QStringLiteral("Content"), form.content},
        {QStringLiteral("ToDoDate"), form.withDueDate ? QVariant(form.dueDate) : QVariant()},
        {QStringLiteral("AlarmDate"), form.alarmOn ? QVariant(form.alarmDate) : QVariant()},
    };
    if (newRecord) {
        outcome.id = doc.addRecord(record);
        if (outcome.id == 0)
            return outcome;
    } else {
        // A to-do another program changed or deleted meanwhile is not written
        // over blind; what was entered stays in the dialog unless the user
        // overwrites or keeps it as a new to-do.
        const viewer::EditSaved saved =
            viewer::saveEdit(doc, id, record, std::nullopt, viewer::NewRecord{record});
        if (saved.result != viewer::EditSaved::Result::Written &&
            saved.result != viewer::EditSaved::Result::AsNew)
            return outcome;
        outcome.id = saved.id;
    }
    outcome.result = SaveOutcome::Result::Saved;
    return outcome;
}

int RecordVoice(viewer::RecordDoc& doc, const ChorebookProgram& program, bool newRecord, qint32 id,
                bool& recorded, const VoiceRecorder& recorder) {
    if (doc.fileFolderRefused())
        return 0;
    const viewer::Attachments& files = doc.attachments();
    // The sample is named after the voice row the to-do keeps, or after the
    // voice id its save will take.
    QString name;
    try {
        name = VoiceSampleName(doc, program, newRecord, id);
    } catch (const platform::db::DbError&) {
        name.clear();
    }
    const QString folder = files.folder();
    bool ready = !folder.isEmpty();
    if (ready && !platform::files::isFolder(folder)) {
        const auto made = platform::files::makeFolder(folder);
        ready = made == platform::files::MakeFolderResult::Created ||
                made == platform::files::MakeFolderResult::FolderExists;
    }
    const std::optional<QString> sample = ready ? files.pathOf(name) : std::nullopt;
    int result = 0;
    if (sample) {
        // An existing recording opens as such; a name without a file yet (a
        // to-do that had no voice) starts a new one.
        const bool existing = (!newRecord || recorded) && platform::files::isFile(*sample);
        const CurrentFolder current(QFileInfo(*sample).absolutePath());
        if (current.entered()) {
            QString file = QFileInfo(*sample).fileName();
            QString title;
            result = recorder(existing ? 2 : 1, doc.programFolder(), &file, &title, 0);
        }
    }
    if (newRecord)
        recorded = true;
    if (result != 1 && result != 2)
        warn(doc, viewer::texts::kError, kCannotGenerateVoice);
    return result;
}

} // namespace chorebook
