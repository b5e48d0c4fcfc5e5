#include "viewers/talknote/VoiceMemoRecorder.h"

#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "viewers/common/EditSave.h"
#include "viewers/common/Failures.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/talknote/TalknoteProgram.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace talknote {

namespace files = platform::files;
namespace ui = platform::ui;

namespace {

// The current directory for the dialog's relative names, and the program
// folder again however the call ends.
class CurrentFolder {
public:
    CurrentFolder(const QString& folder, QString back) : m_back(std::move(back)) {
        m_entered = QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(m_back); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool entered() const { return m_entered; }

private:
    QString m_back;
    bool m_entered = false;
};

// A name in the folder that no file has, which no record id can give
// (record files are eight hexadecimal digits).
std::optional<QString> freshRecordingName(const QString& folder) {
    for (int n = 1; n < 10000; ++n) {
        const QString name = kNewRecordingPrefix + QString::number(n) + kSampleExtension;
        const std::optional<QString> path = files::locate(folder, name);
        if (path && files::kindOf(*path) == files::Kind::Missing)
            return name;
    }
    return std::nullopt;
}

// The whole content of a sample file; nullopt when there is none.
std::optional<QByteArray> sampleContent(const std::optional<QString>& path) {
    if (!path || !files::isFile(*path))
        return std::nullopt;
    return files::readFile(*path);
}

// Why what the dialog saved is no recording to keep; empty when it is one.
// (What a sample holds is the voice dialog's to check, which decodes it.)
QString recordingDefect(const std::optional<QByteArray>& recorded) {
    if (!recorded)
        return QStringLiteral("no recording was saved");
    if (recorded->isEmpty())
        return QStringLiteral("the recording is empty");
    return {};
}

} // namespace

VoiceMemoRecorder::VoiceMemoRecorder(viewer::RecordDoc& doc, SoundpaneCall soundpane,
                                     RecordingCheck recordingUnavailable)
    : m_doc(doc), m_soundpane(std::move(soundpane)),
      m_recordingUnavailable(std::move(recordingUnavailable)) {
}

void VoiceMemoRecorder::cannotGenerate() const {
    ui::messageBox(m_doc.prompter(), viewer::texts::kError, kCannotGenerateVoice, ui::ButtonSet::Ok,
                   ui::Icon::Warning);
}

int VoiceMemoRecorder::runDialog(int mode, QString* sampleFile, QString* title,
                                 const QString& shownFile) {
    const QString folder = m_doc.attachments().folder();
    CurrentFolder inVox(folder, m_doc.programFolder());
    if (folder.isEmpty() || !inVox.entered())
        return 0;
    return m_soundpane(mode, m_doc.programFolder(), sampleFile, title, 1, shownFile);
}

qint32 VoiceMemoRecorder::recordNew() {
    if (m_doc.fileFolderRefused())
        return 0;
    if (const QString why = m_recordingUnavailable ? m_recordingUnavailable() : QString();
        !why.isEmpty()) {
        ui::messageBox(m_doc.prompter(), viewer::texts::kError, why, ui::ButtonSet::Ok,
                       ui::Icon::Warning);
        return 0;
    }
    const viewer::Attachments& vox = m_doc.attachments();
    const std::optional<QString> name =
        vox.folder().isEmpty() ? std::nullopt : freshRecordingName(vox.folder());
    const std::optional<QString> recording = name ? vox.pathOf(*name) : std::nullopt;
    if (!recording) {
        cannotGenerate();
        return 0;
    }
    QString sampleFile = *name;
    QString title;
    const int result = runDialog(1, &sampleFile, &title);
    const std::optional<QByteArray> recorded = sampleContent(recording);
    if (result != 1) {
        files::removeFile(*recording);
        if (result != 2)
            cannotGenerate();
        return 0;
    }
    // Saved without a recording in the file is no voice memo either.
    if (const QString defect = recordingDefect(recorded); !defect.isEmpty()) {
        files::removeFile(*recording);
        viewer::reportFailure(m_doc.prompter(),
                              viewer::failureText(kCannotGenerateVoice, *recording, defect));
        return 0;
    }
    // The recording takes the memo's name before the row names it. Not
    // stored: it is kept for the user, who is told where.
    return m_doc.addRecord({{QStringLiteral("Notes"), title}},
                           viewer::RecordFile{*recording, false, {}, true});
}

bool VoiceMemoRecorder::edit(qint32 id) {
    if (m_doc.fileFolderRefused())
        return false;
    QString sampleFile;
    QString title;
    try {
        const platform::db::Recordset row = m_doc.recordDb().openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("SELECT Filename, Notes FROM Voice WHERE RecordID = ?"), {id});
        if (row.isEof())
            return false;
        sampleFile = row.value(0).toString();
        title = row.value(1).toString();
    } catch (const platform::db::DbError& error) {
        viewer::reportFailure(m_doc.prompter(), viewer::texts::kCannotEdit, error);
        return false;
    }
    // The dialog writes the name it is given: only a plain name in the Vox
    // folder, never one that reaches another folder.
    const viewer::Attachments& vox = m_doc.attachments();
    const std::optional<QString> sample = vox.pathOf(sampleFile);
    const std::optional<QString> working =
        sample ? vox.pathOf(QStringLiteral("~") + sampleFile) : std::nullopt;
    if (!working) {
        cannotGenerate();
        return false;
    }
    m_doc.editOpened(id);
    // The dialog records into a working copy (of the recording a failed
    // save kept, where there is one): the memo's own recording changes only
    // once the row that says so is stored, as one unit with it.
    const std::optional<viewer::WorkingCopy> copy = m_doc.workingCopyOf(sampleFile);
    if (!copy) {
        // No recording to start from: a working file an earlier run left
        // must not pass for one.
        if (QFileInfo(*working).exists() || QFileInfo(*working).isSymLink())
            files::moveToTrash(*working);
    }
    const QString fromKept = copy ? copy->fromKept : QString();
    QString dialogFile = QFileInfo(*working).fileName();
    const QString storedTitle = title;
    // The dialog works on the copy; what it says of the recording names the
    // file the user knows: the one the copy was made from.
    const int result = runDialog(2, &dialogFile, &title, fromKept.isEmpty() ? *sample : fromKept);
    const std::optional<QByteArray> recorded = sampleContent(working);
    const bool newRecording =
        recorded && (!fromKept.isEmpty() || recorded != sampleContent(sample));
    auto dropWorking = [&] {
        if (QFileInfo(*working).exists() || QFileInfo(*working).isSymLink())
            files::removeFile(*working);
    };
    if (result != 1) {
        // Closed or failed: the memo keeps its recording, whatever the
        // dialog recorded.
        dropWorking();
        if (result != 2)
            cannotGenerate();
        return false;
    }
    // Saved as it was: the memo keeps its dates, which the next
    // synchronisation would otherwise carry as a change.
    if (!newRecording && title == storedTitle) {
        dropWorking();
        return false;
    }
    if (newRecording) {
        if (const QString defect = recordingDefect(recorded); !defect.isEmpty()) {
            dropWorking();
            viewer::reportFailure(m_doc.prompter(),
                                  viewer::failureText(kCannotGenerateVoice, *sample, defect));
            return false;
        }
    }
    const std::optional<viewer::RecordFile> file =
        newRecording ? std::optional(viewer::RecordFile{*working, false, fromKept, true})
                     : std::nullopt;
    // Another program's change since the dialog opened is not written over
    // blind; kept as a new memo, the title takes the new recording, or a
    // copy of the memo's, along.
    const std::optional<viewer::RecordFile> asNewFile =
        file ? file
             : (files::isFile(*sample) ? std::optional(viewer::RecordFile{*sample, true})
                                       : std::nullopt);
    const viewer::EditSaved saved =
        viewer::saveEdit(m_doc, id, {{QStringLiteral("Notes"), title}}, file,
                         viewer::NewRecord{{{QStringLiteral("Notes"), title}}, asNewFile});
    const bool changed = saved.result == viewer::EditSaved::Result::Written ||
                         saved.result == viewer::EditSaved::Result::AsNew;
    // A new recording was moved into place, or kept when the save failed
    // (and the user told where); a copy that was no new recording, or one
    // the user went back on, goes with the edit.
    if (!file || saved.result == viewer::EditSaved::Result::Back)
        dropWorking();
    return changed;
}

} // namespace talknote
