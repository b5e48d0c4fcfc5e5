// How whole sessions end when something goes wrong, through the steps the
// program itself wires (no test hooks): the questions after a handheld reset,
// a conduit that fails while the handheld still answers, a program folder that
// is gone, and questions nobody can answer because there is no display.

#include "SessionFixture.h"
#include "platform/ui/Unattended.h"

namespace sessiontest {
namespace {

using platform::ui::Button;

const std::string kAnniversaryDb = "Anniversaries Database";

class SessionEndingsTest : public SessionTest {
protected:
    // The handheld already knows two PCs ("22"); this PC's user was station "11".
    void handheldOfTwoOtherPcs() {
        sim::SimDatabase setup = *m_handheld.database("SySetupDatabase");
        sim::SimRecord station;
        station.id = 1021;
        station.fields = {sim::Bytes{21}, sim::Bytes{'2', '2'}};
        setup.records.push_back(station);
        m_handheld.addDatabase(setup);
        platform::db::Database profile =
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("update UserData set StationNo = '11'"));
    }
    void onlyAnniversariesBothWays() {
        setAllOptions(0);
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = 3 where DatabaseName = "
                               "'Anniversary'"));
    }
};

// Yes in 176 sets the direction for the restore; Cancel in the station dialog
// then ends the session without closing bytes and log, and the direction does
// not outlive it.
TEST_F(SessionEndingsTest, CancelInTheStationDialogAfterARestoreLeavesNoDirection) {
    m_handheld.setState(sim::PdaState::Reset);
    handheldOfTwoOtherPcs();
    m_prompter.expect(QStringLiteral("dialog-176"), Button::Yes)
        .expect(QStringLiteral("dialog-200"), Button::Cancel);
    ASSERT_TRUE(runSession());
    EXPECT_FALSE(sentClosingBytes()) << commandLog();
    EXPECT_FALSE(logFileExists());
    EXPECT_EQ(countCommand("BeginSync"), 0);
    expectCommonTail();
    EXPECT_EQ(g_nSessionDirection, 0);
}

// No in 176, then Cancel in 179: no closing bytes, nothing synchronised, and
// the user's log says the session was ended there.
TEST_F(SessionEndingsTest, CancelInTheClearPcWarningIsAnEarlyExitTheLogTells) {
    m_handheld.setState(sim::PdaState::Reset);
    m_prompter.expect(QStringLiteral("dialog-176"), Button::No)
        .expect(QStringLiteral("dialog-179"), Button::Cancel);
    ASSERT_TRUE(runSession());
    EXPECT_FALSE(sentClosingBytes()) << commandLog();
    const QString log = logFile();
    EXPECT_TRUE(log.contains(QStringLiteral("Terminated by user"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Session not finished: ended by the user at the "
                                            "question \"PDA has been reset or last "
                                            "synchronization was failed, do you want to restore "
                                            "the data from PC?\"")))
        << log.toStdString();
    EXPECT_EQ(countCommand("BeginSync"), 0);
    expectCommonTail();
}

// A conduit that fails while the handheld still answers ends the session with
// the closing bytes and the conduit's log line; the "Connection Loss" notice
// is for a link that stopped answering, and none is shown.
TEST_F(SessionEndingsTest, ARefusedDatabaseOpenEndsWithoutAConnectionLoss) {
    onlyAnniversariesBothWays(); // the handheld has no anniversary database
    ASSERT_TRUE(runSession());
    EXPECT_EQ(m_connectionLosses, 0) << commandLog();
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_TRUE(logFile().contains(QStringLiteral("Anniversaries Fail"))) << m_log.toStdString();
    expectCommonTail();
}

TEST_F(SessionEndingsTest, AFullHandheldEndsWithoutAConnectionLoss) {
    onlyAnniversariesBothWays();
    sim::SimDatabase anniversaries;
    anniversaries.name = kAnniversaryDb;
    m_handheld.addDatabase(anniversaries);
    platform::db::Database current =
        platform::db::openDatabase(userFile(QStringLiteral("Current.mdb")));
    current.execute(QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, "
                                   "Content, AnniYear, AnniMonth, AnniDay, InputYear) values "
                                   "(2147483646, ?, 0, ?, 1990, 7, 8, 1990)"),
                    {QDateTime::currentDateTime(), QString(300, QLatin1Char('m'))});
    // Room for the session's own setup records, none for the anniversary.
    m_handheld.setMemoryCapacity(m_handheld.memoryUsed() + 64);
    m_prompter.answer(Button::Ok); // "Not enough memory on PDA ..."

    ASSERT_TRUE(runSession());
    EXPECT_EQ(g_bPdaMemoryFull, 1);
    EXPECT_EQ(m_connectionLosses, 0) << commandLog();
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_TRUE(logFile().contains(QStringLiteral("Anniversaries Fail"))) << m_log.toStdString();
    expectCommonTail();
}

// A program folder that is gone is not made the current directory: the
// session goes on where it is.
TEST_F(SessionEndingsTest, AMissingProgramFolderIsNotEntered) {
    const SessionStepsOverride steps(SessionSteps{});
    ASSERT_TRUE(QDir::setCurrent(m_programDir.path()));
    const QString gone = m_programDir.filePath(QStringLiteral("moved-away"));
    ASSERT_TRUE(platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                               platform::settings::kSharedKey,
                                               QStringLiteral("AppPath"), gone));
    setAllOptions(0);
    ASSERT_TRUE(runSession());
    EXPECT_EQ(QDir::currentPath(), QDir(m_programDir.path()).canonicalPath());
    EXPECT_TRUE(sentClosingBytes());
    EXPECT_TRUE(logFile().startsWith(QStringLiteral("Pi-Vane  ")));
}

// Without a display every question takes the answer that changes nothing, at
// once, and the session's log says what was asked and answered.
TEST_F(SessionEndingsTest, WithoutADisplayQuestionsTakeTheirDefaultAndAreLogged) {
    m_handheld.setState(sim::PdaState::Reset);
    platform::ui::UnattendedPrompter unattended;
    const platform::ui::ScopedPrompter nobody(unattended);
    ASSERT_TRUE(runSession());
    // 176 answers No, 179 Cancel: the PC's records are not touched.
    EXPECT_TRUE(m_log.contains(QStringLiteral("No display: \"Pi-Vane: PDA has been reset")))
        << m_log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("answered No"))) << m_log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("Warning: All records in PC will be deteled!\" "
                                              "answered Cancel")))
        << m_log.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("Terminated by user")));
    EXPECT_EQ(countCommand("BeginSync"), 0);
    expectCommonTail();
}

} // namespace
} // namespace sessiontest

PIVANE_SESSION_TEST_MAIN
