#pragma once
// New and Edit of Talknote: the voice dialog records or re-records a memo
// and asks for its title; this class names the sample file, runs the dialog
// in the user's Vox folder and stores the row. A recording is made into a
// file of its own (a new one's, or a working copy of the memo's) and
// becomes the record's file only as one unit with the row that is stored,
// so no recording that is already there is replaced or removed before. Window-free: the dialog is a
// function given in, messages go through the document's prompter.

#include <QString>
#include <functional>

namespace viewer {
class RecordDoc;
}

namespace talknote {

// The voice dialog's call: (mode 1 new / 2 existing, program folder, sample
// file name relative to the current directory, title, ask for the title,
// the file its messages name: the memo's own where the sample file is a
// working copy of it, else empty) -> 1 saved (name and title copied back),
// 2 closed without saving, any other value failed.
using SoundpaneCall = std::function<int(int mode, QString programFolder, QString* sampleFile,
                                        QString* title, int askTitle, QString shownFile)>;

// Why no new recording can be made on this computer; empty when one can.
using RecordingCheck = std::function<QString()>;

inline const QString kCannotGenerateVoice = QStringLiteral("ERROR: Cannot generate voice file.");

class VoiceMemoRecorder {
public:
    // Without a check, recordings are taken to be possible.
    VoiceMemoRecorder(viewer::RecordDoc& doc, SoundpaneCall soundpane,
                      RecordingCheck recordingUnavailable = {});

    // Records a new memo: the new record's id, or 0 when none was stored.
    // Where nothing can be recorded the user is told so at once, before the
    // voice dialog or its title prompt.
    qint32 recordNew();
    // Re-records or retitles the stored memo of `id`: true when its row
    // changed.
    bool edit(qint32 id);

private:
    // The dialog on `sampleFile`, with the Vox folder as the current
    // directory and the program folder again afterwards; its messages name
    // `shownFile` (empty: the sample file).
    int runDialog(int mode, QString* sampleFile, QString* title,
                  const QString& shownFile = QString());
    void cannotGenerate() const;

    viewer::RecordDoc& m_doc;
    SoundpaneCall m_soundpane;
    RecordingCheck m_recordingUnavailable;
};

} // namespace talknote
