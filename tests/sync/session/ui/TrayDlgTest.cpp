/*
 * Runs the tray window, its menu commands and the control window inside one process and checks
 * what each leaves behind. The parts talk mainly through process-wide g_ flags: a command handed
 * to CSyncApp changes a flag, and the tray's menu, rebuilt on request, shows the result. Commands
 * that open modal windows are checked from a timer that fires inside the window's own event loop.
 * The last group connects the tray to a simulated handheld through stored port settings and
 * follows a session from the attention byte to its end. Quit requests are caught and counted, so
 * the test process lives on.
 */
#include "sync/session/ui/TrayDlg.h"

#include "data/InstalledData.h"
#include "platform/db/Database.h"
#include "platform/instance/FolderHold.h"
#include "platform/settings/Settings.h"
#include "platform/syncsettings/SyncSettingsDialog.h"
#include "platform/ui/ScriptedPrompter.h"
#include "platform/ui/Unattended.h"
#include "sim/SimHandheld.h"
#include "sync/host/SessionState.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/session/ui/AboutDlg.h"
#include "sync/session/ui/ControlWnd.h"
#include "sync/session/ui/HoverBitmapButton.h"
#include "sync/session/ui/SyncApp.h"
#include "tests/sync/session/PivaneTestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace settings = platform::settings;
using namespace std::chrono_literals;

namespace {

// Counts the requests to quit and keeps them from ending anything.
class QuitCounter : public QObject {
public:
    // A filter on the application object sees the events of other objects in its thread too, which
    // is why eventFilter also checks the receiver.
    QuitCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~QuitCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    // A quit request that was posted rather than sent waits in the event queue. Delivering posted
    // events first makes the number include it. The count runs on through a test and is not
    // cleared by reading.
    int count() {
        QCoreApplication::sendPostedEvents();
        return m_count;
    }

protected:
    // Returning true stops the Quit event here, so the application does not act on it. Other
    // events pass through unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            ++m_count;
            return true;
        }
        return false;
    }

private:
    int m_count = 0;
};

// Keeps the event loop running between checks, so timers, posted messages and incoming bytes are
// handled while a test waits. Gives up after ten seconds and returns false, so callers must check
// the result.
bool waitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 10000);
}

// Pivane's own attention byte, as the handheld logged it (the handheld logs
// the one it sent itself as well).
bool pcSentAttention(const sim::SimHandheld& handheld) {
    return waitUntil([&handheld] {
        for (const sim::CommandLogEntry& entry : handheld.commandLog())
            if (entry.name == "Attention")
                return true;
        return false;
    });
}

// Base for the tests here. Its quit counter installs itself on the application object while the
// fixture is being built, so main must have created the QApplication before the tests run.
class TrayDlgTest : public ::testing::Test {
protected:
    // The flags belong to the process, not to a window, so a value left by one test would reach
    // the next. Each test starts idle, with the alert sound on and the port marked closed.
    void SetUp() override {
        g_bSessionRunning = 0;
        g_bAboutOpen = 0;
        g_bAlertSound = 1;
        g_bOneShot = 0;
        g_bCancelledByOther = 0;
        g_bPortOpen = 0;
    }
    void TearDown() override {
        g_bSessionRunning = 0;
        g_bAboutOpen = 0;
        g_bOneShot = 0;
    }
    QuitCounter m_quits;
};

// Reduces the menu to its ids in order, so one comparison covers both which entries exist and
// where they stand.
std::vector<int> ids(const std::vector<TrayMenuEntry>& model) {
    std::vector<int> out;
    for (const TrayMenuEntry& entry : model)
        out.push_back(entry.id);
    return out;
}

TEST_F(TrayDlgTest, TheMenuHasItsFiveCommandsAndShowsTheAlertSoundAsACheckMark) {
    CTrayDlg tray;
    const auto model = tray.MenuModel();
    // The entry with id 0 takes place 4, between About and Exit, so Exit is model[5] although it
    // is the fifth command.
    EXPECT_EQ(ids(model), (std::vector<int>{ID_CONFIGURATION, ID_SHOW_LOG, ID_ALERT_SOUND,
                                            ID_APP_ABOUT, 0, ID_APP_EXIT}));
    EXPECT_EQ(model[0].text, QStringLiteral("&Configuration"));
    EXPECT_EQ(model[1].text, QStringLiteral("&View log"));
    EXPECT_EQ(model[2].text, QStringLiteral("&Alert sound"));
    EXPECT_EQ(model[3].text, QStringLiteral("&About"));
    EXPECT_EQ(model[5].text, QStringLiteral("&Exit"));
    EXPECT_TRUE(model[2].checkable);
    EXPECT_TRUE(model[2].checked);

    // The command and the menu share nothing but g_bAlertSound. The first command takes it from 1
    // to 0, the second back to 1, and MenuModel is asked again each time because the model fetched
    // above is a copy.
    CSyncApp app;
    app.OnCommand(ID_ALERT_SOUND);
    EXPECT_EQ(g_bAlertSound, 0);
    EXPECT_FALSE(tray.MenuModel()[2].checked);
    app.OnCommand(ID_ALERT_SOUND);
    EXPECT_TRUE(tray.MenuModel()[2].checked);
}

TEST_F(TrayDlgTest, TheMenuStaysShutDuringASessionAndWhileTheAboutBoxIsUp) {
    CTrayDlg tray;
    // Each flag is raised alone, to show that either one is enough to empty the menu, and the last
    // check shows that the menu returns once both are down.
    g_bSessionRunning = 1;
    EXPECT_TRUE(tray.MenuModel().empty());
    g_bSessionRunning = 0;
    g_bAboutOpen = 1;
    EXPECT_TRUE(tray.MenuModel().empty());
    g_bAboutOpen = 0;
    EXPECT_FALSE(tray.MenuModel().empty());
}

TEST_F(TrayDlgTest, ExitQuitsBetweenSessionsAndDoesNothingDuringOne) {
    CSyncApp app;
    // The same command is sent in both states. The count must stay 0 during the session and then
    // reach 1, which also shows that the refused request was not kept for later.
    g_bSessionRunning = 1;
    app.OnCommand(ID_APP_EXIT);
    EXPECT_EQ(m_quits.count(), 0);
    g_bSessionRunning = 0;
    app.OnCommand(ID_APP_EXIT);
    EXPECT_EQ(m_quits.count(), 1);
}

TEST_F(TrayDlgTest, TheTipIsKeptToNinetyNineCharactersAndShownToSixtyThree) {
    CTrayDlg tray;
    // This tip has 14 characters, below both limits, so the kept and the shown text agree.
    tray.AddTrayIcon(QStringLiteral("Pi-Vane:  Idle"));
    EXPECT_TRUE(tray.IsIconAdded());
    EXPECT_EQ(tray.ShownTrayTip(), QStringLiteral("Pi-Vane:  Idle"));
    // A second add leaves the tip that is shown.
    tray.AddTrayIcon(QStringLiteral("other"));
    EXPECT_EQ(tray.TrayTip(), QStringLiteral("Pi-Vane:  Idle"));

    // Of 150 characters, 99 are kept in TrayTip and the first cut for display leaves 63, so the
    // two lengths differ for the same tip.
    const QString longTip(150, QLatin1Char('x'));
    tray.SetTrayTip(longTip);
    EXPECT_EQ(tray.TrayTip().size(), 99);
    EXPECT_EQ(tray.ShownTrayTip().size(), 63);
}

TEST_F(TrayDlgTest, WithoutATrayTheWindowStandsInShownNotMinimised) {
    // Offscreen there is no tray; a display is there as far as Pivane asks.
    platform::ui::setDisplayOverride(true);
    {
        CTrayDlg tray;
        tray.AddTrayIcon(QStringLiteral("Pi-Vane:  Idle"));
        EXPECT_TRUE(tray.isVisible());
        EXPECT_FALSE(tray.isMinimized()) << "with no task list it could not be brought back";
        // With no icon to carry it, the tip appears as the window's title.
        EXPECT_EQ(tray.windowTitle(), QStringLiteral("Pi-Vane:  Idle"));
    }
    // The inner scope has destroyed the tray by now, so the window lived wholly under the override
    // and later tests start without it.
    platform::ui::setDisplayOverride(std::nullopt);
}

TEST_F(TrayDlgTest, TheControlWindowQuitsOn2027NotesARefusalOn2034AndStaysOnClose) {
    CTrayDlg tray;
    CRemoteControlDlg control(&tray);
    EXPECT_TRUE(control.IsReachable());

    // A refusal is recorded in the flag, which SetUp cleared, and must not count as a request to
    // quit.
    control.OnMessage(2034, 0, 0);
    EXPECT_EQ(g_bCancelledByOther, 1);
    EXPECT_EQ(m_quits.count(), 0);

    control.OnMessage(0x0010, 0, 0); // WM_CLOSE
    EXPECT_TRUE(control.IsReachable());
    EXPECT_EQ(m_quits.count(), 0);

    // Sent last because the quit count is cumulative: it was still 0 after the other two messages,
    // so the 1 can come from this one alone.
    control.OnMessage(2027, 0, 0);
    EXPECT_EQ(m_quits.count(), 1);
}

// The tray menu's commands that open windows or start programs.
class TrayCommandTest : public TrayDlgTest {
protected:
    // Gives each test a temporary folder with a settings store and a separate program folder. The
    // base SetUp runs first so the flags are reset before anything here can fail.
    void SetUp() override {
        TrayDlgTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        QDir root(m_dir.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("store")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("program/3")));
        settings::setRootFolder(root.filePath(QStringLiteral("store")));
        m_program = root.filePath(QStringLiteral("program"));
        // Opening the settings moves the process into the program folder, so the present folder is
        // kept for TearDown.
        m_cwd = QDir::currentPath();
        m_scope = std::make_unique<platform::ui::ScopedPrompter>(m_prompter);
    }
    // The working folder is restored here because m_dir, and with it the program folder, is
    // deleted later, when the fixture itself is destroyed.
    void TearDown() override {
        m_scope.reset();
        QDir::setCurrent(m_cwd);
        settings::setRootFolder(QString());
        TrayDlgTest::TearDown();
    }
    // A failed ASSERT leaves this helper but not the test that called it; the failure is still
    // recorded.
    void putShared(const QString& name, const QString& value) {
        ASSERT_TRUE(
            settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, name, value));
    }
    // Bea Ray in folder 1 and the last user, Ann O'Neil, in folder 3 with her
    // AppDB.mdb.
    void addUsers() {
        const QString data = kavri::installedDataFolder();
        ASSERT_TRUE(QFile::copy(data + QStringLiteral("/profile.def"),
                                m_program + QStringLiteral("/Profile.mdb")));
        ASSERT_TRUE(QFile::copy(data + QStringLiteral("/AppDB.def"),
                                m_program + QStringLiteral("/3/AppDB.mdb")));
        // QFile::copy also carries over the permissions of the template. Owner read and write are
        // set so that the copies can be changed even if the installed templates are read-only.
        for (const char* file : {"/Profile.mdb", "/3/AppDB.mdb"})
            QFile::setPermissions(m_program + QLatin1String(file),
                                  QFile::ReadOwner | QFile::WriteOwner);
        {
            // The block ends the life of this database object before a command under test opens
            // the same file.
            platform::db::Database profile =
                platform::db::openDatabase(m_program + QStringLiteral("/Profile.mdb"));
            profile.execute(QStringLiteral("insert into UserData (UserName, Path) values (?, ?)"),
                            {QStringLiteral("Bea Ray"), QStringLiteral("1\\")});
            profile.execute(QStringLiteral("insert into UserData (UserName, Path) values (?, ?)"),
                            {QStringLiteral("Ann O'Neil"), QStringLiteral("3\\")});
        }
        putShared(QStringLiteral("AppPath"), m_program);
        // Lower case on purpose: the row says Ann O'Neil, so a lookup that minded case would not
        // find her.
        putShared(QStringLiteral("LastUser"), QStringLiteral("ann o'neil"));
    }

    QTemporaryDir m_dir;
    QString m_program;
    QString m_cwd;
    // Prompts are answered from a script instead of by a person. The callback turns a message it
    // is given into a test failure.
    platform::ui::ScriptedPrompter m_prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    std::unique_ptr<platform::ui::ScopedPrompter> m_scope;
};

// The last user is found in the profile without regard to case, with a quote
// in the name, and the settings dialog opens on that user's own databases.
TEST_F(TrayCommandTest, ConfigurationOpensTheSettingsOfTheLastUser) {
    addUsers();

    bool shown = false;
    // OnCommand does not return while the modal dialog is up, so the checks are queued beforehand
    // and run from the dialog's own event loop.
    QTimer::singleShot(0, [&shown] {
        auto* dialog = qobject_cast<platform::syncsettings::SyncSettingsDialog*>(
            QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no settings dialog came up";
            return;
        }
        // Set once the dialog is known to be there. The check after OnCommand then fails if the
        // timer never found it.
        shown = true;
        EXPECT_NE(dialog->directionBox(0), nullptr) << "the user's AppDB.mdb was not found";
        bool namesUser = false;
        for (auto* group : dialog->findChildren<QGroupBox*>())
            namesUser = namesUser || group->title().contains(QStringLiteral("Ann O'Neil"));
        EXPECT_TRUE(namesUser);
        // Closes the dialog so that OnCommand can return; without it the test would hang.
        dialog->reject();
    });
    CSyncApp app;
    app.OnCommand(ID_CONFIGURATION);
    EXPECT_TRUE(shown);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(m_program).canonicalPath());
    EXPECT_TRUE(m_prompter.asked().empty());
}

// A restore of the user under way: the settings say who has the folder and
// do not open; it is no missing library.
TEST_F(TrayCommandTest, ConfigurationDuringARestoreSaysWhoHasTheFolder) {
    addUsers();
    platform::instance::FolderHold restore(QStringLiteral("Rosterkeep"));
    // Holds folder 3, the folder of the last user, until the test ends, so the command meets it
    // taken.
    ASSERT_TRUE(restore.takeAlone(m_program + QStringLiteral("/3")));
    m_prompter.answer(platform::ui::Button::Ok);
    CSyncApp app;
    app.OnCommand(ID_CONFIGURATION);
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    // Just the end of the text is compared: the folder in native form and the name given to the
    // hold above.
    EXPECT_TRUE(m_prompter.asked()[0].text.endsWith(
        QDir::toNativeSeparators(m_program + QStringLiteral("/3")) +
        QStringLiteral(": Rosterkeep has this user's files in use.")))
        << m_prompter.asked()[0].text.toStdString();
}

TEST_F(TrayCommandTest, ViewLogWithoutTheLogViewerSaysItIsMissing) {
    const QByteArray path = qgetenv("PATH");
    // The search path is narrowed to the program folder, which holds no log viewer, so one
    // installed on the machine cannot be found.
    qputenv("PATH", m_program.toLocal8Bit());
    m_prompter.expect(QStringLiteral("dialog-172"), platform::ui::Button::Ok);
    CSyncApp app;
    app.OnCommand(ID_SHOW_LOG);
    // Restored before the first ASSERT, which could leave the test early and pass the narrowed
    // path on to later ones.
    qputenv("PATH", path);
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_TRUE(
        m_prompter.asked()[0].text.contains(QStringLiteral("View Log program is missing!")));
}

TEST_F(TrayCommandTest, TheAboutBoxKeepsTheMenuShutUntilItsOkButtonIsReleased) {
    CTrayDlg tray;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!about) {
            ADD_FAILURE() << "no About box came up";
            return;
        }
        checked = true;
        EXPECT_EQ(g_bAboutOpen, 1);
        EXPECT_TRUE(tray.MenuModel().empty());
        EXPECT_TRUE(about->Link()->text().contains(QString::fromLatin1(kMakerWebAddress)));
        // Sends a press and a release. The box should close by itself on the release; the reject
        // below is there so that a failure does not leave OnCommand waiting for ever.
        QTest::mouseClick(about->OkButton(), Qt::LeftButton);
        if (about->isVisible()) {
            ADD_FAILURE() << "OK did not close the About box";
            about->reject();
        }
    });
    CSyncApp app;
    app.OnCommand(ID_APP_ABOUT);
    EXPECT_TRUE(checked);
    EXPECT_EQ(g_bAboutOpen, 0);
    EXPECT_FALSE(tray.MenuModel().empty());
}

// The main window against the simulated handheld: its attention byte starts
// a session through the factory, and the ended session's dialog goes.
class TrayWithHandheldTest : public TrayDlgTest {
protected:
    // Starts the simulated handheld before writing the settings, because its device path is needed
    // for them: the serial port is set to COM2, and the port map leads COM2 to that device.
    void SetUp() override {
        TrayDlgTest::SetUp();
        ASSERT_TRUE(m_store.isValid());
        settings::setRootFolder(m_store.path());
        std::string error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                         QStringLiteral("SerialPort"), QStringLiteral("COM2")));
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                         QStringLiteral("ComSetting"), QStringLiteral("57600")));
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                         QStringLiteral("COM2"),
                                         QString::fromStdString(m_handheld.devicePath())));
        g_bAlertSound = 0; // no beep in the middle of a test
    }
    void TearDown() override {
        // The tray goes while the settings root still points at the test's own store and the
        // handheld is still there.
        m_tray.reset();
        settings::setRootFolder(QString());
        TrayDlgTest::TearDown();
    }
    // The factory is set before OnInitDialog because in one-shot mode a session starts without
    // waiting for the handheld.
    void start() {
        m_tray = std::make_unique<CTrayDlg>();
        m_tray->SetSessionFactory([this](CTrayDlg&) {
            ++m_sessions;
            auto session = std::make_unique<QObject>();
            // A plain QObject is enough for a session here. The tray receives ownership, while the
            // QPointer just watches and turns null when the object is destroyed.
            m_session = session.get();
            return session;
        });
        m_tray->OnInitDialog();
        // Set again after OnInitDialog, so the sound is off whatever value that call left in the
        // flag.
        g_bAlertSound = 0;
    }

    QTemporaryDir m_store;
    sim::SimHandheld m_handheld;
    std::unique_ptr<CTrayDlg> m_tray;
    int m_sessions = 0;
    QPointer<QObject> m_session;
};

TEST_F(TrayWithHandheldTest, TheHandheldsAttentionByteStartsOneSessionAndIsAnswered) {
    start();
    // The idle state before the exchange: port open, the PC noted as the starting side and the
    // idle handler installed. The checks below show the last two change.
    ASSERT_EQ(g_bPortOpen, 1);
    EXPECT_EQ(g_bPcInitiated, 1);
    EXPECT_EQ(g_pfnReceiveCallback, &IdleReceiveCallback);

    m_handheld.clearTranscript();
    m_handheld.sendAttention();
    ASSERT_TRUE(waitUntil([this] { return m_sessions == 1; }));
    EXPECT_EQ(g_bPcInitiated, 0) << "the handheld started this session";
    EXPECT_EQ(m_tray->SessionDlg(), m_session.data());
    EXPECT_EQ(g_pfnReceiveCallback, nullptr) << "the idle handler stays during a session";
    EXPECT_TRUE(pcSentAttention(m_handheld)) << "Pivane did not answer with its attention byte";

    // Posted, not called, so the end is handled from the event loop. The wait then sees the
    // session destroyed through the QPointer.
    m_tray->PostMessage(WM_SESSION_ENDED);
    ASSERT_TRUE(waitUntil([this] { return m_session.isNull(); }));
    EXPECT_EQ(m_tray->SessionDlg(), nullptr);
    EXPECT_EQ(m_quits.count(), 0) << "only the one-shot mode quits after a session";
}

TEST_F(TrayWithHandheldTest, TheOneShotModeStartsASessionAtOnceAndQuitsWhenItEnds) {
    // Must come before start(), since OnInitDialog runs in there. No attention byte is sent from
    // the handheld in this test.
    g_bOneShot = 1;
    start();
    ASSERT_TRUE(waitUntil([this] { return m_sessions == 1; }));
    EXPECT_EQ(g_bPcInitiated, 1) << "the PC started this session";
    m_tray->PostMessage(WM_SESSION_ENDED);
    ASSERT_TRUE(waitUntil([this] { return m_quits.count() == 1; }));
}

TEST_F(TrayWithHandheldTest, WithoutASessionDriverTheRequestIsAnsweredAndPivaneWaitsOn) {
    // Built without start(), so no session factory is set.
    m_tray = std::make_unique<CTrayDlg>();
    m_tray->OnInitDialog();
    g_bAlertSound = 0;
    m_handheld.clearTranscript();
    m_handheld.sendAttention();
    EXPECT_TRUE(pcSentAttention(m_handheld));
    // The idle handler is awaited first; its return shows that the request has been dealt with,
    // and the two values below are read after that.
    ASSERT_TRUE(waitUntil([] { return g_pfnReceiveCallback == &IdleReceiveCallback; }));
    EXPECT_EQ(m_tray->SessionDlg(), nullptr);
    EXPECT_EQ(g_bPcInitiated, 1);
}

} // namespace

// The platform choice and the private environment must be in place before QApplication is built,
// which is why the program has its own main. The environment is declared first and therefore
// outlives the application.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Offscreen is just the default: a platform named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pivane_test::IsolatedEnvironment environment;
    if (!environment.ok()) {
        std::fprintf(stderr, "cannot set up a private session bus\n");
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
