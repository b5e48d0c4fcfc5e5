// Whole sessions with the appointment conduit in the dispatch table: a
// handheld with a week of appointments, alarms and one voice alarm meets a
// desktop that never synchronised, then each side changes one day and they
// meet again.

#include "SchedulerDays.h"
#include "platform/files/Files.h"
#include "tests/platform/voxcodec/CodecSamples.h"
#include "tests/sync/session/SessionFixture.h"

#include <map>

namespace sessiontest {
namespace {

using scheduletest::Appt;
using scheduletest::simDay;

const std::string kDayDb = "Scheduler Appointment Database";
const std::string kVoiceDb = "Scheduler Voice Database";
constexpr quint32 kVoiceId = 0x500;
const QByteArray kSample = voxtest::codecSample("the dentist's alarm");
constexpr quint32 kChanged = kSchedulerChangeMark;
const QDate kMonday(2026, 3, 2);

Appt alarm(int from, int to, const char* text, quint32 key, quint32 number) {
    return {QTime(from, 0), QTime(to, 0), QString::fromUtf8(text), key, 2, 2, number, 0};
}

// The week as the handheld holds it at first: day record 1001 + i for
// Monday + i.
std::map<quint32, std::vector<Appt>> week() {
    std::map<quint32, std::vector<Appt>> days;
    for (int i = 0; i < 7; ++i)
        days[1001 + static_cast<quint32>(i)] = {
            scheduletest::appt(9, 10, "Standup", 2001 + static_cast<quint32>(i))};
    days[1002].push_back(alarm(14, 15, "Dentist", 2100, 1100));
    days[1003].push_back(
        {QTime(11, 30), QTime(12, 0), QStringLiteral("Call home"), 2101, 1, 3, 1101, kVoiceId});
    days[1005].push_back(alarm(18, 20, "Concert", 2102, 1102));
    return days;
}

class SchedulerSessionTest : public SessionTest {
protected:
    std::map<quint32, std::vector<Appt>> pdaDays() const {
        std::map<quint32, std::vector<Appt>> out;
        const std::optional<sim::SimDatabase> db = m_handheld.database(kDayDb);
        for (const sim::SimRecord& r : db.value().records) {
            const sim::Bytes body = r.body();
            DecodedDay day;
            EXPECT_EQ(
                DecodeSchedulerDayRecord(QByteArray(reinterpret_cast<const char*>(body.data()),
                                                    static_cast<qsizetype>(body.size())),
                                         day),
                DayDecode::Done);
            out[r.id] = scheduletest::apptsOf(day);
        }
        return out;
    }
    std::map<quint32, std::vector<Appt>> pcDays() const {
        std::map<quint32, std::vector<Appt>> out;
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        auto rs = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select RecordID, StartTime, EndTime, Content, Key, AlarmType, "
                           "AlarmTime, AlarmNumber, VoiceID from Scheduler order by RecordID, "
                           "StartTime"));
        for (; !rs.isEof(); rs.moveNext())
            out[static_cast<quint32>(rs.value(0).toLongLong())].push_back(
                {rs.value(1).toDateTime().time(), rs.value(2).toDateTime().time(),
                 rs.value(3).toString(), static_cast<quint32>(rs.value(4).toLongLong()),
                 static_cast<int>(rs.value(5).toLongLong()),
                 static_cast<int>(rs.value(6).toLongLong()),
                 static_cast<quint32>(rs.value(7).toLongLong()),
                 static_cast<quint32>(rs.value(8).toLongLong())});
        return out;
    }
    // Only the appointment conduits run, both ways; the handheld holds the
    // week dated `date`, with the voice alarm's attachment, and no repeating
    // appointments. The week as either side should hold it.
    std::map<quint32, std::vector<Appt>> appointmentsOnly(const QDateTime& date) {
        setAllOptions(0);
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName = "
                               "'Scheduler'"));
        const std::map<quint32, std::vector<Appt>> days = week();
        sim::SimDatabase records;
        records.name = kDayDb;
        for (const auto& [id, appts] : days)
            records.records.push_back(simDay(id, kMonday.addDays(id - 1001), date, appts));
        m_handheld.addDatabase(records);
        sim::SimDatabase voices;
        voices.name = kVoiceDb;
        sim::SimRecord voice;
        voice.id = kVoiceId;
        voice.date = scheduletest::packedDate(date);
        voice.fields = {sim::Bytes(kSample.begin(), kSample.end()), sim::Bytes{},
                        sim::Bytes{1, 0, 0, 0}};
        voices.records.push_back(voice);
        m_handheld.addDatabase(voices);
        // Repeating appointments and their exceptions follow the days.
        for (const char* name : {"Scheduler Repeat Database", "Scheduler Exception Database"}) {
            sim::SimDatabase empty;
            empty.name = name;
            m_handheld.addDatabase(empty);
        }
        return days;
    }
    void onCurrent(const QString& sql, const QVariantList& params) const {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        db.execute(sql, params);
    }
};

TEST_F(SchedulerSessionTest, AWeekCrossesWithItsVoiceAlarmAndBothSidesFollowEachOthersChange) {
    const SessionStepsOverride steps(SessionSteps{});
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    std::map<quint32, std::vector<Appt>> expected = appointmentsOnly(old);
    // A weekly repeat with one excepted Monday follows the days.
    sim::SimDatabase repeats;
    repeats.name = "Scheduler Repeat Database";
    sim::SimRecord repeat;
    repeat.id = 1201;
    repeat.date = scheduletest::packedDate(old);
    repeat.fields = {{0xE9, 0x03, 0, 0},
                     {1},
                     {0x7F, 3, 1, 9, 0, 60, 0},
                     {0xFF, 0xFF, 0xFF, 10, 0, 0xFF, 0xFF},
                     {1, 0, 0x81, 0},
                     {0},
                     {0, 0, 0, 0, 0, 0},
                     {0, 0, 0, 0},
                     {'S', 't', 'a', 'n', 'd', '-', 'u', 'p', 0},
                     {0xFF, 0xFF, 0xFF}};
    repeats.records.push_back(repeat);
    m_handheld.addDatabase(repeats);
    sim::SimDatabase exceptions;
    exceptions.name = "Scheduler Exception Database";
    sim::SimRecord exception;
    exception.id = 1202;
    exception.date = scheduletest::packedDate(old);
    exception.fields = {{0xE9, 0x03, 0, 0}, {0x7F, 3, 15, 0}};
    exceptions.records.push_back(exception);
    m_handheld.addDatabase(exceptions);

    ASSERT_TRUE(runSession());
    {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        auto rows = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select r.Content, e.ExceptionDate from SchRepeat r join SchException "
                           "e on e.RepeatNumber = r.RepeatNumber"));
        ASSERT_FALSE(rows.isEof()) << m_log.toStdString();
        EXPECT_EQ(rows.value(0).toString(), QStringLiteral("Stand-up"));
        EXPECT_EQ(rows.value(1).toDateTime().date(), QDate(2027, 3, 15));
    }
    // Every new day went back to the handheld as the desktop now holds it.
    EXPECT_TRUE(m_log.contains(QStringLiteral("Scheduler Sync to PDA: 7"))) << m_log.toStdString();
    EXPECT_FALSE(m_log.contains(QStringLiteral("Fail"))) << m_log.toStdString();
    EXPECT_EQ(pcDays(), expected);
    EXPECT_EQ(pdaDays(), expected);
    EXPECT_EQ(platform::files::readFile(userFile(QStringLiteral("SchVox/00000500.alp"))), kSample);

    // The desktop moves the dentist; the handheld adds a call on Wednesday.
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    onCurrent(QStringLiteral("update Scheduler set Content = ?, StartTime = ?, EndTime = ?, "
                             "ModifyDate = ?, Key = ? where Key = 2100"),
              {QStringLiteral("Dentist, moved"), QTime(16, 0), QTime(17, 0), later,
               static_cast<qint32>(2100 | kChanged)});
    sim::SimDatabase changed = *m_handheld.database(kDayDb);
    std::vector<Appt> wednesday = expected[1003];
    wednesday.push_back(scheduletest::appt(17, 18, "Call the plumber", 3000 | kChanged));
    changed.put(simDay(1003, kMonday.addDays(2), later.addSecs(60), wednesday));
    m_handheld.addDatabase(changed);
    m_handheld.clearTranscript();

    ASSERT_TRUE(runSession());
    EXPECT_FALSE(m_log.contains(QStringLiteral("Fail"))) << m_log.toStdString();
    expected[1002][1] = {
        QTime(16, 0), QTime(17, 0), QStringLiteral("Dentist, moved"), 2100, 2, 2, 1100, 0};
    expected[1003].push_back(scheduletest::appt(17, 18, "Call the plumber", 3000));
    EXPECT_EQ(pcDays(), expected);
    EXPECT_EQ(pdaDays(), expected);
    EXPECT_EQ(m_handheld.database(kVoiceDb)->records.size(), 1u);
    EXPECT_EQ(countCommand("EndSchedulerSync"), 1) << commandLog();
}

// The handheld refuses to read one day of the week in the first session: the
// day is carried, and Scheduler does not say OK. The next session brings it
// whole, although by then its entries look unchanged and made on the
// handheld: every appointment is on the PC and still on the handheld.
TEST_F(SchedulerSessionTest, ADayWhoseReadWasRefusedCrossesWholeInTheNextSession) {
    const SessionStepsOverride steps(SessionSteps{});
    const std::map<quint32, std::vector<Appt>> expected =
        appointmentsOnly(QDateTime::currentDateTime().addDays(-2));
    m_handheld.injectFault(sim::Command::ReadRecord, sim::Fault::refuse(0x1D).forRecord(1003), 0);

    ASSERT_TRUE(runSession());
    EXPECT_TRUE(m_log.contains(QStringLiteral("day record 1003 could not be read")))
        << m_log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("Scheduler Fail"))) << m_log.toStdString();
    EXPECT_FALSE(m_log.contains(QStringLiteral("Scheduler OK"))) << m_log.toStdString();
    EXPECT_EQ(pcDays().count(1003), 0u);
    EXPECT_EQ(pdaDays(), expected) << commandLog();

    m_handheld.clearFaults();
    m_handheld.clearTranscript();
    ASSERT_TRUE(runSession());
    // The log keeps the newest session first.
    const QString newest = m_log.left(m_log.indexOf(QStringLiteral("Pi-Vane"), 1));
    EXPECT_FALSE(newest.contains(QStringLiteral("Fail"))) << m_log.toStdString();
    EXPECT_TRUE(newest.contains(QStringLiteral("Scheduler OK"))) << m_log.toStdString();
    EXPECT_EQ(pcDays(), expected);
    EXPECT_EQ(pdaDays(), expected) << commandLog();
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
