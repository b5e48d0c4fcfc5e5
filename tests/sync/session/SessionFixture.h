#pragma once
// A whole session of Pivane's against the simulated handheld: a program folder
// with one user ("Ann Lee", folder "3"), the real port on a pseudo-terminal,
// a stand-in for the launch bar on the bus that records 2024 and 2025, scripted
// prompts, and the session's steps and conduit routines as each test sets them
// (empty: skipped).
//
// Each test file's main() must set up a PivaneTestEnv IsolatedEnvironment
// before the QApplication (PIVANE_SESSION_TEST_MAIN below does).

#include "PivaneTestEnv.h"
#include "data/InstalledData.h"
#include "platform/bus/Bus.h"
#include "platform/bus/BusWindow.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "sim/SimHandheld.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaText.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/link/SyncCounter.h"
#include "sync/session/ConduitDispatch.h"
#include "sync/session/SessionDriver.h"
#include "sync/session/SessionSteps.h"
#include "sync/session/ui/ControlWnd.h"
#include "sync/session/ui/SessionDlg.h"
#include "sync/session/ui/TrayDlg.h"
#include "tests/TemplateData.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sessiontest {

using namespace std::chrono_literals;

constexpr int kTestPort = 7;

using kavritest::templateFolder;

// Runs `factor` times faster than real time: a wait that gets no answer gives
// up in a fraction of a second.
class FastClock : public WaitClock {
public:
    explicit FastClock(int factor) : m_factor(factor) { m_timer.start(); }
    qint64 WholeSeconds() override { return m_timer.elapsed() * m_factor / 1000; }
    std::chrono::milliseconds PumpSlice() override { return 2ms; }

private:
    QElapsedTimer m_timer;
    int m_factor;
};

// Notes whether the window it watches came on the screen.
class ShowWatch : public QObject {
public:
    bool shown = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            shown = true;
        return false;
    }
};

// A fake mode routine that records its calls and returns what it is told.
struct FakeRoutine {
    std::vector<std::string>* calls;
    std::string name;
    int result = 0;
    int storedOnPc = 0;
    int sentToPda = 0;
    int operator()(SessionHost&) const {
        calls->push_back(name);
        g_nStoredOnPcCount = storedOnPc;
        g_nSentToPdaCount = sentToPda;
        return result;
    }
};

// The SySetupDatabase record the clock step reads, so that it finds the
// daylight-saving record whole.
inline void addSetupDatabase(sim::SimHandheld& handheld) {
    sim::SimDatabase setup;
    setup.name = "SySetupDatabase";
    sim::SimRecord clock;
    clock.id = 1000;
    clock.fields = {sim::Bytes{0x00}, sim::Bytes{0, 0, 0, 0, 0}};
    setup.records.push_back(clock);
    handheld.addDatabase(setup);
}

// A record of the handheld's mailbox: dated 1 June 2026 at noon, in
// `folder` (its category), with these fields.
inline sim::SimRecord mailboxRecord(quint32 id, quint8 folder,
                                    const std::vector<QByteArray>& fields) {
    sim::SimRecord r;
    r.id = id;
    r.date = PackPdaDateTime(OleDateToPdaDateTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0))));
    r.category = folder;
    for (const QByteArray& f : fields)
        r.fields.push_back(sim::Bytes(f.begin(), f.end()));
    return r;
}

// The handheld's mailbox: its folder counters, the Inbox category and one
// new message (1001) in folder 2.
inline sim::SimDatabase handheldMailbox() {
    sim::SimDatabase mailbox;
    mailbox.name = "Email Message Database";
    mailbox.records.push_back(
        mailboxRecord(0x80001001, 0, std::vector<QByteArray>(4, QByteArray(4, 0))));
    mailbox.records.push_back(mailboxRecord(0x80000001, 1, {TextToPda(u"Inbox")}));
    mailbox.records.push_back(
        mailboxRecord(1001, 2,
                      {TextToPda(u"20260601120000"), QByteArray(4, 0), TextToPda(u""),
                       TextToPda(u"Bob <bob@example.org>"), TextToPda(u""), TextToPda(u""),
                       TextToPda(u"From the handheld"), TextToPda(u"Written on the way.")}));
    return mailbox;
}

// The handheld's sketches: one new sketch (5), dated as the mail, in no
// category.
inline sim::SimDatabase handheldSketches() {
    sim::SimDatabase sketches;
    sketches.name = "Sketch Database";
    sketches.records.push_back(mailboxRecord(
        5, 0, {TextToPda(u"Drawn on the way"), QByteArray(2440, static_cast<char>(0x18))}));
    return sketches;
}

class SessionTest : public ::testing::Test {
public:
    void SetUp() override {
        m_previousFolder = QDir::currentPath();
        ASSERT_TRUE(m_settingsRoot.isValid());
        ASSERT_TRUE(m_programDir.isValid());
        platform::settings::setRootFolder(m_settingsRoot.path());
        makeProgramFolder();

        m_handheld.setOwnerNames("Ann", "Lee");
        addSetupDatabase(m_handheld);
        std::string error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
        ASSERT_TRUE(platform::settings::writeValue(
            platform::settings::Hive::CurrentUser, platform::settings::kPortMapKey,
            QStringLiteral("COM%1").arg(kTestPort),
            QString::fromStdString(m_handheld.devicePath())));
        m_port.m_nPort = kTestPort;
        m_port.SetOwner([this] { ReceiveSerialData(m_port); });
        ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
        g_pComPort = &m_port;

        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_titles.bar = QStringLiteral("Kavri Desktop - Dockstrip %1 %2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QString::fromLatin1(info->name()));
        m_titles.logViewer = m_titles.bar + QStringLiteral(" log");
        m_bar = std::make_unique<platform::bus::BusWindow>(
            m_titles.bar, [this](quint32 message, qlonglong, qlonglong) -> qlonglong {
                m_barMessages.push_back(message);
                // A refusal goes back while Pivane's send waits, as a nested
                // send would deliver it.
                if (message == platform::bus::WM_SYNC_STARTING && m_refuseStart)
                    m_control->OnMessage(platform::bus::WM_SYNC_REFUSED, 0, 0);
                return 0;
            });
        ASSERT_TRUE(m_bar->isReachable());
        m_control = std::make_unique<CRemoteControlDlg>(nullptr);

        g_bAlertSound = 0;
        g_bPcInitiated = 1;
        g_bCancelledByOther = 0;
        g_nPdaState = 0xA0;
        g_nSessionDirection = 0;
        g_bResetAccepted = 0;
        g_nStation = 0;
        g_pszAppPath.reset();
        ClearReceived();
        SetReceiveCallback(IdleReceiveCallback);
        SetConnectionLossHandler([this] { ++m_connectionLosses; });
    }

    void TearDown() override {
        m_steps.reset();
        EXPECT_EQ(m_handheld.checksumErrors(), 0) << m_handheld.formatCommandLog();
        SetWaitClock(nullptr);
        SetConnectionLossHandler(nullptr);
        SetReceiveCallback(nullptr);
        m_port.Close();
        g_pComPort = nullptr;
        m_handheld.stop();
        CloseSessionDatabases();
        g_pszAppPath.reset();
        g_strUserPath.clear();
        g_strUserFolder.clear();
        g_strProgramFolder.clear();
        g_bSessionAlive = 0;
        g_bStopRequested = 0;
        QDir::setCurrent(m_previousFolder);
        platform::settings::setRootFolder(QString());
    }

    QString programFile(const QString& name) const { return m_programDir.filePath(name); }
    QString userFile(const QString& name) const {
        return m_programDir.filePath(QStringLiteral("3/") + name);
    }

    void makeProgramFolder() {
        const QString from = templateFolder();
        ASSERT_TRUE(platform::files::copyFile(from + QStringLiteral("/profile.def"),
                                              programFile(QStringLiteral("Profile.mdb"))))
            << "templates in " << from.toStdString();
        ASSERT_TRUE(platform::files::copyFile(from + QStringLiteral("/program.def"),
                                              programFile(QStringLiteral("Program.mdb"))));
        ASSERT_TRUE(QDir(m_programDir.path()).mkpath(QStringLiteral("3/Vox")));
        const struct {
            const char* from;
            const char* to;
        } copies[] = {{"AppDB.def", "AppDB.mdb"},
                      {"db.def", "Current.mdb"},
                      {"db.emp", "Archive.mdb"},
                      {"db.emp", "Recycle.mdb"}};
        for (const auto& copy : copies)
            ASSERT_TRUE(
                platform::files::copyFile(from + QLatin1Char('/') + QLatin1String(copy.from),
                                          userFile(QString::fromLatin1(copy.to))));
        platform::db::Database profile =
            platform::db::openDatabase(programFile(QStringLiteral("Profile.mdb")));
        profile.execute(QStringLiteral("insert into UserData (UserName, Path, Name1st, Name2nd) "
                                       "values ('Ann Lee', '3\\', 'Ann', 'Lee')"));
        ASSERT_TRUE(platform::settings::writeValue(platform::settings::Hive::CurrentUser,
                                                   platform::settings::kSharedKey,
                                                   QStringLiteral("AppPath"), m_programDir.path()));
    }

    // Runs SQL on the user's AppDB.mdb through a connection of its own.
    void onAppDb(const QString& sql, const QVariantList& params = {}) {
        platform::db::Database db =
            platform::db::openDatabase(userFile(QStringLiteral("AppDB.mdb")));
        db.execute(sql, params);
    }
    void setAllOptions(int option) {
        onAppDb(QStringLiteral("update ApplicationDB set SyncOption = ?"), {option});
    }

    // Time goes by as it does between a user's sessions: every date of both
    // sides that tells a change (the rows' ModifyDate in the three files, the
    // bookkeeping's LastDate, the handheld's record dates) moves `days` back,
    // so the last session lies that long ago and what is done next is
    // plainly newer than it.
    void letDaysPass(int days) {
        using platform::db::RecordsetType;
        for (const char* name : {"Current.mdb", "Archive.mdb", "Recycle.mdb", "AppDB.mdb"}) {
            platform::db::Database db =
                platform::db::openDatabase(userFile(QString::fromLatin1(name)));
            QStringList tables;
            for (platform::db::Recordset rows = db.openRecordset(
                     RecordsetType::Snapshot,
                     QStringLiteral("select name from sqlite_master where type = 'table'"));
                 !rows.isEof(); rows.moveNext())
                tables << rows.value(0).toString();
            db.beginTrans();
            for (const QString& table : tables) {
                for (const QString& column :
                     {QStringLiteral("ModifyDate"), QStringLiteral("LastDate")}) {
                    std::vector<std::pair<qint64, QDateTime>> dated;
                    try {
                        for (platform::db::Recordset rows = db.openRecordset(
                                 RecordsetType::Snapshot,
                                 QStringLiteral("select rowid, %1 from %2 where %1 is not null")
                                     .arg(column, table));
                             !rows.isEof(); rows.moveNext())
                            dated.emplace_back(rows.value(0).toLongLong(),
                                               rows.value(1).toDateTime());
                    } catch (const platform::db::DbError&) {
                        continue; // a table without the column
                    }
                    for (const auto& [row, date] : dated)
                        db.execute(QStringLiteral("update %1 set %2 = ? where rowid = ?")
                                       .arg(table, column),
                                   {date.addDays(-days), row});
                }
            }
            db.commitTrans();
        }
        for (const std::string& name : m_handheld.databaseNames()) {
            std::optional<sim::SimDatabase> db = m_handheld.database(name);
            if (!db)
                continue;
            for (sim::SimRecord& r : db->records) {
                if (r.date != 0)
                    r.date = PackPdaDateTime(OleDateToPdaDateTime(
                        PdaDateTimeToDateTime(UnpackPdaDateTime(r.date)).addDays(-days)));
            }
            m_handheld.addDatabase(*db);
        }
    }

    // One whole session, as the tray window starts it; true when it ended
    // (the session-ended message) within the time.
    bool runSession(std::chrono::milliseconds limit = 60s) {
        m_ended = false;
        m_dialog = std::make_unique<CSessionDlg>();
        m_dialog->SetNotifyTitles(m_titles);
        m_dialog->SetSessionEndedHandler([this] { m_ended = true; });
        m_dialog->SetTrayTipHandler([this](const QString& tip) { m_trayTips.push_back(tip); });
        m_dialog->SetSessionRunner([](CSessionDlg& dlg) { RunSession(dlg); });
        m_windowShown.shown = false;
        m_dialog->installEventFilter(&m_windowShown);
        m_dialog->CreateModeless();
        QElapsedTimer timer;
        timer.start();
        while (!m_ended && timer.elapsed() < limit.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_log = m_dialog->LogText();
        // What the handheld still had to say has arrived by now.
        m_handheld.waitForCommands(m_handheld.commandLog().size(), 100ms);
        return m_ended;
    }

    // The command names in the order the handheld took them.
    std::vector<std::string> commandNames() const {
        std::vector<std::string> names;
        for (const sim::CommandLogEntry& entry : m_handheld.commandLog())
            names.push_back(entry.name);
        return names;
    }
    std::string commandLog() const { return m_handheld.formatCommandLog(); }
    bool sentClosingBytes() const {
        for (const sim::CommandLogEntry& entry : m_handheld.commandLog())
            if (entry.name == "EndSession")
                return true;
        return false;
    }
    int countCommand(const std::string& name, const std::string& arguments = {}) const {
        int n = 0;
        for (const sim::CommandLogEntry& entry : m_handheld.commandLog())
            if (entry.name == name &&
                (arguments.empty() || entry.arguments.find(arguments) != std::string::npos))
                ++n;
        return n;
    }
    bool barGot(quint32 message) const {
        return std::find(m_barMessages.begin(), m_barMessages.end(), message) !=
               m_barMessages.end();
    }
    QString logFile() const {
        QFile file(userFile(QStringLiteral("sync.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }
    bool logFileExists() const {
        for (const QString& folder :
             {m_programDir.path() + QStringLiteral("/3"), m_programDir.path()}) {
            const std::optional<QString> path =
                platform::files::locate(folder, QStringLiteral("sync.log"));
            if (path && QFileInfo::exists(*path))
                return true;
        }
        return false;
    }
    // The session's tail ran: every database closed, the idle handler back,
    // and the idle tip, where the session had shown its own.
    void expectCommonTail(bool tipShown = true) const {
        EXPECT_TRUE(m_ended);
        EXPECT_FALSE(g_pAppDb);
        EXPECT_FALSE(g_pProfileDb);
        EXPECT_FALSE(g_pCurrentDb);
        EXPECT_EQ(g_pfnReceiveCallback, &IdleReceiveCallback);
        EXPECT_EQ(g_bSessionAlive, 0);
        EXPECT_EQ(g_bSessionRunning, 0);
        EXPECT_EQ(g_nSessionDirection, 0);
        EXPECT_EQ(g_bPcInitiated, 1);
        EXPECT_EQ(g_pSessionHost, nullptr);
        if (!tipShown) {
            EXPECT_TRUE(m_trayTips.empty());
            return;
        }
        ASSERT_FALSE(m_trayTips.empty());
        EXPECT_EQ(m_trayTips.back(), CSessionDlg::kTrayTipIdle);
    }

    // Ten times faster: a silent wait ends in half a second, while a busy
    // machine still has the handheld's real answers in well under that.
    void fastWaits(int factor = 10) {
        m_fastClock = std::make_unique<FastClock>(factor);
        SetWaitClock(m_fastClock.get());
    }

    QString m_previousFolder;
    QTemporaryDir m_settingsRoot;
    QTemporaryDir m_programDir;
    sim::SimHandheld m_handheld;
    CComPort m_port;
    NotifyTitles m_titles;
    std::unique_ptr<platform::bus::BusWindow> m_bar;
    std::unique_ptr<CRemoteControlDlg> m_control;
    std::vector<quint32> m_barMessages;
    bool m_refuseStart = false;
    std::unique_ptr<SessionStepsOverride> m_steps;
    std::unique_ptr<FastClock> m_fastClock;
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& message) { ADD_FAILURE() << message.toStdString(); }};
    platform::ui::ScopedPrompter m_scopedPrompter{m_prompter};
    std::unique_ptr<CSessionDlg> m_dialog;
    ShowWatch m_windowShown; // the session's window
    std::vector<QString> m_trayTips;
    QString m_log;
    bool m_ended = false;
    int m_connectionLosses = 0;
};

} // namespace sessiontest

#define PIVANE_SESSION_TEST_MAIN                                                                   \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        pivane_test::IsolatedEnvironment environment;                                              \
        if (!environment.ok()) {                                                                   \
            std::fprintf(stderr, "no private session bus\n");                                      \
            return 1;                                                                              \
        }                                                                                          \
        QApplication app(argc, argv);                                                              \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }
