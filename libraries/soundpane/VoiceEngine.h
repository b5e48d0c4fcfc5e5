#pragma once
// The rules of the "Voice Engine" dialog without a window: the working files
// in the caller's folder ("KavriX.wav", "voxset.tmp" and the sample file), the
// transport buttons, the times and the slider. The dialog calls one handler
// per user action and per status tick, then shows what this class holds.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform::ui {
class Prompter;
}

namespace soundpane {

class MediaDevice;
class SampleCodec;

inline const QString kWorkingWave = QStringLiteral("KavriX.wav");
inline const QString kTemplateWave = QStringLiteral("KavriX.dat");
// The encoder writes here first; the sample file is replaced only by a
// complete, readable sample.
inline const QString kWorkingSample = QStringLiteral("KavriX.alp");
inline constexpr int kTitleLength = 14;
inline const QString kNoSoundInputText =
    QStringLiteral("No sound input was found: voice notes cannot be recorded on this computer.");

// What the caller passes to the dialog.
struct SoundpaneRequest {
    int mode = 1;          // 1 a new recording, otherwise an existing sample file
    QString programFolder; // holds the recording template
    QString sampleFile;    // relative to the working folder
    QString title;
    bool askTitle = false; // ask for the title on "Save && Close"
    // The file the user knows the recording as, which messages name: where
    // the sample file is the caller's working copy of a record's file, that
    // file (absolute). Empty: the sample file itself.
    QString shownFile{};
};

// What the working wave holds.
enum class Content { Template, Recorded, Decoded };

enum class Outcome {
    Open,       // the dialog runs
    Saved,      // closed with "Save && Close"
    SaveFailed, // closed with "Save && Close", but the recording could not be encoded
    Cancelled,  // Esc, the close box, or a start that failed
};

struct TransportButtons {
    bool play = false;
    bool pause = false;
    bool stop = false;
    bool skipBack = false;
    bool skipForward = false;
    bool record = false;
    bool exportWave = false;
    bool save = false;
};

// hh:mm:ss of a number of milliseconds taken as unsigned 32-bit.
QString formatTime(qint64 ms);

class VoiceEngine {
public:
    // `folder` is the caller's attachment folder, where every working file lives.
    VoiceEngine(SoundpaneRequest request, QString folder, MediaDevice& media, SampleCodec& codec,
                platform::ui::Prompter& prompter);
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    // Before the dialog shows; false when it must end at once (Cancelled).
    bool start();
    // An existing sample is decoded once the dialog has shown itself.
    bool needsDecode() const { return m_needsDecode; }
    void decodeExisting();

    void record();
    void stop();
    void play();
    void pause();
    void skipBack();
    void skipForward();
    void statusUpdate();
    // The user moved the slider (a drag counts once it is released): playing
    // goes on from there.
    void sliderMoved(qint64 ms);
    // Copies the working wave to `target`; false (after telling the user) when
    // that failed, which does not change the result of a later save.
    bool exportTo(const QString& target);
    // "Save && Close"; false when the dialog stays open (the title was not given).
    bool saveAndClose();
    void cancel();

    Outcome outcome() const { return m_outcome; }
    // The export's result: 1 saved, 0 saved with an error, 2 cancelled.
    int result() const;
    int mode() const { return m_request.mode; }
    const QString& sampleFile() const { return m_request.sampleFile; }
    const QString& title() const { return m_request.title; }
    Content content() const { return m_content; }
    bool encodePending() const { return m_encodePending; }
    bool recordingStarted() const { return m_recordingStarted; }

    QString elapsedText() const { return formatTime(m_elapsedMs); }
    QString remainingText() const { return formatTime(m_remainingMs); }
    qint64 sliderMaximum() const { return m_sliderMaximum; }
    qint64 sliderPosition() const { return m_sliderPosition; }
    bool sliderEnabled() const { return m_sliderEnabled; }
    const TransportButtons& buttons() const { return m_buttons; }
    // Milliseconds between status ticks; 0 none.
    int statusIntervalMs() const { return m_statusIntervalMs; }
    // Said plainly in the dialog when the computer lacks a sound device.
    QString deviceNotice() const;

private:
    // What a message names (a file or a folder) and why.
    struct FileProblem {
        QString file;
        QString reason;
    };

    QString path(const QString& name) const;
    std::optional<QString> samplePath() const;
    // The file a message about the sample names (SoundpaneRequest::shownFile).
    QString shownSample() const;
    void showError(const QString& text);
    // A copy; nullopt when it was made, else what stood in the way. Where
    // `to` is one of the dialog's working files, a failed write is said of
    // the folder it goes in (workingPlace()).
    static std::optional<FileProblem> copyProblem(const QString& from, const QString& to,
                                                  bool working);
    std::optional<FileProblem> copyTemplate();
    void templateFailed(const FileProblem& problem);
    // The device writes the recording into the working wave; nullopt when
    // it did.
    std::optional<FileProblem> saveRecording();
    void removeWorkingFiles();
    bool writeEncodeParameters(const QString& sampleName);
    void openWorkingWave();
    // Slider and times at the start of the sound, and the next Play from there.
    void showFromStart();
    void skipBy(qint64 delta);
    void updateButtons();
    // Why the recording did not become the sample file; empty when it did.
    QString encodeRecording();

    SoundpaneRequest m_request;
    QString m_folder;
    MediaDevice& m_media;
    SampleCodec& m_codec;
    platform::ui::Prompter& m_prompter;

    Content m_content = Content::Template;
    bool m_recordingStarted = false;
    bool m_encodePending = false;
    bool m_needsDecode = false;
    Outcome m_outcome = Outcome::Open;

    qint64 m_startMs = 0; // where the next Play starts
    qint64 m_elapsedMs = 0;
    qint64 m_remainingMs = 0;
    qint64 m_sliderMaximum = 0;
    qint64 m_sliderPosition = 0;
    bool m_sliderEnabled = true;
    int m_statusIntervalMs = 1000;
    TransportButtons m_buttons;
};

} // namespace soundpane
