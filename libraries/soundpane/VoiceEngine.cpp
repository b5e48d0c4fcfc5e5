/*
 * Holds the state and the file work behind the voice dialog: what the device does, what the
 * slider, times and buttons show, and how the call ends. start() lays out the working files; a new
 * note gets the template wave at once, while an existing sample is marked for decodeExisting() to
 * turn into the working wave. The device plays and records that wave, and the codec finds its
 * input and output through a parameter file in the same folder. stop() writes a recording into the
 * wave and marks it for encoding, and saveAndClose() encodes it and replaces the sample. The
 * outcome set on the way out becomes the caller's return value in result().
 */
#include "libraries/soundpane/VoiceEngine.h"

#include "data/InstalledData.h"
#include "libraries/soundpane/MediaDevice.h"
#include "libraries/soundpane/SampleCodec.h"
#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "platform/voxcodec/ImaAdpcm.h"
#include "platform/voxcodec/VoxCodec.h"

#include <QDebug>
#include <algorithm>
#include <cerrno>
#include <functional>

namespace soundpane {

namespace files = platform::files;
namespace ui = platform::ui;
namespace vox = platform::voxcodec;

namespace {

const QString kCannotCreateWaveText = QStringLiteral("ERROR: Cannot create temporary wave file.");
const QString kOverwriteText = QStringLiteral("Overwrite current voice recording?");
const QString kErrorCaption = QStringLiteral("Error");
const QString kOverwriteCaption = QStringLiteral("Overwrite");
const QString kCannotCopyText = QStringLiteral("ERROR: Cannot copy user files.");
const QString kCannotRecordText = QStringLiteral("ERROR: Cannot start recording.");
const QString kCannotSaveText = QStringLiteral("ERROR: Cannot save the voice recording.");
const QString kNoSoundText = QStringLiteral("The voice recording holds no sound.");
const QString kDialogCaption = QStringLiteral("Voice Engine");
const QString kTitlePromptText = QStringLiteral("Enter the title for the voice recording:");
const QString kTitlePromptId = QStringLiteral("dialog-4002");

// The two paces for status updates: quick while sound runs, slow while it rests.
constexpr int kBusyIntervalMs = 50;
constexpr int kIdleIntervalMs = 1000;
constexpr int kEncodeRate = 8000;

// Where the template comes from: the program folder's own copy when it has
// one, else the one installed with the programs.
std::optional<QString> templateFile(const QString& programFolder) {
    // A folder without a usable template, or with something other than a file under that name,
    // passes the search on to the next.
    for (const QString& folder : {programFolder, kavri::installedDataFolder()}) {
        if (folder.isEmpty())
            continue;
        const std::optional<QString> candidate = files::locate(folder, kTemplateWave);
        if (candidate && files::isFile(*candidate))
            return candidate;
    }
    return std::nullopt;
}

// Runs a write; false when it failed, with the failure the files layer told
// (if it told one) in `told`.
bool writeTold(const std::function<bool()>& write, std::optional<files::WriteFailure>& told) {
    // The sink has to live until write() returns, as it catches what is reported in between. Of
    // several failures the last one is kept.
    const files::ScopedWriteFailureSink sink([&told](const files::WriteFailure& f) { told = f; });
    return write();
}

// What a message names for a failed write of one of the dialog's working
// files. The user never meets those names: the failure is said of the folder
// they go in, which the user knows and can mend, unless what refused was the
// working file's own name (a link or a folder standing there).
QString workingPlace(const files::WriteFailure& failure) {
    return failure.refused() || failure.error == EISDIR ? failure.path : failure.folder();
}

} // namespace

// Cuts off the part of a second: 3725999 ms gives "01:02:05". Hours are not wrapped at 24.
QString formatTime(qint64 ms) {
    const quint32 t = static_cast<quint32>(ms);
    return QStringLiteral("%1:%2:%3")
        .arg(t / 3600000, 2, 10, QLatin1Char('0'))
        .arg(t / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(t / 1000 % 60, 2, 10, QLatin1Char('0'));
}

// The device, codec and prompter are used by reference and have to outlive the engine. No file is
// touched before start().
VoiceEngine::VoiceEngine(SoundpaneRequest request, QString folder, MediaDevice& media,
                         SampleCodec& codec, platform::ui::Prompter& prompter)
    : m_request(std::move(request)), m_folder(std::move(folder)), m_media(media), m_codec(codec),
      m_prompter(prompter) {
}

QString VoiceEngine::path(const QString& name) const {
    return files::resolve(m_folder + QLatin1Char('/') + name);
}

// Gives nothing for a blank name or one that cannot be used in the folder. start() turns such a
// request away, yet later callers check again because the name is looked up afresh each time.
std::optional<QString> VoiceEngine::samplePath() const {
    // The name goes into the semicolon-separated parameter file, and it may
    // not lead out of the caller's folder.
    if (m_request.sampleFile.trimmed().isEmpty() || m_request.sampleFile.contains(QLatin1Char(';')))
        return std::nullopt;
    return files::locate(m_folder, m_request.sampleFile);
}

// The name to use for the sample in messages: the file the user knows, else the sample's own path.
QString VoiceEngine::shownSample() const {
    if (!m_request.shownFile.isEmpty())
        return m_request.shownFile;
    return samplePath().value_or(path(m_request.sampleFile));
}

void VoiceEngine::showError(const QString& text) {
    ui::messageBox(m_prompter, kErrorCaption, text, ui::ButtonSet::Ok, ui::Icon::Warning);
}

// Copies a file and gives nothing on success, else what to name in the message and why. `working`
// says that the target is one of the dialog's own files, so its folder may be named in its place.
std::optional<VoiceEngine::FileProblem> VoiceEngine::copyProblem(const QString& from,
                                                                 const QString& to, bool working) {
    std::optional<files::WriteFailure> told;
    if (writeTold([&] { return files::copyFile(from, to); }, told))
        return std::nullopt;
    if (told)
        return FileProblem{working ? workingPlace(*told) : told->path, told->reason()};
    // No write failure was told, so the reading side is taken to be at fault.
    const QString unreadable = files::unreadableReason(from);
    return FileProblem{from, unreadable.isEmpty() ? QStringLiteral("cannot be read") : unreadable};
}

// The template also settles the format of a recording, since the Qt device saves in the format of
// the wave it has open.
std::optional<VoiceEngine::FileProblem> VoiceEngine::copyTemplate() {
    const std::optional<QString> from = templateFile(m_request.programFolder);
    if (!from)
        return FileProblem{kTemplateWave, QStringLiteral("no such file")};
    return copyProblem(*from, path(kWorkingWave), true);
}

// Can be called again after a success: a device with no recording left to write reports true.
std::optional<VoiceEngine::FileProblem> VoiceEngine::saveRecording() {
    std::optional<files::WriteFailure> told;
    if (writeTold([this] { return m_media.save(); }, told))
        return std::nullopt;
    if (told)
        return FileProblem{workingPlace(*told), told->reason()};
    return FileProblem{path(kWorkingWave), QStringLiteral("the recording cannot be written")};
}

// Ends the dialog's work after the template could not be copied. The device is closed before its
// wave is removed, and the outcome makes result() give 2.
void VoiceEngine::templateFailed(const FileProblem& problem) {
    showError(ui::fileFailureText(kCannotCreateWaveText, problem.file, problem.reason));
    m_media.close();
    removeWorkingFiles();
    m_outcome = Outcome::Cancelled;
}

// Tells the codec to read the working wave and write `sampleName`, which is the request's own name
// or, while saving, the working sample.
bool VoiceEngine::writeEncodeParameters(const QString& sampleName) {
    return vox::writeParameterFile(
        m_folder, vox::parameterText(vox::EncodeParameters{kEncodeRate, kWorkingWave, sampleName}));
}

// False means that no dialog should be shown; the user has been told why and the outcome is
// Cancelled.
bool VoiceEngine::start() {
    if (!samplePath()) {
        qWarning().noquote() << "Voice sample name not usable:" << m_request.sampleFile;
        showError(ui::fileFailureText(kCannotCreateWaveText,
                                      m_request.shownFile.isEmpty() ? m_request.sampleFile
                                                                    : m_request.shownFile,
                                      QStringLiteral("not a file name of %1").arg(m_folder)));
        m_outcome = Outcome::Cancelled;
        return false;
    }
    if (m_request.mode == 1) {
        if (const std::optional<FileProblem> problem = copyTemplate()) {
            templateFailed(*problem);
            return false;
        }
        writeEncodeParameters(m_request.sampleFile);
        m_content = Content::Template;
        openWorkingWave();
    } else {
        vox::writeParameterFile(m_folder, vox::parameterText(vox::DecodeParameters{
                                              m_request.sampleFile, kWorkingWave}));
        // The decoding itself is left to decodeExisting(). Until that runs the device is not open,
        // and the buttons are worked out for that state.
        m_needsDecode = true;
        updateButtons();
    }
    return true;
}

// Turns the sample into the working wave and opens it. A missing, empty or undecodable sample gets
// a copy of the template in its place, so the dialog still has a wave to open.
void VoiceEngine::decodeExisting() {
    m_needsDecode = false;
    m_encodePending = false;
    // Removed first, so a wave from earlier cannot pass for the result of this decoding.
    files::removeFile(path(kWorkingWave));
    const std::optional<QString> sample = samplePath();
    bool decoded = false;
    if (sample && files::isFile(*sample)) {
        // Whatever happens below, there is a recording that Record would replace.
        m_content = Content::Decoded;
        // A size that cannot be read becomes -1, not 0, and so goes on to the codec, which gives
        // the real reason.
        if (files::fileSize(*sample).value_or(-1) == 0) {
            // It decodes, to no sound at all: said, or the user takes the
            // silence for a fault of the dialog.
            showError(ui::fileFailureText(kNoSoundText, shownSample(), QStringLiteral("empty")));
        } else {
            vox::writeParameterFile(m_folder, vox::parameterText(vox::DecodeParameters{
                                                  m_request.sampleFile, kWorkingWave}));
            const vox::VoxResult result = m_codec.decode(m_folder);
            decoded = result.ok;
            if (!decoded) {
                qWarning().noquote() << "Voice sample" << *sample << "not decoded:" << result.error;
                showError(ui::fileFailureText(kCannotCreateWaveText, shownSample(), result.error));
            }
        }
    }
    // The parameter file has served its turn whether or not decoding worked; record() and
    // encodeRecording() write their own.
    files::removeFile(path(vox::kParameterFileName));
    // A sample that is not there yet (or cannot be read) leaves an empty
    // sound to record into; the sample file itself stays as it is.
    if (!decoded) {
        if (const std::optional<FileProblem> problem = copyTemplate()) {
            templateFailed(*problem);
            return;
        }
    }
    openWorkingWave();
}

// A wave that cannot be read is just logged: the device is then open on an empty sound and can
// still record.
void VoiceEngine::openWorkingWave() {
    if (!m_media.open(path(kWorkingWave)))
        qWarning().noquote() << "Working wave not readable:" << path(kWorkingWave);
    m_statusIntervalMs = kIdleIntervalMs;
    showFromStart();
    updateButtons();
}

// Takes the length from the device, so it has to follow open(). Elapsed and remaining time add up
// to that length.
void VoiceEngine::showFromStart() {
    const qint64 length = m_media.lengthMs();
    m_sliderMaximum = length;
    m_sliderPosition = 0;
    m_startMs = 0;
    m_elapsedMs = 0;
    m_remainingMs = length;
}

// Goes on with a held recording, does nothing during a held playback, and otherwise starts a new
// recording in place of the current sound.
void VoiceEngine::record() {
    if (m_media.mode() == MediaMode::Paused) {
        if (m_recordingStarted && m_media.pausedRecording()) {
            m_media.resume();
            m_statusIntervalMs = kBusyIntervalMs;
            updateButtons();
        }
        return;
    }
    // An untouched template holds nothing of the user's, so it is replaced without asking.
    if (m_content != Content::Template &&
        ui::messageBox(m_prompter, kOverwriteCaption, kOverwriteText, ui::ButtonSet::YesNo,
                       ui::Icon::Question) != ui::Button::Yes)
        return;
    // The order matters: the device lets go of the old wave, a fresh template takes its place, and
    // the device opens that before recording, so the recording gets the template's format and not
    // that of the sound before it.
    m_media.close();
    files::removeFile(path(kWorkingWave));
    if (const std::optional<FileProblem> problem = copyTemplate()) {
        templateFailed(*problem);
        return;
    }
    writeEncodeParameters(m_request.sampleFile);
    m_content = Content::Recorded;
    m_recordingStarted = true;
    m_media.open(path(kWorkingWave));
    m_statusIntervalMs = kBusyIntervalMs;
    m_startMs = 0;
    if (!m_media.record()) {
        m_statusIntervalMs = kIdleIntervalMs;
        showError(kCannotRecordText);
    }
    updateButtons();
}

void VoiceEngine::stop() {
    // Asked before stop(), after which the mode no longer tells a recording from a playback.
    const bool recording = m_media.mode() == MediaMode::Recording ||
                           (m_media.mode() == MediaMode::Paused && m_media.pausedRecording());
    m_media.stop();
    if (recording || m_recordingStarted) {
        if (const std::optional<FileProblem> problem = saveRecording())
            showError(ui::fileFailureText(kCannotCreateWaveText, problem->file, problem->reason));
        else
            m_encodePending = true;
    }
    m_media.close();
    // Opened again from disk, so that length and playback come from the wave as written.
    m_media.open(path(kWorkingWave));
    showFromStart();
    m_statusIntervalMs = 0;
    updateButtons();
}

void VoiceEngine::play() {
    if (m_media.mode() == MediaMode::Paused) {
        if (!m_media.pausedRecording()) {
            m_media.resume();
            m_statusIntervalMs = kBusyIntervalMs;
            updateButtons();
            return;
        }
        // A held recording is finished first, then played from its start.
        stop();
    }
    // At the end of the sound Play begins again from the start. An empty sound counts as at its
    // end too.
    if (m_media.positionMs() >= m_media.lengthMs())
        showFromStart();
    // m_startMs is where the slider or a skip last left off, or 0.
    m_media.play(m_startMs);
    m_statusIntervalMs = kBusyIntervalMs;
    updateButtons();
}

// Works as a toggle: a second press goes on with what is held.
void VoiceEngine::pause() {
    if (m_media.mode() == MediaMode::Paused)
        m_media.resume();
    else if (m_media.mode() == MediaMode::Playing || m_media.mode() == MediaMode::Recording)
        m_media.pause();
    // Set even when the device is now held; the next statusUpdate() sees that and slows down to
    // the idle pace.
    m_statusIntervalMs = kBusyIntervalMs;
    updateButtons();
}

// Moves the position and stays within the sound: in 10000 ms, a skip of 1000 from 9500 ends at
// 10000. A running playback jumps there at once; otherwise the next play() starts from it.
void VoiceEngine::skipBy(qint64 delta) {
    const qint64 length = m_media.lengthMs();
    const qint64 position = std::clamp<qint64>(m_sliderPosition + delta, 0, length);
    m_sliderPosition = position;
    m_startMs = position;
    if (m_media.mode() == MediaMode::Playing)
        m_media.play(position);
}

void VoiceEngine::skipBack() {
    // A step is a tenth of the sound, 1000 ms in 10000. Integer division makes it 0 for a sound
    // shorter than 10 ms.
    skipBy(-(m_media.lengthMs() / 10));
}

void VoiceEngine::skipForward() {
    skipBy(m_media.lengthMs() / 10);
}

// Copies the device's mode, length and position into the fields the dialog shows. The device does
// not tell the engine when a sound ends, so that is noticed here as well.
void VoiceEngine::statusUpdate() {
    const MediaMode mode = m_media.mode();
    const qint64 length = m_media.lengthMs();
    if (mode == MediaMode::Stopped || mode == MediaMode::Paused)
        m_statusIntervalMs = kIdleIntervalMs;
    if (mode != MediaMode::Recording) {
        m_sliderEnabled = true;
        // Keeps the slider inside a sound that may have become shorter. During playback the block
        // below replaces these values with the device's position.
        m_sliderPosition = std::min(m_sliderPosition, length);
        m_elapsedMs = m_sliderPosition;
        m_remainingMs = length - m_sliderPosition;
    }
    if (mode == MediaMode::Playing) {
        const qint64 position = std::min(m_media.positionMs(), length);
        m_elapsedMs = position;
        m_remainingMs = length - position;
        m_sliderPosition = position;
    }
    if (mode == MediaMode::Recording) {
        // A growing recording cannot be searched, so the slider is locked and its end moves along
        // with the length.
        m_sliderEnabled = false;
        m_elapsedMs = length;
        m_sliderMaximum = length;
        m_sliderPosition = length;
        m_remainingMs = 0;
    }
    updateButtons();
}

// Notes the new position even if nothing can play it. With an output and some sound, moving the
// slider also starts playback from a stop.
void VoiceEngine::sliderMoved(qint64 ms) {
    const qint64 position = std::clamp<qint64>(ms, 0, m_media.lengthMs());
    m_sliderPosition = position;
    m_startMs = position;
    // A running recording must not be interrupted by the slider.
    if (m_media.canPlay() && m_media.lengthMs() > 0 && m_media.mode() != MediaMode::Recording) {
        m_media.play(position);
        m_statusIntervalMs = kBusyIntervalMs;
    }
    updateButtons();
}

// Copies the working wave to a place the user chose, so a failure names the full target path. True
// means that the copy was made.
bool VoiceEngine::exportTo(const QString& target) {
    m_media.close();
    const std::optional<FileProblem> problem = copyProblem(path(kWorkingWave), target, false);
    if (problem)
        showError(ui::fileFailureText(kCannotCopyText, problem->file, problem->reason));
    // Opened again after a failed copy too, as the device was closed for the copying; the position
    // goes back to the start.
    openWorkingWave();
    return !problem;
}

// False means the title prompt was dismissed and nothing was changed, so the dialog can stay open.
// True means it is over, also when saving failed; the outcome tells the two apart.
bool VoiceEngine::saveAndClose() {
    if (m_request.askTitle) {
        ui::PromptRequest request =
            ui::messageRequest(kDialogCaption, kTitlePromptText, ui::ButtonSet::OkCancel);
        request.id = kTitlePromptId;
        request.kind = ui::PromptKind::TextEntry;
        request.initialText = m_request.mode == 1 ? QString() : m_request.title;
        // A title is typed in at most 14 characters; a longer one the
        // handheld gave (it takes 20) shows whole, and stays as it is unless
        // the user shortens it.
        const int longest = std::max(kTitleLength, static_cast<int>(request.initialText.size()));
        request.maxLength = longest;
        const ui::PromptAnswer answer = m_prompter.ask(request);
        if (answer.button != ui::Button::Ok)
            return false;
        // Cut here as well, so the limit holds even for a prompter that does not enforce it.
        m_request.title = answer.text.left(longest);
    }
    bool saved = true;
    // Without a new recording the sample file is not written at all, and closing counts as saved.
    if (m_encodePending) {
        // The wave has to be written before the codec reads it. After a good stop() the device has
        // nothing left to write and this succeeds at once.
        if (const std::optional<FileProblem> problem = saveRecording()) {
            saved = false;
            showError(ui::fileFailureText(kCannotSaveText, problem->file, problem->reason));
        } else if (const QString problem = encodeRecording(); !problem.isEmpty()) {
            saved = false;
            showError(ui::fileFailureText(kCannotSaveText, shownSample(), problem));
        }
        m_recordingStarted = false;
        if (saved)
            m_encodePending = false;
    }
    m_media.close();
    // A recording that could not be encoded stays in the working wave.
    if (saved)
        files::removeFile(path(kWorkingWave));
    // Goes in both cases, since encodeRecording() writes a new one whenever it runs.
    files::removeFile(path(vox::kParameterFileName));
    m_outcome = saved ? Outcome::Saved : Outcome::SaveFailed;
    return true;
}

// Encodes into a separate working sample, checks that, and moves it over the real one as the last
// step, so a failure before then leaves the old recording as it was. Returns an empty string on
// success, else the reason.
QString VoiceEngine::encodeRecording() {
    const std::optional<QString> sample = samplePath();
    const QString encoded = path(kWorkingSample);
    // With a leftover sample here, an encoder that wrote nothing would seem to have worked.
    files::removeFile(encoded);
    if (!sample || !writeEncodeParameters(kWorkingSample)) {
        qWarning().noquote() << "Voice recording not encoded: no parameter file";
        return QStringLiteral("the codec's parameter file %1 cannot be written")
            .arg(vox::kParameterFileName);
    }
    const vox::VoxResult result = m_codec.encode(m_folder);
    QString problem = result.error;
    bool ok = result.ok;
    if (ok) {
        const std::optional<QByteArray> bytes = files::readFile(encoded);
        if (!bytes) {
            ok = false;
            problem = QStringLiteral("the encoder wrote no sample");
        } else if (bytes->isEmpty()) {
            // An empty sample decodes, to nothing: no recording to keep.
            ok = false;
            problem = QStringLiteral("the recording holds no sound");
        } else {
            // A trial decoding: a sample that cannot be read back must not replace one that can.
            ok = vox::decodeSample(*bytes, &problem).has_value();
        }
    }
    // Reached with `ok` set just when the encoder reported success and the sample passed the
    // checks above.
    if (ok && !files::moveFile(encoded, *sample, true)) {
        ok = false;
        problem = QStringLiteral("it cannot be replaced");
    }
    if (!ok) {
        qWarning().noquote() << "Voice recording not encoded:" << problem;
        files::removeFile(encoded);
        // Empty text would mean success to the caller, so a failure without a reason gets a
        // general one.
        return problem.isEmpty() ? QStringLiteral("the recording cannot be encoded") : problem;
    }
    return {};
}

// Drops the working wave with any recording in it. The sample needs no restoring, since
// encodeRecording() alone replaces it.
void VoiceEngine::cancel() {
    m_media.close();
    removeWorkingFiles();
    m_outcome = Outcome::Cancelled;
}

void VoiceEngine::removeWorkingFiles() {
    // Nothing of a dialog that ends without saving stays beside the samples;
    // the sample file itself is as it was.
    files::removeFile(path(kWorkingWave));
    files::removeFile(path(vox::kParameterFileName));
}

int VoiceEngine::result() const {
    switch (m_outcome) {
    case Outcome::Saved:
        return 1;
    case Outcome::SaveFailed:
        return 0;
    // An engine that was never brought to an end counts as cancelled, so the caller leaves its
    // arguments alone.
    case Outcome::Open:
    case Outcome::Cancelled:
        break;
    }
    return 2;
}

// Works out the whole set from the device's present mode and then replaces the old one, so nothing
// carries over from an earlier mode. Methods that change the mode call it last.
void VoiceEngine::updateButtons() {
    const bool canPlay = m_media.canPlay();
    const bool canRecord = m_media.canRecord();
    TransportButtons b;
    switch (m_media.mode()) {
    case MediaMode::NotOpen:
    case MediaMode::Stopped:
        // An empty sound gives Play nothing to do. Export and save stay on, even with no sound
        // device.
        b.play = canPlay && m_media.lengthMs() != 0;
        b.record = canRecord;
        b.exportWave = b.save = true;
        break;
    case MediaMode::Playing:
        b.pause = b.stop = true;
        b.skipBack = b.skipForward = true;
        break;
    // Skipping is left off, as there is no position to move to while recording.
    case MediaMode::Recording:
        b.pause = b.stop = true;
        break;
    case MediaMode::Paused:
        b.play = canPlay;
        b.pause = b.stop = true;
        // Only a held recording goes on; a held playback is not recorded over.
        b.record = canRecord && m_recordingStarted && m_media.pausedRecording();
        break;
    }
    m_buttons = b;
}

// Tells the user which sound hardware is missing, or gives an empty string when both directions
// work. The case where both are missing is tested first, because each of the later tests would
// match it too.
QString VoiceEngine::deviceNotice() const {
    const bool canPlay = m_media.canPlay();
    const bool canRecord = m_media.canRecord();
    if (!canPlay && !canRecord)
        return QStringLiteral("No sound device was found: voice notes can neither be recorded "
                              "nor played on this computer. The voice note is kept as it is.");
    if (!canRecord)
        return kNoSoundInputText;
    if (!canPlay)
        return QStringLiteral("No sound output was found: voice notes cannot be played on this "
                              "computer.");
    return QString();
}

} // namespace soundpane
