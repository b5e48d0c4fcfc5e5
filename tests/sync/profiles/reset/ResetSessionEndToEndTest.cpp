// Whole sessions of Pivane's with the steps as built: a reset handheld
// restored from the PC gets its id ranges and the Scheduler's counter record,
// and a normal session copies the handheld's settings.

#include "sync/profiles/SchedulerServices.h"
#include "tests/sync/session/SessionFixture.h"

#include <QtEndian>

namespace {

using namespace sessiontest;

// Runs complete sessions against the simulated handheld and judges them by what they leave behind:
// records and id ranges in the simulator, rows in the PC databases and the log of commands. The
// helpers open the user's database files by path, one statement at a time, so they work both
// before and after a session. Everything a session should meet, from tables and records to the
// scripted dialog answer, has to be in place before runSession, which carries it through to the
// end.
class ResetSessionEndToEndTest : public SessionTest {
protected:
    void onCurrentDb(const QString& sql) {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
        db.execute(sql);
    }
    QString settingValue(const char* item, const char* subItem) {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("AppDB.mdb")));
        const platform::db::Recordset rows = db.openRecordset(
            platform::db::RecordsetType::Snapshot,
            QStringLiteral("select SystemValue from SystemSetting where SystemSettingItem = ? "
                           "and SystemSettingSubItem = ?"),
            {QString::fromLatin1(item), QString::fromLatin1(subItem)});
        // A missing row and a Null value both come back as a null string, so a test can only tell
        // them from a setting that has text.
        return rows.isEof() || rows.isNull(0) ? QString() : rows.value(0).toString();
    }
};

// Puts the low byte first whatever the byte order of the PC: 1301 is 0x0515 and becomes 15 05 00
// 00.
sim::Bytes le32(quint32 value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

TEST_F(ResetSessionEndToEndTest, RestoredHandheldGetsItsIdRangesAndCounterRecord) {
    setAllOptions(0);
    // Tables of the test's own, whatever the templates carry by now.
    onCurrentDb(QStringLiteral("drop table if exists Memo"));
    onCurrentDb(QStringLiteral("drop table if exists Scheduler"));
    onCurrentDb(QStringLiteral("create table Memo (RecordID INTEGER, ModifyDate DATETIME TEXT, "
                               "Category INTEGER, Secret YESNO INTEGER, Lock YESNO INTEGER)"));
    onCurrentDb(QStringLiteral("insert into Memo (RecordID) values (5000)"));
    onCurrentDb(QStringLiteral("create table Scheduler (RecordID INTEGER, ModifyDate DATETIME "
                               "TEXT, Category INTEGER, Secret YESNO INTEGER, Lock YESNO "
                               "INTEGER, AlarmNumber INTEGER, Key INTEGER)"));
    // The id, the alarm number and the key all differ, so the results below show which column each
    // number was taken from.
    onCurrentDb(QStringLiteral(
        "insert into Scheduler (RecordID, AlarmNumber, Key) values (1500, 1300, 1400)"));
    for (const char* name : {"Memo Database", "Phonebook Database"}) {
        sim::SimDatabase db;
        db.name = name;
        m_handheld.addDatabase(db);
    }
    sim::SimDatabase scheduler;
    scheduler.name = "Scheduler Appointment Database";
    sim::SimRecord counter;
    counter.id = kSchedulerCounterRecordId;
    // The counters start at 1, 2 and 3 rather than alike, so that a swap between them would show
    // after the session.
    counter.fields = {sim::Bytes{0}, sim::Bytes{0}, le32(1), le32(2), le32(3)};
    scheduler.records.push_back(counter);
    m_handheld.addDatabase(scheduler);
    m_handheld.setState(sim::PdaState::Reset);
    m_prompter.expect(QStringLiteral("dialog-176"), platform::ui::Button::Yes);

    ASSERT_TRUE(runSession());

    EXPECT_EQ(g_bResetAccepted, 1);
    const auto range = [this](const char* name) {
        return m_handheld.database(name)->idRange.value_or(sim::SimIdRange{});
    };
    // In both tables filled here the first number lies 999 below the only RecordID: 5000 - 999 =
    // 4001 for Memo and 1500 - 999 = 501 for Scheduler.
    EXPECT_EQ(range("Memo Database"), (sim::SimIdRange{4001, 1000})) << commandLog();
    EXPECT_EQ(range("Phonebook Database"), (sim::SimIdRange{1, 1002}));
    EXPECT_EQ(range("Scheduler Appointment Database"), (sim::SimIdRange{501, 0}));
    EXPECT_EQ(countCommand("SetIdRange"), 3);
    EXPECT_EQ(countCommand("EndIdReset"), 1);

    const std::optional<sim::SimDatabase> after =
        m_handheld.database("Scheduler Appointment Database");
    const sim::SimRecord* written = after->find(kSchedulerCounterRecordId);
    ASSERT_NE(written, nullptr);
    // The size is asserted, not just expected, because the lines below index up to field 4.
    ASSERT_EQ(written->fields.size(), 5u);
    // The old counters are added to, not replaced: 1 + 1300 (AlarmNumber), 2 + 1400 (Key) and 3 +
    // 1000.
    EXPECT_EQ(written->fields[2], le32(1301));
    EXPECT_EQ(written->fields[3], le32(1402));
    EXPECT_EQ(written->fields[4], le32(1003));
    // The range was sent before the System step and the conduits.
    const std::vector<std::string> names = commandNames();
    // Both searches run over the one vector, as their iterators are compared. A missing EndIdReset
    // fails too, since its search would give end().
    EXPECT_LT(std::find(names.begin(), names.end(), "EndIdReset"),
              std::find(names.begin(), names.end(), "BeginSystemTransfer"));
    EXPECT_TRUE(sentClosingBytes());
    expectCommonTail();
}

TEST_F(ResetSessionEndToEndTest, NormalSessionCopiesTheSystemSettings) {
    setAllOptions(0);
    sim::SimRecord country;
    country.id = 1003;
    // The bytes of field 1 map to settings by position: byte 0 is REGIONALSETTING (3), byte 1
    // DATEFORMAT (2) and byte 2 TIMEFORMAT (0).
    country.fields = {sim::Bytes{0}, sim::Bytes{3, 2, 0, 1, 1, 0}};
    ASSERT_TRUE(m_handheld.addRecord("SySetupDatabase", country));

    ASSERT_TRUE(runSession());

    EXPECT_EQ(settingValue("COUNTRY", "REGIONALSETTING"), QStringLiteral("3"));
    EXPECT_EQ(settingValue("COUNTRY", "DATEFORMAT"), QStringLiteral("2"));
    EXPECT_EQ(settingValue("COUNTRY", "TIMEFORMAT"), QStringLiteral("0"));
    EXPECT_EQ(settingValue("CLOCK", "AUTOTIMEOFF"), QStringLiteral("0"));
    // The handheld is not put into the reset state here, so no id range may be sent.
    EXPECT_EQ(countCommand("SetIdRange"), 0);
    EXPECT_EQ(countCommand("EndIdReset"), 0);
    EXPECT_TRUE(sentClosingBytes());
    expectCommonTail();
}

} // namespace

PIVANE_SESSION_TEST_MAIN
