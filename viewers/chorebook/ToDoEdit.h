#pragma once
// What the "Edit To Do" dialog shows and saves, without a window: the form
// read from a stored to-do (or preset for a new one), which controls are
// enabled, the year checks and the save through the document, and the
// recording of the voice message through the voice dialog in the user's
// TodoVox folder. The dialog in ui/ only shows the form and calls these.

#include <QDateTime>
#include <QString>
#include <functional>

namespace viewer {
class RecordDoc;
}

namespace chorebook {

class ChorebookProgram;

inline const QString kEditCaption = QStringLiteral("Edit To Do");
inline const QString kContentPrompt = QStringLiteral("Enter the content of the to do item here.");
inline const QString kWarningCaption = QStringLiteral("Warning");
inline const QString kYearBoundsText =
    QStringLiteral("Year must be larger than 1904 and smaller than 2100.");
inline const QString kCannotGenerateVoice = QStringLiteral("ERROR: Cannot generate voice file.");
inline const QString kNoVoiceRecorded =
    QStringLiteral("ERROR: No voice message has been recorded. Record one with \"Record Voice "
                   "Message\", or choose the tone alarm.");
inline constexpr int kMaxContent = 1000;
inline const QString kContentTooLong = QStringLiteral("Enter no more than 1000 characters.");

struct ToDoForm {
    QString content;
    bool completed = false;
    int priority = 1; // 1 to 5
    bool withDueDate = true;
    QDateTime dueDate;
    bool alarmOn = false;
    QDateTime alarmDate;
    bool voiceAlarm = false; // "Voice alarm." rather than "Tone alarm."

    // The AlarmStatus the form stores: 2 a voice alarm, 1 a tone, 0 none.
    int alarmStatus() const;
};

// Which controls the form enables.
struct ToDoControls {
    bool alarmKind = false;   // "Voice alarm.", "Tone alarm." and the alarm picker
    bool recordVoice = false; // "Record Voice Message"
};
ToDoControls EnabledControls(const ToDoForm& form);

// A new to-do: the prompt text, priority 1, due `now`, no alarm (a tone once
// one is switched on), both pickers on `now`.
ToDoForm NewToDoForm(const QDateTime& now);

// The stored to-do of `id` as the form shows it. Also sets the program's
// voice flag: the to-do keeps its voice row when saved (a voice alarm, 2 or
// 3, whose row is there). A default form when there is no such to-do.
ToDoForm ReadToDoForm(viewer::RecordDoc& doc, ChorebookProgram& program, qint32 id,
                      const QDateTime& now);

// OK: what became of the form.
struct SaveOutcome {
    enum class Result {
        Saved,   // stored; `id` is the to-do
        Refused, // told to the user; the dialog stays open as it is
    } result = Result::Refused;
    qint32 id = 0;
};

// Checks the years (1905 to 2099), the text's length (a longer one from the
// handheld is shown whole, and kept until it is shortened) and, for a voice
// alarm, that its sample has been recorded, and stores the to-do: a new one,
// or the stored one of `id` with the program's voice flag. Warnings and
// failures go through the document's prompter.
SaveOutcome SaveToDoForm(viewer::RecordDoc& doc, const ChorebookProgram& program,
                         const ToDoForm& form, bool newRecord, qint32 id);

// The sample file the voice alarm of the to-do names once it is saved (a new
// to-do, `newRecord`, or the stored one of `id`): the one of the voice row it
// keeps, or the one of the voice id its save will take.
QString VoiceSampleName(viewer::RecordDoc& doc, const ChorebookProgram& program, bool newRecord,
                        qint32 id);
// Whether that sample is there with a recording in it.
bool VoiceSampleRecorded(viewer::RecordDoc& doc, const ChorebookProgram& program, bool newRecord,
                         qint32 id);

// The voice dialog as the program calls it: mode (1 a new recording, 2 the
// existing one), the program folder, the sample file's name in the current
// directory (copied back on a save), the title and whether to ask for it.
// Result 1 saved, 0 failed, 2 cancelled.
using VoiceRecorder = std::function<int(int mode, const QString& programFolder, QString* sampleFile,
                                        QString* title, int askTitle)>;

// "Record Voice Message": the voice dialog on the sample of the to-do (a new
// to-do, `newRecord`, or the stored one of `id`), with the user's TodoVox
// folder made when missing and current while the dialog runs. `recorded`
// says whether the dialog already ran for this new to-do, and becomes true.
// "ERROR: Cannot generate voice file." is told when the dialog fails or the
// folder cannot be made; returns the dialog's result (0 then). A TodoVox
// that leads out of the user's folder through a link, or round in a loop of
// links, is said as such, and the dialog does not run (0, `recorded` as it
// was).
int RecordVoice(viewer::RecordDoc& doc, const ChorebookProgram& program, bool newRecord, qint32 id,
                bool& recorded, const VoiceRecorder& recorder);

} // namespace chorebook
