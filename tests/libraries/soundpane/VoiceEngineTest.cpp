/*
 * Tests the engine behind the dialog without widgets: scripted user actions go in, and the files,
 * prompts, result and button states that come out are checked. A session is built, started, has an
 * existing sample decoded, and ends by saveAndClose() or cancel(). Between those, the engine works
 * on a wave in the attachment folder, which the fake device fills and the codec turns into the
 * sample. Time passes when a test advances the fake device, and the engine sees it at its next
 * status update or action. Prompts are answered from a queue filled in advance, so the order of
 * the answers matters.
 */
#include "libraries/soundpane/VoiceEngine.h"

#include "SoundpaneFakes.h"
#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

using namespace soundpane;
using namespace soundpane::testing;
using platform::ui::Button;
using platform::ui::ScriptedPrompter;

namespace {

// Message texts are written out here, so a change to the wording the user sees makes the tests
// fail.
const QString kSample = QStringLiteral("0000abcd.alp");
const QString kOverwrite = QStringLiteral("Overwrite current voice recording?");
const QString kCannotCopy = QStringLiteral("ERROR: Cannot copy user files.");
const QString kCannotCreate = QStringLiteral("ERROR: Cannot create temporary wave file.");
const QString kCannotSave = QStringLiteral("ERROR: Cannot save the voice recording.");
const QString kNoSound = QStringLiteral("The voice recording holds no sound.");

// A message's own text, before the paragraph that names the file and the
// reason.
QString ownText(const QString& message) {
    return message.section(QStringLiteral("\n\n"), 0, 0);
}

// Passed to the prompter as its failure handler, so that trouble with the script of answers is
// reported as a test failure with its message.
ScriptedPrompter::FailureHandler failTest() {
    return [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
}

// Runs a script of user actions: "decode", "record", "stop", "play",
// "pause", "save", "cancel", "export", "export-fails", "+N" (N ms pass).
void run(VoiceEngine& engine, FakeMediaDevice& media, const Folders& folders,
         const QString& script) {
    // "save" expects true even in rows where encoding fails: saveAndClose() tells whether the
    // dialog may close, and result() tells how it went. An unknown word fails the test instead of
    // being skipped, so a typing error in a script cannot pass unnoticed.
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("decode"))
            engine.decodeExisting();
        else if (step == QLatin1String("record"))
            engine.record();
        else if (step == QLatin1String("stop"))
            engine.stop();
        else if (step == QLatin1String("play"))
            engine.play();
        else if (step == QLatin1String("pause"))
            engine.pause();
        else if (step == QLatin1String("save"))
            EXPECT_TRUE(engine.saveAndClose());
        else if (step == QLatin1String("cancel"))
            engine.cancel();
        else if (step == QLatin1String("export"))
            EXPECT_TRUE(engine.exportTo(folders.program.filePath(QStringLiteral("out.wav"))));
        else if (step == QLatin1String("export-fails"))
            EXPECT_FALSE(engine.exportTo(folders.program.filePath(QStringLiteral("no/out.wav"))));
        else if (step.startsWith(QLatin1Char('+')))
            media.advance(step.mid(1).toLongLong());
        else
            ADD_FAILURE() << "unknown step " << step.toStdString();
    }
}

// One dialog's surroundings: the folders, the fakes and the scripted prompts.
class VoiceEngineDesk : public ::testing::Test {
protected:
    // Replaces the engine of an earlier call, so a reference obtained before is dead afterwards.
    // The folders, device, codec and prompter carry over, with their files, counters and list of
    // prompts; tests that open several engines must allow for that.
    VoiceEngine& open(int mode, const QString& title = QString(), bool askTitle = false,
                      const QString& sample = kSample) {
        engine = std::make_unique<VoiceEngine>(
            SoundpaneRequest{mode, folders.program.path(), sample, title, askTitle},
            folders.work.path(), media, codec, prompter);
        return *engine;
    }

    // Members are destroyed in reverse order, so the engine goes first, while the device, codec
    // and prompter it was handed still exist. Keep the engine last.
    Folders folders;
    FakeMediaDevice media;
    FakeCodec codec;
    ScriptedPrompter prompter{failTest()};
    std::unique_ptr<VoiceEngine> engine;
};

enum class Before { NoSample, Sample2s, Unreadable };
// Must differ from -1, which sampleMs() returns for a missing or unreadable sample.
constexpr qint64 kOld = -2; // the sample file as it was before

// One row of the table: the starting state, the script with its answers, and everything that must
// hold at the end.
struct Lifecycle {
    const char* name;
    int mode;
    Before before;
    FakeCodec::Behaviour codec;
    const char* script;
    // Used up in order, so a re-recording whose save fails needs Yes for the overwrite question
    // and then Ok for the error.
    std::vector<Button> answers;
    QStringList asked; // texts of the prompts, in order
    // 1 after a save, also when nothing was recorded; 2 after a cancel; 0 when the recording could
    // not be turned into a sample.
    int result;
    qint64 sampleMs; // -1 no sample file, kOld untouched, else its new length
    // True in the rows where encoding fails: the recording then stays behind in the working wave
    // instead of being lost with the dialog.
    bool workingWaveLeft;
    // Counts the calls to the codec, failed ones included; 0 shows that an unchanged sample is not
    // encoded again.
    int encodes;
};

// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const Lifecycle& c, std::ostream* os) {
    *os << c.name;
}

class VoiceEngineLifecycle : public VoiceEngineDesk,
                             public ::testing::WithParamInterface<Lifecycle> {};

// Example: "record +700 pause +5000 record +300 stop save" must give 1000 ms. The fake ignores the
// 5000 while paused, and the second record has to resume the held recording; a fresh record() on
// the device would reset its counter and leave 300.
TEST_P(VoiceEngineLifecycle, LeavesTheFilesAndResultItShould) {
    const Lifecycle& c = GetParam();
    QByteArray old;
    if (c.before == Before::Sample2s)
        old = folders.putSample("0000abcd.alp", 2000);
    if (c.before == Before::Unreadable) {
        // Not a decodable sample: decoding it ends in the "cannot create" message, yet the file
        // must survive unless the user records over it.
        old = QByteArray("\x01\x02\x03\xff\xff\xff\xff", 7);
        writeAll(folders.file("0000abcd.alp"), old);
    }
    codec.behaviour = c.codec;
    for (const Button answer : c.answers)
        prompter.answer(answer);

    VoiceEngine& engine = open(c.mode);
    ASSERT_TRUE(engine.start());
    run(engine, media, folders, QString::fromLatin1(c.script));

    QStringList asked;
    for (const auto& request : prompter.asked())
        asked << ownText(request.text);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(engine.result(), c.result);
    // Compares bytes and not length, because a sample that was decoded and encoded again could
    // keep its length and still have changed.
    if (c.sampleMs == kOld)
        EXPECT_EQ(readAll(folders.file("0000abcd.alp")), old);
    else
        EXPECT_EQ(folders.sampleMs("0000abcd.alp"), c.sampleMs);
    EXPECT_EQ(folders.exists("KavriX.wav"), c.workingWaveLeft);
    EXPECT_FALSE(folders.exists("KavriX.alp")) << "the encoder's own file is never left";
    EXPECT_EQ(codec.encodes, c.encodes);
    // Whatever way the dialog ended, its parameter file is gone; a cancelled
    // one leaves no working wave either.
    EXPECT_NE(engine.outcome(), Outcome::Open);
    EXPECT_FALSE(folders.exists("voxset.tmp"));
}

using B = FakeCodec::Behaviour;
const auto Yes = Button::Yes;
const auto No = Button::No;
const auto Ok = Button::Ok;

// clang-format off
const Lifecycle kLifecycles[] = {
    // name, mode, sample before, codec, script,
    //   answers, prompts asked, result, sample after, working wave left, encodes
    {"NewNoteSavedWithoutRecording", 1, Before::NoSample, B::Real, "save",
        {}, {}, 1, -1, false, 0},
    {"NewNoteRecorded", 1, Before::NoSample, B::Real, "record +1500 stop save",
        {}, {}, 1, 1500, false, 1},
    {"NewNoteRecordedWithPause", 1, Before::NoSample, B::Real, "record +700 pause +5000 record +300 stop save",
        {}, {}, 1, 1000, false, 1},
    {"ExistingOnlyPlayed", 2, Before::Sample2s, B::Real, "decode play +800 stop save",
        {}, {}, 1, kOld, false, 0},
    {"ExistingReRecorded", 2, Before::Sample2s, B::Real, "decode record +500 stop save",
        {Yes}, {kOverwrite}, 1, 500, false, 1},
    {"ReRecordDeclined", 2, Before::Sample2s, B::Real, "decode record stop save",
        {No}, {kOverwrite}, 1, kOld, false, 0},
    {"SecondTakeAsksFirst", 1, Before::NoSample, B::Real, "record +400 stop record +900 stop save",
        {Yes}, {kOverwrite}, 1, 900, false, 1},
    {"CancelAfterRecording", 1, Before::NoSample, B::Real, "record +400 stop cancel",
        {}, {}, 2, -1, false, 0},
    {"CancelAfterReRecording", 2, Before::Sample2s, B::Real, "decode record +400 stop cancel",
        {Yes}, {kOverwrite}, 2, kOld, false, 0},
    {"CancelUntouched", 1, Before::NoSample, B::Real, "cancel",
        {}, {}, 2, -1, false, 0},
    {"FailedEncodeKeepsTheOldSample", 2, Before::Sample2s, B::Fails, "decode record +400 stop save",
        {Yes, Ok}, {kOverwrite, kCannotSave}, 0, kOld, true, 1},
    {"UnreadableEncodeKeepsTheOldSample", 2, Before::Sample2s, B::WritesGarbage, "decode record +400 stop save",
        {Yes, Ok}, {kOverwrite, kCannotSave}, 0, kOld, true, 1},
    {"FailedEncodeOfANewNoteLeavesNone", 1, Before::NoSample, B::WritesGarbage, "record +400 stop save",
        {Ok}, {kCannotSave}, 0, -1, true, 1},
    {"EmptyRecordingIsNoRecording", 1, Before::NoSample, B::Real, "record stop save",
        {Ok}, {kCannotSave}, 0, -1, true, 1},
    {"FailedExportDoesNotSpoilTheSave", 1, Before::NoSample, B::Real, "record +600 stop export-fails save",
        {Ok}, {kCannotCopy}, 1, 600, false, 1},
    {"ExportThenSave", 1, Before::NoSample, B::Real, "record +600 stop export save",
        {}, {}, 1, 600, false, 1},
    {"UnreadableSampleCanBeReplaced", 2, Before::Unreadable, B::Real, "decode record +300 stop save",
        {Ok, Yes}, {kCannotCreate, kOverwrite}, 1, 300, false, 1},
    {"UnreadableSampleKeptWhenNotReplaced", 2, Before::Unreadable, B::Real, "decode save",
        {Ok}, {kCannotCreate}, 1, kOld, false, 0},
    {"ExistingModeOnAMissingSampleRecords", 2, Before::NoSample, B::Real, "decode record +250 stop save",
        {}, {}, 1, 250, false, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, VoiceEngineLifecycle, ::testing::ValuesIn(kLifecycles),
                         [](const ::testing::TestParamInfo<Lifecycle>& info) {
                             // Becomes part of the test's name, so row names must be unique and
                             // made of letters and digits.
                             return info.param.name;
                         });

TEST_F(VoiceEngineDesk, WorkingFilesFollowTheLifecycle) {
    folders.putSample("0000abcd.alp", 1000);
    VoiceEngine& engine = open(2);
    ASSERT_TRUE(engine.start());
    // While a decode is due, the parameter file names the sample first and the wave second.
    // Recording swaps the direction and puts the sample rate in front, as checked further down.
    EXPECT_EQ(readAll(folders.file("voxset.tmp")), QByteArray("0000abcd.alp;KavriX.wav"));
    EXPECT_TRUE(engine.needsDecode());
    engine.decodeExisting();
    // Decoding uses the parameter file up; it comes back when recording starts.
    EXPECT_FALSE(folders.exists("voxset.tmp"));
    EXPECT_EQ(engine.content(), Content::Decoded);
    EXPECT_EQ(media.lengthMs(), 1000);

    // The decoded sample counts as a recording that would be lost, so record() asks before it goes
    // ahead.
    prompter.answer(Button::Yes);
    engine.record();
    EXPECT_EQ(readAll(folders.file("voxset.tmp")), QByteArray("8000;KavriX.wav;0000abcd.alp"));
    EXPECT_EQ(engine.content(), Content::Recorded);
    EXPECT_TRUE(engine.recordingStarted());
    // Nothing is due for encoding while the device is still running; stop() makes it so.
    EXPECT_FALSE(engine.encodePending());
    media.advance(300);
    engine.stop();
    EXPECT_TRUE(engine.encodePending());
    ASSERT_TRUE(engine.saveAndClose());
    // The encoder wrote its own file first, which then replaced the sample.
    EXPECT_EQ(codec.lastEncodeParameters, QByteArray("8000;KavriX.wav;KavriX.alp"));
    EXPECT_FALSE(engine.recordingStarted());
    EXPECT_EQ(folders.sampleMs("0000abcd.alp"), 300);
}

// A sample that holds no sound the dialog can play is said, with the file
// and why: damaged, cut inside a block header, empty. The dialog then offers
// an empty sound to record into; the sample stays as it was.
TEST_F(VoiceEngineDesk, ASampleWithoutPlayableSoundIsSaidWithFileAndReason) {
    // The cut case follows from the block layout of IMA ADPCM: a 256-byte mono block has a 4-byte
    // header and holds 505 samples, so 514 samples need a second block. Keeping 258 bytes leaves 2
    // of that block's 4 header bytes.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
        QString reason;
    } cases[] = {
        {"damaged", QByteArray("\x01\x02\x03\xff\xff\xff\xff", 7), kCannotCreate,
         QStringLiteral("the voice sample holds a bad block marker.")},
        {"cut", vox::encodeSample(std::vector<qint16>(505 + 9, 1000)).left(258), kCannotCreate,
         QStringLiteral("the voice sample ends inside a block header.")},
        {"empty", QByteArray(""), kNoSound, QStringLiteral("empty.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(folders.file("0000abcd.alp"), c.bytes);
        prompter.answer(Button::Ok);
        // The prompter keeps the prompts of earlier cases, so the new one is counted from here.
        const std::size_t before = prompter.asked().size();
        VoiceEngine& engine = open(2);
        // A bad sample does not stop start(); it shows when decodeExisting() reads it.
        ASSERT_TRUE(engine.start());
        engine.decodeExisting();
        ASSERT_EQ(prompter.asked().size(), before + 1);
        EXPECT_EQ(prompter.asked().back().text,
                  c.text + QStringLiteral("\n\n") +
                      QDir::toNativeSeparators(folders.file("0000abcd.alp")) +
                      QStringLiteral(": ") + c.reason);
        EXPECT_EQ(engine.remainingText(), QStringLiteral("00:00:00"));
        // Cancelling after the failed decode must not put the empty substitute sound in place of
        // the sample.
        engine.cancel();
        EXPECT_EQ(readAll(folders.file("0000abcd.alp")), c.bytes);
    }
}

// The caller hands the dialog a working copy of a record's file: whatever
// the dialog says of the sample (it holds no sound, cannot be opened, the
// recording cannot be saved) names the record's file, which the user knows,
// never the copy.
TEST_F(VoiceEngineDesk, OnAWorkingCopyMessagesNameTheFileTheUserKnows) {
    // Handed over as the last field of the request. Without it, messages name the sample's path in
    // the work folder, as the test before this one expects.
    const QString own = folders.file("0000abcd.alp");
    const struct {
        const char* name;
        // Null and empty differ here: QByteArray() is null and selects the recording case, while
        // QByteArray("") is an empty file that is really written.
        QByteArray copy; // the working copy's content; null: a playable sample
        QString text;
        QString reason;
    } cases[] = {
        {"damaged", QByteArray("\x01\x02\x03\xff\xff\xff\xff", 7), kCannotCreate,
         QStringLiteral("the voice sample holds a bad block marker.")},
        {"empty", QByteArray(""), kNoSound, QStringLiteral("empty.")},
        {"recording refused", QByteArray(), kCannotSave,
         QStringLiteral("1 samples at 192000 per second give no sound at 8000 per second.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.copy.isNull())
            folders.putSample("~0000abcd.alp", 700);
        else
            writeAll(folders.file("~0000abcd.alp"), c.copy);
        if (c.copy.isNull())
            prompter.answer(Button::Yes); // to recording over the sample
        // Queued after the Yes, since the overwrite question comes before the error.
        prompter.answer(Button::Ok);
        const std::size_t before = prompter.asked().size();
        const SoundpaneRequest request{
            2, folders.program.path(), QStringLiteral("~0000abcd.alp"), QString(), false, own};
        // Built by hand because open() does not fill in the file the user knows.
        engine =
            std::make_unique<VoiceEngine>(request, folders.work.path(), media, codec, prompter);
        ASSERT_TRUE(engine->start());
        engine->decodeExisting();
        if (c.copy.isNull()) {
            engine->record();
            media.advance(300);
            engine->stop();
            // Written after stop(), so that this wave and not the fake's 300 ms tone is what gets
            // encoded.
            vox::PcmWave wave;
            wave.sampleRate = 192000;
            wave.channels = 1;
            wave.samples = {1000};
            ASSERT_TRUE(vox::writeWaveFile(folders.file("KavriX.wav"), wave));
            ASSERT_TRUE(engine->saveAndClose());
        } else {
            engine->cancel();
        }
        // Recording over the sample brings two prompts, the overwrite question and the error; the
        // other cases bring the error alone.
        ASSERT_EQ(prompter.asked().size(), before + (c.copy.isNull() ? 2 : 1));
        EXPECT_EQ(prompter.asked().back().text, c.text + QStringLiteral("\n\n") +
                                                    QDir::toNativeSeparators(own) +
                                                    QStringLiteral(": ") + c.reason);
    }
}

// A recording whose wave is too short for its rate comes to no sample: it is
// refused with the reason, and the sample there stays.
TEST_F(VoiceEngineDesk, ARecordingThatEncodesToNothingIsRefused) {
    const QByteArray old = folders.putSample("0000abcd.alp", 700);
    VoiceEngine& engine = open(2);
    ASSERT_TRUE(engine.start());
    engine.decodeExisting();
    prompter.answer(Button::Yes).answer(Button::Ok);
    engine.record();
    media.advance(300);
    engine.stop();
    // What the device left is one sample at a rate far above the handheld's.
    vox::PcmWave wave;
    // One sample at 192000 per second comes to 8000 / 192000, about 0.04 of a sample at 8000 per
    // second, so not even one whole sample is left to encode.
    wave.sampleRate = 192000;
    wave.channels = 1;
    wave.samples = {1000};
    ASSERT_TRUE(vox::writeWaveFile(folders.file("KavriX.wav"), wave));
    ASSERT_TRUE(engine.saveAndClose());
    // A refused save still closes the dialog but reports 0, which sets it apart from a save (1)
    // and a cancel (2).
    EXPECT_EQ(engine.result(), 0);
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(ownText(prompter.asked()[1].text), kCannotSave);
    EXPECT_TRUE(prompter.asked()[1].text.endsWith(
        QStringLiteral("0000abcd.alp: 1 samples at 192000 per second give no sound at 8000 per "
                       "second.")))
        << prompter.asked()[1].text.toStdString();
    EXPECT_EQ(readAll(folders.file("0000abcd.alp")), old);
}

// Without an existing sample there is nothing to decode: start() puts a byte-for-byte copy of the
// template in the work folder and writes the parameters for encoding at once.
TEST_F(VoiceEngineDesk, NewNoteStartsFromTheTemplate) {
    VoiceEngine& engine = open(1);
    ASSERT_TRUE(engine.start());
    EXPECT_FALSE(engine.needsDecode());
    EXPECT_EQ(readAll(folders.file("KavriX.wav")),
              readAll(folders.program.filePath(QStringLiteral("KavriX.dat"))));
    EXPECT_EQ(readAll(folders.file("voxset.tmp")), QByteArray("8000;KavriX.wav;0000abcd.alp"));
    EXPECT_EQ(engine.content(), Content::Template);
    EXPECT_EQ(engine.remainingText(), QStringLiteral("00:00:00"));
    EXPECT_FALSE(engine.buttons().play) << "nothing to play in an empty template";
    EXPECT_TRUE(engine.buttons().record);
}

TEST_F(VoiceEngineDesk, MissingTemplateEndsTheDialogWithOneMessage) {
    QFile::remove(folders.program.filePath(QStringLiteral("KavriX.dat")));
    QTemporaryDir noData;
    // Points at an empty folder, so that a template found through this variable cannot stand in
    // for the one just removed.
    qputenv("KAVRI_DATA_DIR", QFile::encodeName(noData.path()));
    prompter.answer(Button::Ok);
    VoiceEngine& engine = open(1);
    EXPECT_FALSE(engine.start());
    // The environment belongs to the whole process, so it is restored before the checks that could
    // leave the test early.
    qunsetenv("KAVRI_DATA_DIR");
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text,
              kCannotCreate + QStringLiteral("\n\nKavriX.dat: no such file."));
    EXPECT_EQ(prompter.asked()[0].caption, QStringLiteral("Error"));
    // A dialog that could not start reports the same result as a cancelled one.
    EXPECT_EQ(engine.result(), 2);
}

// A working file the dialog cannot write is one message, with the folder it
// goes in (the user never meets the working file's name) and why: as the
// dialog starts, as Record starts over a recording, as Stop keeps what was
// recorded. The sample file stays as it was.
TEST_F(VoiceEngineDesk, AWorkingFileThatCannotBeWrittenIsSaidOnceWithItsFolderAndWhy) {
    const struct {
        const char* name;
        int mode;
        const char* before;  // script steps before the write fails
        // The fault is off during the steps before this one, so the failure lands on exactly the
        // write under test.
        const char* failing; // the step whose write fails; empty: start()
        int error;
        const char* reason;
        std::vector<Button> answers;
    } cases[] = {
        {"new note, folder refused", 1, "", "", EACCES, "permission denied", {Ok}},
        {"new note, disk full", 1, "", "", ENOSPC, "disk full", {Ok}},
        {"re-recording, read-only disk",
         2,
         "decode",
         "record",
         EROFS,
         "read-only file system",
         {Yes, Ok}},
        {"a recording as the disk fills", 1, "record +500", "stop", ENOSPC, "disk full", {Ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The re-recording case leaves its sample behind; the new-note case after it expects to
        // find none at its end.
        QFile::remove(folders.file("0000abcd.alp"));
        const QByteArray old = c.mode == 2 ? folders.putSample("0000abcd.alp", 700) : QByteArray();
        bool failing = false;
        // Asked about a path to be written, it returns the error to simulate, or 0 to let the
        // write through. It reads the flag by reference, so the test can switch the fault on and
        // off while it is installed. Matching the wave's name leaves the parameter file and the
        // sample writable.
        const platform::files::ScopedWriteFault fault([&](const QString& path) {
            return failing && QFileInfo(path).fileName() == QLatin1String("KavriX.wav") ? c.error
                                                                                        : 0;
        });
        for (const Button answer : c.answers)
            prompter.answer(answer);
        const std::size_t before = prompter.asked().size();

        VoiceEngine& engine = open(c.mode);
        // An empty step means that start() itself has to fail, so the fault must be on before it
        // is called.
        failing = *c.failing == '\0';
        ASSERT_EQ(engine.start(), !failing);
        if (!failing) {
            run(engine, media, folders, QString::fromLatin1(c.before));
            failing = true;
            run(engine, media, folders, QString::fromLatin1(c.failing));
        }
        // Filtering by caption drops the overwrite question of the re-recording case. Comparing
        // the whole list afterwards also catches an error that is shown twice.
        QStringList errors;
        for (std::size_t i = before; i < prompter.asked().size(); ++i)
            if (prompter.asked()[i].caption == QStringLiteral("Error"))
                errors << prompter.asked()[i].text;
        EXPECT_EQ(errors,
                  QStringList{kCannotCreate + QStringLiteral("\n\n") +
                              QDir::toNativeSeparators(folders.work.path()) + QStringLiteral(": ") +
                              QString::fromLatin1(c.reason) + QLatin1Char('.')});
        failing = false;
        // A failed record or stop can leave the dialog open, and it then has to be cancelled
        // before its result is checked.
        if (engine.outcome() == Outcome::Open)
            engine.cancel();
        EXPECT_EQ(engine.result(), 2);
        if (c.mode == 2)
            EXPECT_EQ(readAll(folders.file("0000abcd.alp")), old);
        else
            EXPECT_FALSE(folders.exists("0000abcd.alp"));
        // Here the working wave must go, unlike after a failed encode, where it is kept.
        EXPECT_FALSE(folders.exists("KavriX.wav"));
    }
}

// A name with a path in it would reach outside the attachment folder, one with a semicolon would
// break the fields of the parameter file, which are separated by semicolons, and an empty one
// names no file. Each is refused with one message and no working wave left behind.
TEST_F(VoiceEngineDesk, SampleNamesThatLeaveTheFolderAreRefused) {
    for (const QString& name :
         {QStringLiteral("../0000abcd.alp"), QStringLiteral("a;b.alp"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        prompter.answer(Button::Ok);
        VoiceEngine& engine = open(1, QString(), false, name);
        EXPECT_FALSE(engine.start());
        EXPECT_EQ(engine.result(), 2);
        EXPECT_FALSE(folders.exists("KavriX.wav"));
    }
}

TEST_F(VoiceEngineDesk, TitleIsAskedOnSaveAndCutToFourteenCharacters) {
    folders.putSample("0000abcd.alp", 500);
    VoiceEngine& engine = open(2, QStringLiteral("Old title"), true);
    ASSERT_TRUE(engine.start());
    engine.decodeExisting();

    prompter.expect(QStringLiteral("dialog-4002"), Button::Cancel);
    EXPECT_FALSE(engine.saveAndClose()) << "Cancel at the title keeps the dialog open";
    EXPECT_EQ(engine.outcome(), Outcome::Open);

    // 22 characters are entered and the first 14 are kept, which ends the title inside "plumber".
    prompter.enter(QStringLiteral("Call the plumber today"));
    ASSERT_TRUE(engine.saveAndClose());
    const auto& request = prompter.asked().back();
    EXPECT_EQ(request.caption, QStringLiteral("Voice Engine"));
    EXPECT_EQ(request.text, QStringLiteral("Enter the title for the voice recording:"));
    // The cancelled attempt did not touch the title, so the second prompt starts from the old one
    // again.
    EXPECT_EQ(request.initialText, QStringLiteral("Old title"));
    EXPECT_EQ(request.maxLength, 14);
    EXPECT_EQ(engine.title(), QStringLiteral("Call the plumb"));
    EXPECT_EQ(engine.result(), 1);
}

// A title longer than the dialog lets one type (the handheld gives 20
// characters) shows whole and is stored as it is when the user leaves it;
// shortened, it is what the user typed.
TEST_F(VoiceEngineDesk, ALongerTitleFromTheHandheldIsKeptUnchanged) {
    const QString handheld = QStringLiteral("Shopping list, Friday");
    ASSERT_EQ(handheld.size(), 21);
    // The first pass leaves all 21 characters alone; the second shortens them to 13. In both, the
    // prompt's limit is raised from 14 to 21, since a limit of 14 would cut the title it has to
    // show.
    for (const QString& typed : {handheld, QStringLiteral("Shopping list")}) {
        SCOPED_TRACE(typed.toStdString());
        folders.putSample("0000abcd.alp", 500);
        VoiceEngine& engine = open(2, handheld, true);
        ASSERT_TRUE(engine.start());
        engine.decodeExisting();
        prompter.enter(typed);
        ASSERT_TRUE(engine.saveAndClose());
        EXPECT_EQ(prompter.asked().back().initialText, handheld);
        EXPECT_EQ(prompter.asked().back().maxLength, handheld.size());
        EXPECT_EQ(engine.title(), typed);
        EXPECT_EQ(engine.result(), 1);
    }
}

TEST_F(VoiceEngineDesk, TimesAndSliderFollowTheSound) {
    folders.putSample("0000abcd.alp", 10000);
    VoiceEngine& engine = open(2);
    ASSERT_TRUE(engine.start());
    engine.decodeExisting();
    EXPECT_EQ(engine.sliderMaximum(), 10000);
    EXPECT_EQ(engine.remainingText(), QStringLiteral("00:00:10"));
    // The engine tells the dialog how often to call statusUpdate(): every 50 ms while playing and
    // every 1000 ms at rest. After an explicit stop() it gives 0.
    EXPECT_EQ(engine.statusIntervalMs(), 1000);
    EXPECT_TRUE(engine.buttons().play);
    EXPECT_FALSE(engine.buttons().skipForward) << "skipping only while playing";

    engine.play();
    EXPECT_EQ(engine.statusIntervalMs(), 50);
    EXPECT_FALSE(engine.buttons().save);
    EXPECT_TRUE(engine.buttons().skipBack);
    media.advance(3000);
    // Advancing the fake does not notify the engine; the update reads the position, and 10000 -
    // 3000 gives the remaining seven seconds.
    engine.statusUpdate();
    EXPECT_EQ(engine.elapsedText(), QStringLiteral("00:00:03"));
    EXPECT_EQ(engine.remainingText(), QStringLiteral("00:00:07"));
    EXPECT_EQ(engine.sliderPosition(), 3000);

    // Skipping moves by 1000 ms and is held within the sound: 500 back gives 0 and not -500, and
    // 9500 forward gives 10000 and not 10500.
    struct Skip {
        bool forward;
        qint64 from;
        qint64 to;
    } const skips[] = {{true, 3000, 4000},
                       {false, 4000, 3000},
                       {false, 500, 0},
                       {true, 9500, 10000},
                       {true, 10000, 10000}};
    for (const Skip& s : skips) {
        // Moving the slider during playback sets the point from which the skip is counted.
        engine.sliderMoved(s.from);
        s.forward ? engine.skipForward() : engine.skipBack();
        EXPECT_EQ(engine.sliderPosition(), s.to) << s.from;
        EXPECT_EQ(media.calls.back(), "play " + std::to_string(s.to)) << "goes on playing there";
    }

    engine.sliderMoved(6000);
    // 6000 + 4000 reaches the length, where the fake stops by itself; the engine finds out through
    // the status update and offers Play again.
    media.advance(4000); // to the end
    engine.statusUpdate();
    EXPECT_EQ(media.mode(), MediaMode::Stopped);
    EXPECT_EQ(engine.statusIntervalMs(), 1000);
    EXPECT_TRUE(engine.buttons().play);
    engine.play();
    EXPECT_EQ(media.calls.back(), "play 0") << "Play at the end starts again";
    engine.pause();
    EXPECT_FALSE(engine.buttons().record) << "a held playback is not recorded over";
    EXPECT_TRUE(engine.buttons().play);
    // After a pause, Play goes on with the held sound; it is not the restart from 0 seen at the
    // end of the sound.
    engine.play();
    EXPECT_EQ(media.mode(), MediaMode::Playing);

    media.advance(2500);
    engine.stop();
    // An explicit stop rewinds to the start, so the full ten seconds remain.
    EXPECT_EQ(engine.sliderPosition(), 0);
    EXPECT_EQ(engine.elapsedText(), QStringLiteral("00:00:00"));
    EXPECT_EQ(engine.remainingText(), QStringLiteral("00:00:10"));
    EXPECT_EQ(engine.statusIntervalMs(), 0);

    prompter.answer(Button::Yes);
    engine.record();
    media.advance(2500);
    engine.statusUpdate();
    EXPECT_FALSE(engine.sliderEnabled());
    EXPECT_EQ(engine.elapsedText(), QStringLiteral("00:00:02"));
    // A recording has no fixed length, so the slider's range grows with it: position and maximum
    // are both 2500, nothing remains, and the slider cannot be dragged.
    EXPECT_EQ(engine.sliderMaximum(), 2500);
    EXPECT_EQ(engine.sliderPosition(), 2500);
    EXPECT_EQ(engine.remainingText(), QStringLiteral("00:00:00"));
    const TransportButtons recording = engine.buttons();
    EXPECT_TRUE(recording.stop && recording.pause);
    EXPECT_FALSE(recording.play || recording.record || recording.save || recording.skipBack);
    engine.pause();
    EXPECT_TRUE(engine.buttons().record) << "a held recording can go on";
    EXPECT_TRUE(engine.buttons().play);
    // Once stopped, the recording is the sound to play: the slider works again and its 2500 ms
    // show as two whole seconds remaining.
    engine.stop();
    engine.statusUpdate();
    EXPECT_TRUE(engine.sliderEnabled());
    EXPECT_EQ(engine.remainingText(), QStringLiteral("00:00:02"));
}

// 3725000 ms is 3725 s, or 1 h 2 min 5 s. As an unsigned 32-bit number, -1 becomes 4294967295 ms,
// which is 4294967 whole seconds or 1193 h 2 min 47 s.
TEST(VoiceEngine, TimeTexts) {
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{0, "00:00:00"},
                 {999, "00:00:00"},
                 {59999, "00:00:59"},
                 {3725000, "01:02:05"},
                 {-1, "1193:02:47"}}; // taken as unsigned
    for (const auto& c : cases)
        EXPECT_EQ(formatTime(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST_F(VoiceEngineDesk, WithoutSoundDevicesNothingIsLost) {
    const QByteArray old = folders.putSample("0000abcd.alp", 1500);
    media.input = media.output = false;
    VoiceEngine& engine = open(2);
    ASSERT_TRUE(engine.start());
    engine.decodeExisting();
    EXPECT_FALSE(engine.deviceNotice().isEmpty());
    EXPECT_FALSE(engine.buttons().play);
    EXPECT_FALSE(engine.buttons().record);
    EXPECT_TRUE(engine.buttons().exportWave);
    EXPECT_TRUE(engine.buttons().save);
    // With no output to play on, moving the slider must not start playback.
    engine.sliderMoved(700);
    EXPECT_EQ(media.mode(), MediaMode::Stopped);
    ASSERT_TRUE(engine.exportTo(folders.program.filePath(QStringLiteral("copy.wav"))));
    EXPECT_EQ(vox::readWaveFile(folders.program.filePath(QStringLiteral("copy.wav")))->lengthMs(),
              1500);
    ASSERT_TRUE(engine.saveAndClose());
    EXPECT_EQ(engine.result(), 1);
    // Nothing was recorded, so saving reports success and leaves the sample's bytes alone.
    EXPECT_EQ(readAll(folders.file("0000abcd.alp")), old);

    // With input present and output missing, the notice has to speak of playing. It is available
    // from construction, before start() is called.
    FakeMediaDevice quiet;
    quiet.output = false;
    EXPECT_TRUE(VoiceEngine(SoundpaneRequest{}, folders.work.path(), quiet, codec, prompter)
                    .deviceNotice()
                    .contains(QStringLiteral("played")));
}

} // namespace
