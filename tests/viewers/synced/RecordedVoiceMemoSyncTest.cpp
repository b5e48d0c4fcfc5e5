// A voice memo recorded in Talknote (the wave encoded by the codec stand-in,
// as the voice dialog saves it) crosses to the simulated handheld in a
// session and comes back from it with the same title and the same sample
// bytes; Talknote then lists it.

#include "platform/ui/ScriptedPrompter.h"
#include "platform/voxcodec/VoxCodec.h"
#include "platform/voxcodec/WaveFile.h"
#include "tests/sync/session/SessionFixture.h"
#include "viewers/common/RecordDoc.h"
#include "viewers/common/RecordList.h"
#include "viewers/talknote/TalknoteProgram.h"
#include "viewers/talknote/VoiceMemoRecorder.h"

#include <QFile>
#include <cmath>

namespace sessiontest {
namespace {

const std::string kVoxDb = "VoxMemoDatabase";

class RecordedVoiceMemoSyncTest : public SessionTest {
protected:
    void syncOption(int option) {
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = ? where DatabaseName = "
                               "'Voice'"),
                {option});
    }
    QByteArray sampleOf(qint32 id) const {
        QFile in(userFile(QStringLiteral("Vox/") + viewer::attachmentName(id, ".alp")));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // The voice dialog saving a recording: a second of a tone, encoded into
    // the sample file it was given in the current folder.
    static int recordTone(int mode, QString, QString* sampleFile, QString* title, int, QString) {
        EXPECT_EQ(mode, 1);
        platform::voxcodec::PcmWave wave;
        for (int i = 0; i < 8000; ++i)
            wave.samples.push_back(static_cast<qint16>(8000 * std::sin(i * 0.3)));
        if (!platform::voxcodec::writeWaveFile(QStringLiteral("KavriX.wav"), wave))
            return 0;
        const bool encoded =
            platform::voxcodec::encodeWaveFile(QStringLiteral("KavriX.wav"), *sampleFile, 8000).ok;
        QFile::remove(QStringLiteral("KavriX.wav"));
        *title = QStringLiteral("Tone\r\nsecond line");
        return encoded ? 1 : 0;
    }

    talknote::TalknoteProgram m_program;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
};

TEST_F(RecordedVoiceMemoSyncTest, RecordedInTheViewerCrossesAndComesBackWithItsSample) {
    const SessionStepsOverride steps(SessionSteps{});
    setAllOptions(0);
    syncOption(3);
    sim::SimDatabase database;
    database.name = kVoxDb;
    m_handheld.addDatabase(database);

    qint32 id = 0;
    {
        viewer::RecordDoc doc(m_program, m_prompter);
        ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
        id = talknote::VoiceMemoRecorder(doc, &RecordedVoiceMemoSyncTest::recordTone).recordNew();
    }
    ASSERT_NE(id, 0);
    const QByteArray recorded = sampleOf(id);
    ASSERT_GT(recorded.size(), 1000);

    ASSERT_TRUE(runSession());
    ASSERT_EQ(m_handheld.database(kVoxDb)->records.size(), 1u) << m_log.toStdString();

    // The desktop's memo goes, row and file; the handheld's copy comes back.
    platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")))
        .execute(QStringLiteral("delete from Voice"));
    ASSERT_TRUE(
        QFile::remove(userFile(QStringLiteral("Vox/") + viewer::attachmentName(id, ".alp"))));
    syncOption(2);
    ASSERT_TRUE(runSession());
    EXPECT_EQ(sampleOf(id), recorded);

    viewer::RecordDoc doc(m_program, m_prompter);
    ASSERT_TRUE(doc.open(programFile(QString()), QStringLiteral("Ann Lee")));
    viewer::RecordList list(doc);
    list.refill(0);
    ASSERT_EQ(list.model()->rowCount(), 1);
    EXPECT_EQ(list.model()->rowAt(0).id, id);
    EXPECT_EQ(list.model()->rowAt(0).texts.at(0), QStringLiteral("Tone\r\nsecond line"));
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
