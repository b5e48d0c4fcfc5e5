// A to-do with a voice alarm recorded in Chorebook (through Soundpane's
// rules and the codec stand-in, on a sound device the test drives) crosses
// to the simulated handheld with the same sample bytes, and they come back
// from it once the desktop has lost its file.

#include "libraries/soundpane/VoiceEngine.h"
#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sync/link/PdaDate.h"
#include "tests/libraries/soundpane/SoundpaneFakes.h"
#include "tests/sync/session/SessionFixture.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/chorebook/ToDoEdit.h"
#include "viewers/common/RecordDoc.h"

#include <QDir>

namespace sessiontest {
namespace {

// Records a voice alarm through the real recording engine on a fake sound device, saves a to-do
// with it and follows the sample to the handheld and back. The recording is made first, then the
// form that uses it is saved, and the sample file's bytes are kept as the reference for later
// comparisons. After the first session the test removes the file and gives the handheld's sound
// record a later date, so that the second session has a reason to send it back.
const std::string kToDoDb = "To Do List Database";
// The sample travels in a database apart from the to-do's text, so both must exist on the handheld
// before the session.
const std::string kSoundDb = "To Do Sound Database";

class RecordedToDoSyncTest : public SessionTest {
protected:
    void syncOption(int option) {
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = ? where DatabaseName = "
                               "'ToDo'"),
                {option});
    }

    chorebook::ChorebookProgram m_program;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

TEST_F(RecordedToDoSyncTest, ARecordedVoiceAlarmCrossesAndComesBack) {
    const SessionStepsOverride steps(SessionSteps{});
    setAllOptions(0);
    syncOption(3);
    for (const std::string& name : {kToDoDb, kSoundDb}) {
        sim::SimDatabase database;
        database.name = name;
        m_handheld.addDatabase(database);
    }
    // The recording template the voice dialog starts from.
    ASSERT_TRUE(platform::voxcodec::writeWaveFile(programFile(QStringLiteral("KavriX.dat")),
                                                  platform::voxcodec::PcmWave{}));

    qint32 voice = 0;
    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        soundpane::testing::FakeMediaDevice media;
        soundpane::VoxSampleCodec codec;
        // Stands in for the voice dialog. It captures the local device and codec by reference, so
        // it may only be called inside this block.
        const chorebook::VoiceRecorder recorder = [&](int mode, const QString& programFolder,
                                                      QString* sample, QString* title,
                                                      int askTitle) {
            // The request takes the current values behind the pointers: the sample's name and the
            // title the caller prepared.
            soundpane::SoundpaneRequest request{mode, programFolder, *sample, *title,
                                                askTitle != 0};
            soundpane::VoiceEngine engine(request, QDir::currentPath(), media, codec, m_prompter);
            // If the start fails, nothing is recorded and the engine's own result goes back to the
            // caller.
            if (!engine.start())
                return engine.result();
            engine.record();
            // The fake device moves only when told to, so the recording's length doesn't depend on
            // real time.
            media.advance(700);
            engine.stop();
            engine.saveAndClose();
            return engine.result();
        };
        bool recorded = false;
        // Comes before the form is saved, so that the new to-do can take up the recorded sample.
        ASSERT_EQ(chorebook::RecordVoice(doc, m_program, true, 0, recorded, recorder), 1);
        chorebook::ToDoForm form =
            chorebook::NewToDoForm(QDateTime(QDate(2026, 7, 1), QTime(9, 0)));
        form.content = QStringLiteral("Call the dentist");
        form.alarmOn = true;
        // Needed besides `alarmOn`: together they make the alarm a spoken one.
        form.voiceAlarm = true;
        ASSERT_EQ(chorebook::SaveToDoForm(doc, m_program, form, true, 0).result,
                  chorebook::SaveOutcome::Result::Saved);
        // Voice ids are given out downwards, so the one just used lies one above the next free id.
        voice = doc.newSecondId() + 1;
    }
    const QString samplePath =
        userFile(QStringLiteral("TodoVox/") + chorebook::VoiceFileName(voice));
    // A missing file reads as empty and fails the size check below. Without that check, two empty
    // samples could later pass as equal.
    const QByteArray sample = platform::files::readFile(samplePath).value_or(QByteArray());
    ASSERT_GT(sample.size(), 100);
    ASSERT_TRUE(platform::voxcodec::decodeSample(sample).has_value());

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("To Do List OK"))) << m_log.toStdString();
    const std::optional<sim::SimDatabase> sounds = m_handheld.database(kSoundDb);
    ASSERT_EQ(sounds.value().records.size(), 1u);
    // The sound record carries the voice's id, not the to-do's.
    EXPECT_EQ(sounds->records.front().id, static_cast<quint32>(voice));
    const sim::Bytes& sent = sounds->records.front().fields.at(0);
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(sent.data()), static_cast<qsizetype>(sent.size())),
        sample);
    ASSERT_EQ(m_handheld.database(kToDoDb).value().records.size(), 1u);

    // The desktop loses the sample; the handheld, which changed its copy
    // since, gives the same bytes back.
    ASSERT_TRUE(platform::files::removeFile(samplePath));
    sim::SimDatabase changed = *sounds;
    // An hour ahead of now, so the sound record counts as changed after the session that has just
    // run.
    changed.records.front().date =
        PackPdaDateTime(OleDateToPdaDateTime(QDateTime::currentDateTime().addSecs(3600)));
    // Puts the changed copy back under the same name. The option stays at 3 here: only the file
    // was lost, and the desktop's rows are still in place.
    m_handheld.addDatabase(changed);
    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("To Do List OK"))) << m_log.toStdString();
    platform::db::Database current =
        platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
    // The join gives a row only if the to-do still points to an existing voice row, so `isEof`
    // catches the loss of either.
    const platform::db::Recordset back = current.openRecordset(
        platform::db::RecordsetType::Snapshot,
        QStringLiteral("select t.Content, t.AlarmStatus, v.Filename from ToDo t join ToDoVoice v "
                       "on v.RecordID = t.VoiceID where t.RecordID >= 0"));
    ASSERT_FALSE(back.isEof());
    EXPECT_EQ(back.value(0).toString(), QStringLiteral("Call the dentist"));
    // The stored status of a to-do saved with both `alarmOn` and `voiceAlarm`.
    EXPECT_EQ(back.value(1).toLongLong(), 2);
    // Reads the file named in the voice row, so that the row and the restored sample are shown to
    // belong together.
    EXPECT_EQ(
        platform::files::readFile(userFile(QStringLiteral("TodoVox/") + back.value(2).toString()))
            .value_or(QByteArray()),
        sample);
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
