// Whole sessions with the to-do conduit in the dispatch table: a handheld
// to-do with a spoken alarm and a desktop to-do with its own cross both ways,
// samples included, and a second session finds nothing left to carry.

#include "platform/files/Files.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaText.h"
#include "tests/platform/voxcodec/CodecSamples.h"
#include "tests/sync/session/SessionFixture.h"

#include <QDir>
#include <QtEndian>
#include <map>

namespace sessiontest {
namespace {

const std::string kToDoDb = "To Do List Database";
const std::string kSoundDb = "To Do Sound Database";
// The id fits in one byte, so the little-endian voice field below can spell it as kPdaVoice
// followed by three zeros.
constexpr quint32 kPdaVoice = 0x70;
constexpr quint32 kPcToDo = 0x7FFFFFFE;
constexpr quint32 kPcVoice = 0x7FFFFFFD;
const QDateTime kOld(QDate(2026, 1, 10), QTime(10, 0, 0));
const QByteArray kPdaSample = voxtest::codecSample("the handheld's sample");
const QByteArray kPcSample = voxtest::codecSample("the PC's sample");

sim::Bytes simBytes(const QByteArray& bytes) {
    return sim::Bytes(bytes.begin(), bytes.end());
}

QByteArray plain(const sim::Bytes& bytes) {
    // The size is passed along because a sample may hold zero bytes, at which a C string would
    // end.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

quint32 packedOld() {
    return PackPdaDateTime(OleDateToPdaDateTime(kOld));
}

// What a to-do is, as either side holds it.
struct ToDoSeen {
    QString content;
    int alarmStatus = 0;
    quint32 voiceId = 0;
    bool operator==(const ToDoSeen&) const = default;
};

// GoogleTest finds this operator through the namespace of the type and uses it when two maps
// differ; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const ToDoSeen& t) {
    return out << t.content.toStdString() << " status " << t.alarmStatus << " voice " << std::hex
               << t.voiceId;
}

class ToDoSessionTest : public SessionTest {
protected:
    void toDosOnly(int option = 3) {
        // The zero for all options has to come before the to-do's own option, which it would
        // otherwise overwrite. Option 3 runs both ways, and 2 lets the handheld override the
        // desktop. The ASSERT_TRUE lines further down return from this function, which therefore
        // must stay void.
        setAllOptions(0);
        setToDoOption(option);
        sim::SimRecord toDo;
        toDo.id = 1001;
        toDo.date = packedOld();
        // The order is that of the to-do record: completed, alarm status, priority, content, due
        // date, alarm date, voice id. Status 2 with the id 0x70 ties the to-do to the sound record
        // added below under the same id.
        toDo.fields = {{0},
                       {2},
                       {1},
                       simBytes(TextToPda(u"Water the plants")),
                       simBytes(TextToPda(u"2026/07/01")),
                       simBytes(TextToPda(u"2026/06/30")),
                       {kPdaVoice, 0, 0, 0}};
        sim::SimDatabase toDos;
        toDos.name = kToDoDb;
        toDos.records.push_back(toDo);
        m_handheld.addDatabase(toDos);
        sim::SimRecord voice;
        voice.id = kPdaVoice;
        voice.date = packedOld();
        voice.fields = {simBytes(kPdaSample), {}};
        sim::SimDatabase sounds;
        sounds.name = kSoundDb;
        sounds.records.push_back(voice);
        m_handheld.addDatabase(sounds);

        // The viewer's to-do with a recorded alarm: its row, its attachment
        // and the sample beside it.
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        db.execute(QStringLiteral("insert into ToDo (RecordID, ModifyDate, Category, Content, "
                                  "AlarmStatus, Priority, VoiceID) values (?, ?, 0, ?, 3, 2, ?)"),
                   {static_cast<qint32>(kPcToDo), kOld, QStringLiteral("Made on the PC"),
                    static_cast<qint32>(kPcVoice)});
        // The file name is the attachment's id in eight lower-case hex digits: 0x7FFFFFFD gives
        // 7ffffffd.alp. The sample written below must have the same name, as pcSamples() finds it
        // through this column.
        db.execute(QStringLiteral("insert into ToDoVoice (RecordID, ModifyDate, Category, "
                                  "Filename) values (?, ?, 0, '7ffffffd.alp')"),
                   {static_cast<qint32>(kPcVoice), kOld});
        ASSERT_TRUE(QDir().mkpath(userFile(QStringLiteral("TodoVox"))));
        ASSERT_TRUE(platform::files::writeFile(userFile(QStringLiteral("TodoVox/7ffffffd.alp")),
                                               kPcSample));
        // 2147483645 is 0x7FFFFFFD, the lower of the two desktop ids used above, so a change of
        // those ids has to be carried over here.
        onAppDb(QStringLiteral("update ApplicationDB set NewPC = 2147483645 where DatabaseName "
                               "in ('ToDo', 'ToDoVoice')"));
    }

    void setToDoOption(int option) {
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = ? where DatabaseName = "
                               "'ToDo'"),
                {option});
    }

    std::map<quint32, ToDoSeen> pdaToDos() const {
        std::map<quint32, ToDoSeen> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kToDoDb);
        // value() throws when the handheld has no such database, so a lost database fails the test
        // instead of passing for an empty one.
        for (const sim::SimRecord& r : db.value().records) {
            const QByteArray voice = plain(r.fields.at(6));
            out[r.id] = {TextFromPda(plain(r.fields.at(3))), r.fields.at(1).at(0),
                         qFromLittleEndian<quint32>(voice.constData())};
        }
        return out;
    }
    std::map<quint32, ToDoSeen> pcToDos() const {
        std::map<quint32, ToDoSeen> out;
        // The file is opened anew on each call, after the session is over, so the result is what
        // the session left in it.
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        auto rows = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select RecordID, Content, AlarmStatus, VoiceID from ToDo"));
        for (; !rows.isEof(); rows.moveNext())
            out[static_cast<quint32>(rows.value(0).toLongLong())] = {
                rows.value(1).toString(), static_cast<int>(rows.value(2).toLongLong()),
                static_cast<quint32>(rows.value(3).toLongLong())};
        return out;
    }
    // Records read, written or deleted from the to-do exchange on (the
    // session's set-up steps read a record of their own).
    int transfersFromToDosOn() const {
        int count = 0;
        bool toDos = false;
        for (const sim::CommandLogEntry& entry : m_handheld.commandLog()) {
            // Once set by the opening of the to-do list, the flag is never taken back, so
            // transfers on databases opened later count too, the sound database among them if it
            // follows.
            toDos = toDos || (entry.name == "OpenDatabase" &&
                              entry.arguments.find(kToDoDb) != std::string::npos);
            for (const char* transfer :
                 {"ReadRecord", "WriteRecord", "WriteLargeRecord", "DeleteRecord"})
                count += toDos && entry.name == transfer ? 1 : 0;
        }
        return count;
    }
    // Attachment id -> sample, on the handheld and on the PC (row and file).
    std::map<quint32, QByteArray> pdaSamples() const {
        std::map<quint32, QByteArray> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kSoundDb);
        for (const sim::SimRecord& r : db.value().records)
            out[r.id] = plain(r.fields.at(0));
        return out;
    }
    std::map<quint32, QByteArray> pcSamples() const {
        std::map<quint32, QByteArray> out;
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        auto rows = db.openRecordset(platform::db::RecordsetType::Snapshot,
                                     QStringLiteral("select RecordID, Filename from ToDoVoice"));
        // A row whose file cannot be read gets "(no file)", which keeps it apart from a good
        // sample and from a row that is missing.
        for (; !rows.isEof(); rows.moveNext())
            out[static_cast<quint32>(rows.value(0).toLongLong())] =
                platform::files::readFile(
                    userFile(QStringLiteral("TodoVox/") + rows.value(1).toString()))
                    .value_or(QByteArray("(no file)"));
        return out;
    }
};

TEST_F(ToDoSessionTest, ToDosWithAVoiceAlarmCrossBothWays) {
    // The override is a named local so that it lasts through both sessions.
    const SessionStepsOverride steps(SessionSteps{});
    toDosOnly();

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("To Do List OK"))) << m_log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("To Do List Sync to PDA: 1"))) << m_log.toStdString();
    // The ids stay the same on both sides, so one map serves for the PC and the handheld. The
    // voice ids in it are also the keys of the samples map below.
    const std::map<quint32, ToDoSeen> toDos = {
        {1001, {QStringLiteral("Water the plants"), 2, kPdaVoice}},
        {kPcToDo, {QStringLiteral("Made on the PC"), 3, kPcVoice}}};
    EXPECT_EQ(pcToDos(), toDos);
    EXPECT_EQ(pdaToDos(), toDos);
    const std::map<quint32, QByteArray> samples = {{kPdaVoice, kPdaSample}, {kPcVoice, kPcSample}};
    EXPECT_EQ(pcSamples(), samples);
    EXPECT_EQ(pdaSamples(), samples);

    // Without this the transfers of the first session would still be in the command log and be
    // counted below.
    m_handheld.clearTranscript();
    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("To Do List OK"))) << m_log.toStdString();
    // Deletions count as well, so a session that took the records just exchanged for lost ones
    // would show here.
    EXPECT_EQ(transfersFromToDosOn(), 0) << commandLog();
    EXPECT_EQ(pcToDos(), toDos);
    EXPECT_EQ(pdaSamples(), samples);
}

// The handheld overrides the desktop: the to-do it holds comes over with the
// voice of its alarm, and the PC's own to-do goes with its attachment. A
// two-way session after it finds the voice on both sides, where it stays
// (left behind on the handheld alone, it would look deleted on the desktop
// and go there too).
TEST_F(ToDoSessionTest, AToDoTheHandheldOverridesWithKeepsItsVoice) {
    const SessionStepsOverride steps(SessionSteps{});
    // The desktop's own to-do and its attachment are seeded here too. Neither is in the maps
    // expected below, which is how the test sees that the override removed them from the PC.
    toDosOnly(2);

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("To Do List OK"))) << m_log.toStdString();
    const std::map<quint32, ToDoSeen> toDos = {
        {1001, {QStringLiteral("Water the plants"), 2, kPdaVoice}}};
    EXPECT_EQ(pcToDos(), toDos);
    const std::map<quint32, QByteArray> samples = {{kPdaVoice, kPdaSample}};
    EXPECT_EQ(pcSamples(), samples);
    EXPECT_EQ(pdaSamples(), samples);

    // Nothing is seeded again: the second session starts from what the first one left, with just
    // the to-do's option changed.
    setToDoOption(3);
    m_handheld.clearTranscript();
    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("To Do List OK"))) << m_log.toStdString();
    EXPECT_EQ(pcToDos(), toDos);
    EXPECT_EQ(pdaToDos(), toDos);
    EXPECT_EQ(pcSamples(), samples);
    EXPECT_EQ(pdaSamples(), samples);
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
