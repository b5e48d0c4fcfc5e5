// The launch bar's window offscreen: its start-up with stand-ins for Pivane
// and Core, an exit the user cancels or confirms, an exit asked for by the
// user manager during the start-up, and the program itself started, found on
// the bus and ended.

#include "dock/dockstrip/ui/DockstripDlg.h"

#include "dock/dockstrip/AppBarIni.h"
#include "dock/dockstrip/ui/BarButtons.h"
#include "dock/rosterkeep/Rosterkeep.h"
#include "dock/rosterkeep/ui/UserListDlg.h"
#include "platform/bus/BusWindow.h"
#include "platform/instance/InstanceLock.h"
#include "platform/settings/Settings.h"
#include "platform/ui/QtPrompter.h"
#include "platform/ui/ScriptedPrompter.h"
#include "platform/ui/Unattended.h"
#include "tests/dock/DockFixture.h"
#include "tests/dock/dockstrip/BarStubs.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace dockstrip;
using namespace bartest;
namespace bus = platform::bus;
namespace settings = platform::settings;
namespace ui = platform::ui;

namespace {

void ensureWidgetApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "dockstrip-test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

class DockstripDlgTest : public docktest::DockTest {
protected:
    void SetUp() override {
        ensureWidgetApp();
        DockTest::SetUp();
        ASSERT_TRUE(m_config.isValid());
        settings::setRootFolder(m_config.path());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_log = file("starts.log");
        m_setup.programFolder = root();
        m_setup.titles.bar = unique("Dlg bar");
        m_setup.titles.pivane = unique("Dlg Pivane");
        m_setup.titles.agent = unique("Dlg agent");
        m_setup.pivaneLock = unique("Dlg lock");
        m_setup.launch.startDelay = std::chrono::milliseconds(50);
        m_setup.launch.poll = std::chrono::milliseconds(50);
        writeScript(root(), QStringLiteral("PivaneStub"),
                    {QStringLiteral("pivane"), m_setup.titles.pivane, m_setup.pivaneLock,
                     QStringLiteral("--log"), m_log});
        writeScript(root(), QStringLiteral("CoreStub"),
                    {QStringLiteral("pivane"), m_setup.titles.agent, unique("Dlg core lock"),
                     QStringLiteral("--log"), m_log});
        m_setup.pivaneProgram = QStringLiteral("PivaneStub");
        m_setup.coreProgram = QStringLiteral("CoreStub");
        m_caption = unique("Dlg viewer");
        writeScript(root(), QStringLiteral("ViewerStub"),
                    {QStringLiteral("viewer"), m_caption, m_setup.titles.bar,
                     QStringLiteral("--log"), m_log});
        docktest::execOn(file("Program.mdb"), QStringLiteral("delete from ProgramInfo"));
        docktest::execOn(
            file("Program.mdb"),
            QStringLiteral("insert into ProgramInfo values ('Viewer', 'ViewerStub', '', ?)"),
            {m_caption});
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                             QStringLiteral("LastUser"), docktest::kUser);
    }
    void TearDown() override {
        for (const QString& line : logLines(m_log))
            ::kill(line.section(QLatin1Char(' '), 2, 2).toInt(), SIGTERM);
        settings::setRootFolder(QString());
    }
    void syncManager(const char* value) {
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                             QStringLiteral("SyncManager"), QString::fromLatin1(value));
    }
    QStringList started() const {
        QStringList kinds;
        for (const QString& line : logLines(m_log))
            kinds << line.section(QLatin1Char(' '), 1, 1);
        return kinds;
    }
    std::unique_ptr<DockstripDlg> startBar() {
        auto bar = std::make_unique<DockstripDlg>(m_setup);
        QObject::connect(bar.get(), &DockstripDlg::ended, [this](int code) { m_ended = code; });
        return bar;
    }

    // A second user of the profile, in folder "2\".
    void addBob() {
        ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("2/Acc")));
        ASSERT_TRUE(platform::files::copyFile(
            docktest::templateFolder() + QStringLiteral("/AppDB.def"), file("2/AppDB.mdb")));
        docktest::execOn(file("Profile.mdb"),
                         QStringLiteral("insert into UserData (UserName, Path) values (?, ?)"),
                         {kBob, QStringLiteral("2\\")});
    }
    static QString lastUser() {
        return settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                   QStringLiteral("LastUser"))
            .value_or(QString());
    }
    static void setLastUser(const QString& user) {
        settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                             QStringLiteral("LastUser"), user);
    }
    // A user manager that only counts how often it is shown.
    void countUserManager() {
        m_setup.userManager = [this](QString*, QString*, QString*) {
            ++m_managerShown;
            return 1;
        };
    }
    // Once Rosterkeep's user manager shows, picks `user` in it and closes it,
    // as a person would; the bar's own user manager runs, not a stand-in.
    void chooseInUserManager(const QString& user) {
        auto* driver = new QTimer;
        driver->setInterval(20);
        QObject::connect(driver, &QTimer::timeout, driver, [this, driver, user] {
            auto* dialog =
                qobject_cast<rosterkeep::UserListDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            driver->deleteLater();
            ++m_managerShown;
            const QList<QListWidgetItem*> found = dialog->List()->findItems(user, Qt::MatchExactly);
            if (found.isEmpty()) {
                ADD_FAILURE() << "no " << user.toStdString() << " in the user manager";
                dialog->reject();
                return;
            }
            dialog->List()->setCurrentItem(found.first());
            dialog->Button(QStringLiteral("close"))->click();
        });
        driver->start();
    }
    // The process that holds Pivane's window: Core's stand-in is a Pivane
    // stub too, and on a loaded machine either may log its start first.
    qint64 pivanePid() const {
        QDBusConnectionInterface* busInterface = QDBusConnection::sessionBus().interface();
        if (!busInterface)
            return 0;
        const QDBusReply<uint> pid =
            busInterface->servicePid(bus::busNameForTitle(m_setup.titles.pivane));
        return pid.isValid() ? pid.value() : 0;
    }
    int pivaneStarts() const { return static_cast<int>(started().count(QStringLiteral("pivane"))); }

    // The bar started with SyncManager "0", once Core, which it starts, is up
    // (a stand-in that came up after the test would outlive it).
    std::unique_ptr<DockstripDlg> startBarWithoutPivane() {
        syncManager("0");
        auto bar = startBar();
        if (!bar->OnInitDialog() || !waitFor([&] { return bus::exists(m_setup.titles.agent); }))
            return nullptr;
        return bar;
    }

    // The bar with SyncManager "1", Pivane started by it and the viewer open.
    std::unique_ptr<DockstripDlg> startBarWithPivaneAndViewer() {
        syncManager("1");
        auto bar = startBar();
        if (!bar->OnInitDialog() || !waitFor([&] {
                return bus::exists(m_setup.titles.pivane) && bus::exists(m_setup.titles.agent);
            }))
            return nullptr;
        bar->OnProgramButton(0);
        if (!waitFor([&] {
                return !bar->launcher().busy() && bus::exists(bus::viewerTitle(m_caption));
            }))
            return nullptr;
        return bar;
    }

    static inline const QString kBob = QStringLiteral("Bob Ray");

    QTemporaryDir m_config;
    BarSetup m_setup;
    QString m_log;
    QString m_caption;
    std::optional<int> m_ended;
    int m_managerShown = 0;
    ui::ScopedPrompter m_scoped{m_prompter};
};

} // namespace

TEST_F(DockstripDlgTest, StartsWithTheUserTheButtonsPivaneAndCore) {
    syncManager("1");
    auto bar = startBar();
    ASSERT_TRUE(bar->OnInitDialog());
    EXPECT_EQ(bar->user(), docktest::kUser);
    EXPECT_EQ(bar->userFolder(), QStringLiteral("1\\"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bus::exists(m_setup.titles.bar));
    EXPECT_TRUE(bar->buttons().programButton(0)->isVisible());
    EXPECT_EQ(bar->buttons().programButton(0)->toolTip(), m_caption);
    EXPECT_EQ(bar->buttons().menuIcon()->toolTip(),
              QStringLiteral("Kavri Desktop Dockstrip Menu\""));
    EXPECT_EQ(bar->buttons().closeButton()->toolTip(),
              QStringLiteral("Exit Kavri Desktop Dockstrip"));
    ASSERT_TRUE(waitFor(
        [&] { return bus::exists(m_setup.titles.pivane) && bus::exists(m_setup.titles.agent); }));
    EXPECT_EQ(started(), (QStringList{QStringLiteral("pivane"), QStringLiteral("pivane")}));
    EXPECT_TRUE(QFile::exists(file("profile.bak")));
    EXPECT_EQ(settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                  QStringLiteral("AppPath")),
              root());
}

TEST_F(DockstripDlgTest, NoUserLeftDuringStartUpEndsTheBarBeforePivaneAndCore) {
    syncManager("1");
    docktest::execOn(file("Profile.mdb"), QStringLiteral("delete from UserData"));
    settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                         QStringLiteral("LastUser"), QString());
    int calls = 0;
    m_setup.userManager = [&calls](QString*, QString*, QString*) {
        // Cancel first (the manager is shown again), then closed without a user.
        return ++calls == 1 ? 0 : static_cast<int>(RosterkeepResult::NoUserLeft);
    };
    auto bar = startBar();
    EXPECT_FALSE(bar->OnInitDialog());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m_ended, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(started().isEmpty());
    EXPECT_FALSE(bus::exists(m_setup.titles.bar));
}

TEST_F(DockstripDlgTest, ACancelledExitLeavesEverythingRunning) {
    auto bar = startBarWithPivaneAndViewer();
    ASSERT_TRUE(bar);

    m_prompter.answer(ui::Button::No);
    bar->OnExit();
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].text,
              QStringLiteral("This will close any active Kavri Desktop application."));
    EXPECT_FALSE(m_ended.has_value());
    EXPECT_FALSE(bar->isEnding());
    QCoreApplication::processEvents();
    EXPECT_TRUE(bus::exists(m_setup.titles.pivane));
    EXPECT_TRUE(bus::exists(bus::viewerTitle(m_caption)));
    EXPECT_FALSE(AppBarIni::read().state.has_value())
        << "nothing written before the exit is confirmed";
}

TEST_F(DockstripDlgTest, AConfirmedExitEndsPivaneAndTheViewerAndWritesThePlacement) {
    auto bar = startBarWithPivaneAndViewer();
    ASSERT_TRUE(bar);

    m_prompter.answer(ui::Button::Yes);
    bar->OnExit();
    EXPECT_EQ(m_ended, 0);
    EXPECT_TRUE(waitFor([&] {
        return !bus::exists(m_setup.titles.pivane) && !bus::exists(bus::viewerTitle(m_caption));
    }));
    EXPECT_FALSE(bus::exists(m_setup.titles.bar));
    const AppBarIni ini = AppBarIni::read();
    // A first start wants the top edge; here, where nothing docks, it
    // floated, and the next start on a desktop that docks takes the top.
    EXPECT_EQ(ini.state, 1);
    EXPECT_TRUE(ini.rect().has_value());
    EXPECT_EQ(ini.autoHide, 0);
    EXPECT_EQ(ini.alwaysOnTop, 1);
}

TEST_F(DockstripDlgTest, WithoutPivaneTheExitClosesCore) {
    syncManager("0");
    auto bar = startBar();
    ASSERT_TRUE(bar->OnInitDialog());
    ASSERT_TRUE(waitFor([&] { return bus::exists(m_setup.titles.agent); }));
    EXPECT_FALSE(bus::exists(m_setup.titles.pivane));
    bar->deliver(bus::WM_CLOSE); // as the user manager or another program would
    ASSERT_TRUE(waitFor([&] { return m_ended.has_value(); }));
    EXPECT_TRUE(m_prompter.asked().empty());
    EXPECT_EQ(m_ended, 0);
    EXPECT_TRUE(waitFor([&] { return !bus::exists(m_setup.titles.agent); }));
}

// Between 2024 and 2025 nothing of the bar acts: not the menu icon (whose
// press reaches the bar's filter even while the bar is disabled), not its
// commands, not a close from outside, which waits for the session's end.
TEST_F(DockstripDlgTest, DuringASessionNothingOfTheBarActs) {
    countUserManager();
    auto bar = startBarWithPivaneAndViewer();
    ASSERT_TRUE(bar);
    bar->deliver(bus::WM_SYNC_STARTING);
    EXPECT_FALSE(bar->isEnabled());

    bool menuShown = false;
    QTimer::singleShot(0, [&menuShown] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menuShown = true;
            menu->close();
        }
    });
    QLabel* icon = bar->buttons().menuIcon();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), icon->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(icon, &press);
    QCoreApplication::processEvents();
    EXPECT_FALSE(menuShown);

    bar->OnUserManagement();
    bar->OnClosePivane();
    bar->OnExit();
    bar->OnProgramButton(0);
    bar->deliver(bus::WM_CLOSE);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_managerShown, 0);
    EXPECT_FALSE(bar->launcher().busy());
    EXPECT_FALSE(m_ended.has_value());
    EXPECT_TRUE(m_prompter.asked().empty());
    EXPECT_TRUE(bus::exists(m_setup.titles.pivane));
    EXPECT_TRUE(bus::exists(bus::viewerTitle(m_caption)));

    // The session's end: the close that waited runs now, with its question.
    m_prompter.answer(ui::Button::Yes);
    bar->deliver(bus::WM_SYNC_FINISHED);
    EXPECT_TRUE(bar->isEnabled());
    ASSERT_TRUE(waitFor([&] { return m_ended.has_value(); }));
    EXPECT_EQ(m_prompter.asked().size(), 1u);
}

// A menu that was open when the session started closes with it.
TEST_F(DockstripDlgTest, AMenuOpenWhenASessionStartsCloses) {
    auto bar = startBarWithoutPivane();
    ASSERT_TRUE(bar);
    bus::BusWindow pivane(m_setup.titles.pivane,
                          [](quint32, qlonglong, qlonglong) -> qlonglong { return 0; });
    ASSERT_TRUE(pivane.isReachable());
    QTimer::singleShot(0, [&] { bar->deliver(bus::WM_SYNC_STARTING); });
    // Should the menu stay, this ends its wait and the test fails below.
    bool stayed = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&stayed] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            stayed = true;
            menu->close();
        }
    });
    rescue.start(30000);
    bar->makeMenu()->exec(QPoint(10, 10));
    EXPECT_FALSE(stayed);
    EXPECT_FALSE(bar->isEnabled());
}

// A session that starts while a program is being started is refused, as with
// a popup open: the new viewer would otherwise miss the session. Once its
// window is there, a session is taken.
TEST_F(DockstripDlgTest, ALaunchInProgressRefusesASession) {
    auto bar = startBarWithoutPivane();
    ASSERT_TRUE(bar);
    QStringList pivaneGot;
    bus::BusWindow pivane(m_setup.titles.pivane,
                          [&pivaneGot](quint32 message, qlonglong, qlonglong) -> qlonglong {
                              pivaneGot << QString::number(message);
                              return 0;
                          });
    ASSERT_TRUE(pivane.isReachable());

    bar->OnProgramButton(0);
    ASSERT_TRUE(bar->launcher().busy());
    m_prompter.answer(ui::Button::Ok);
    bar->deliver(bus::WM_SYNC_STARTING);
    EXPECT_TRUE(bar->isEnabled());
    ASSERT_TRUE(waitFor(
        [&] { return !bar->launcher().busy() && bus::exists(bus::viewerTitle(m_caption)); }));
    EXPECT_EQ(pivaneGot, QStringList{QStringLiteral("2034")});
    ASSERT_EQ(m_prompter.asked().size(), 1u);
    EXPECT_EQ(m_prompter.asked()[0].text, BarHandshake::kBusyRefusal);

    bar->deliver(bus::WM_SYNC_STARTING);
    EXPECT_FALSE(bar->isEnabled());
    bar->deliver(bus::WM_SYNC_FINISHED);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(pivaneGot, QStringList{QStringLiteral("2034")});
}

// A handheld calling while the About box is open: each session is refused,
// but in one box; with the About box closed and the box still unanswered,
// the next session goes through. The boxes are the real ones, so the steps
// run from a timer inside their event loops.
TEST_F(DockstripDlgTest, TheAboutBoxRefusesSessionsWithOneBox) {
    auto bar = startBarWithoutPivane();
    ASSERT_TRUE(bar);
    int refused = 0;
    bus::BusWindow pivane(m_setup.titles.pivane, [&refused](quint32 message, qlonglong, qlonglong) {
        if (message == bus::WM_SYNC_REFUSED)
            ++refused;
        return qlonglong(0);
    });
    ASSERT_TRUE(pivane.isReachable());
    ui::QtPrompter screen;
    ui::ScopedPrompter onScreen(screen);

    const auto windows = [](const QString& name, const QString& title) {
        QList<QDialog*> found;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(window);
            if (dialog && dialog->isVisible() && (name.isEmpty() || dialog->objectName() == name) &&
                (title.isEmpty() || dialog->windowTitle() == title))
                found << dialog;
        }
        return found;
    };
    const auto notices = [&] { return windows(bus::SessionParticipant::kRefusalNotice, {}); };
    int step = 0;
    int mostNotices = 0;
    bool disabledWithTheNoticeOnly = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        mostNotices = std::max(mostNotices, int(notices().size()));
        switch (step) {
        case 0: // the About box is up
            if (windows({}, QStringLiteral("About Dockstrip")).isEmpty())
                return;
            bar->deliver(bus::WM_SYNC_STARTING);
            break;
        case 1: // the refusal is said over it; more sessions come
            if (notices().isEmpty())
                return;
            for (int i = 0; i < 5; ++i)
                bar->deliver(bus::WM_SYNC_STARTING);
            break;
        case 2: // the user closes the About box, not yet the refusal
            for (QDialog* about : windows({}, QStringLiteral("About Dockstrip")))
                about->reject();
            break;
        case 3:
            bar->deliver(bus::WM_SYNC_STARTING);
            disabledWithTheNoticeOnly = !bar->isEnabled() && notices().size() == 1;
            bar->deliver(bus::WM_SYNC_FINISHED);
            for (QDialog* notice : notices())
                notice->reject();
            user.stop();
            break;
        }
        ++step;
    });
    user.start(20);
    bar->OnAbout();
    ASSERT_TRUE(waitFor([&] { return step == 4 && notices().isEmpty(); }));
    EXPECT_EQ(refused, 6);
    EXPECT_EQ(mostNotices, 1);
    EXPECT_TRUE(disabledWithTheNoticeOnly);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_TRUE(m_prompter.asked().empty());
}

// A viewer with an edit open stays when asked to close; the bar names it and
// neither switches the user nor exits.
TEST_F(DockstripDlgTest, AViewerThatStaysStopsUserManagementAndTheExit) {
    writeScript(root(), QStringLiteral("ViewerStub"),
                {QStringLiteral("viewer"), m_caption, m_setup.titles.bar, QStringLiteral("--log"),
                 m_log, QStringLiteral("--refuse")});
    countUserManager();
    auto bar = startBarWithPivaneAndViewer();
    ASSERT_TRUE(bar);
    const QString stayed = BarHandshake::stayedText(bus::viewerTitle(m_caption));

    m_prompter.answer(ui::Button::Yes).answer(ui::Button::Ok);
    bar->OnUserManagement();
    ASSERT_EQ(m_prompter.asked().size(), 2u);
    EXPECT_EQ(m_prompter.asked()[1].text, stayed);
    EXPECT_EQ(m_managerShown, 0);
    EXPECT_EQ(bar->user(), docktest::kUser);

    m_prompter.answer(ui::Button::Yes).answer(ui::Button::Ok);
    bar->OnExit();
    ASSERT_EQ(m_prompter.asked().size(), 4u);
    EXPECT_EQ(m_prompter.asked()[3].text, stayed);
    EXPECT_FALSE(m_ended.has_value());
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_FALSE(AppBarIni::read().state.has_value()) << "nothing of the exit was done";
    QCoreApplication::processEvents();
    EXPECT_TRUE(bus::exists(bus::viewerTitle(m_caption)));
    EXPECT_TRUE(bus::exists(m_setup.titles.pivane));
}

// User Management with the bar's own user manager (Rosterkeep's): No to the
// question changes nothing; Yes asks the viewer to close, the user chosen in
// the manager becomes the bar's, and Pivane is started again for that user.
TEST_F(DockstripDlgTest, UserManagementSwitchesToTheUserChosenInTheManager) {
    addBob();
    const ui::ScopedDisplayOverride display(true);
    auto bar = startBarWithPivaneAndViewer();
    ASSERT_TRUE(bar);
    const int pivanesBefore = pivaneStarts();

    m_prompter.answer(ui::Button::No);
    bar->OnUserManagement();
    EXPECT_EQ(m_managerShown, 0);
    EXPECT_EQ(bar->user(), docktest::kUser);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bus::exists(bus::viewerTitle(m_caption)));

    m_prompter.answer(ui::Button::Yes);
    chooseInUserManager(kBob);
    bar->OnUserManagement();
    EXPECT_EQ(m_managerShown, 1);
    EXPECT_EQ(bar->user(), kBob);
    EXPECT_EQ(bar->userFolder(), QStringLiteral("2\\"));
    EXPECT_EQ(lastUser(), kBob);
    EXPECT_TRUE(bar->buttons().userLabel()->text().contains(QStringLiteral("Bob")));
    EXPECT_TRUE(waitFor([&] { return !bus::exists(bus::viewerTitle(m_caption)); }));
    EXPECT_TRUE(waitFor([&] {
        return pivaneStarts() == pivanesBefore + 1 && bus::exists(m_setup.titles.pivane);
    })) << "Pivane was not started again";
    EXPECT_FALSE(m_ended.has_value());
}

// The bar's own switch after a session: to a user the profile holds at
// once, after asking the viewer of the old user to close; to one it does not
// hold through the user manager.
TEST_F(DockstripDlgTest, ASessionThatMatchedAnotherUserSwitchesTheBar) {
    addBob();
    const ui::ScopedDisplayOverride display(true);
    auto bar = startBarWithPivaneAndViewer();
    ASSERT_TRUE(bar);
    const int pivanesBefore = pivaneStarts();

    bar->deliver(bus::WM_SYNC_STARTING);
    setLastUser(kBob); // as Pivane records the user it matched
    bar->deliver(bus::WM_SYNC_FINISHED);
    EXPECT_TRUE(bar->isEnabled());
    ASSERT_TRUE(waitFor([&] { return bar->user() == kBob; }));
    EXPECT_EQ(bar->userFolder(), QStringLiteral("2\\"));
    EXPECT_TRUE(bar->buttons().userLabel()->text().contains(QStringLiteral("Bob")));
    EXPECT_TRUE(waitFor([&] { return !bus::exists(bus::viewerTitle(m_caption)); }));
    EXPECT_EQ(m_managerShown, 0);
    EXPECT_TRUE(m_prompter.asked().empty()) << "the viewers are asked, the user is not";

    bar->deliver(bus::WM_SYNC_STARTING);
    setLastUser(QStringLiteral("Zed Unknown"));
    chooseInUserManager(docktest::kUser);
    bar->deliver(bus::WM_SYNC_FINISHED);
    ASSERT_TRUE(waitFor([&] { return m_managerShown == 1 && !bar->handshake().switchPending(); }));
    EXPECT_EQ(bar->user(), docktest::kUser);
    EXPECT_EQ(bar->userFolder(), QStringLiteral("1\\"));
    EXPECT_EQ(lastUser(), docktest::kUser);
    EXPECT_FALSE(m_ended.has_value());
    // The user manager ran: Pivane starts again for the user chosen there.
    EXPECT_TRUE(waitFor(
        [&] { return pivaneStarts() == pivanesBefore + 1 && bus::exists(m_setup.titles.pivane); }));
}

// Pivane killed in the middle of a session: the bar notices its window going
// and takes up its work again.
TEST_F(DockstripDlgTest, PivaneKilledInASessionLeavesTheBarEnabled) {
    auto bar = startBarWithPivaneAndViewer();
    ASSERT_TRUE(bar);
    bar->deliver(bus::WM_SYNC_STARTING);
    ASSERT_FALSE(bar->isEnabled())
        << "Pivane on the bus: " << bus::exists(m_setup.titles.pivane)
        << ", launching: " << bar->launcher().busy()
        << ", a dialog open: " << (QApplication::activeModalWidget() != nullptr) << "; "
        << logLines(m_log).join(QLatin1Char('|')).toStdString();
    ASSERT_GT(pivanePid(), 0);
    ::kill(static_cast<pid_t>(pivanePid()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return bar->isEnabled(); }));
    EXPECT_FALSE(bar->handshake().inSession());
    EXPECT_FALSE(m_ended.has_value());
}

TEST(DockstripProgramTest, StartsFindsItsWindowAndEndsCleanly) {
    ensureWidgetApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    const QString bar = QStringLiteral(" ") + unique("program");
    // A viewer running on the same session bus (a developer's desktop) would
    // be taken for one of this bar's and asked about at the exit, a question
    // nobody answers here. The installed program list names the viewers with
    // this run's suffix, as the bar's own titles are.
    const QString templates = dir.filePath(QStringLiteral("templates"));
    QDir().mkpath(templates);
    for (const QFileInfo& data :
         QDir(kavritest::templateFolder())
             .entryInfoList({QStringLiteral("*.def"), QStringLiteral("*.emp"),
                             QStringLiteral("*.pdf"), QStringLiteral("*.txt"),
                             QStringLiteral("*.rpt"), QStringLiteral("*.dat")},
                            QDir::Files)) {
        const QString copy = templates + QLatin1Char('/') + data.fileName();
        ASSERT_TRUE(QFile::copy(data.absoluteFilePath(), copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    }
    docktest::execOn(templates + QStringLiteral("/program.def"),
                     QStringLiteral("update ProgramInfo set ProgramCaption = ProgramCaption || ?"),
                     {bar});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("KAVRI_DATA_DIR"), templates);
    // A first start: the program folder is made and seeded; Rosterkeep's
    // stand-in here is a user put in by hand once the profile is there.
    const QString folder = dir.filePath(QStringLiteral("data/kavri"));
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(kavritest::templateFile("profile.def"),
                            folder + QStringLiteral("/profile.mdb")));
    QFile::setPermissions(folder + QStringLiteral("/profile.mdb"),
                          QFile::ReadOwner | QFile::WriteOwner);
    docktest::execOn(
        folder + QStringLiteral("/profile.mdb"),
        QStringLiteral("insert into UserData (UserName, Path) values ('Ann Lee', '1\\')"));
    QDir(dir.path()).mkpath(QStringLiteral("config/kavri"));
    QFile key(dir.filePath(QStringLiteral("config/kavri/HKEY_CURRENT_USER.ini")));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("[Software\\VB and VBA Program Settings\\QENTU PDA\\KavriX]\nLastUser=Ann Lee\n");
    key.close();
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KAVRI_DOCKSTRIP),
                  {QStringLiteral("--no-splash"), QStringLiteral("--bus-suffix"), bar});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return bus::exists(bus::kTitleDockstrip + bar); }))
        << program.readAllStandardError().toStdString();
    bus::post(bus::kTitleDockstrip + bar, bus::WM_CLOSE);
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }))
        << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Program.mdb")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/profile.bak")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("config/kavri/win.ini"))));
}

// The bar's lock is held by another bar: this one ends at once and quietly.
// Its lock cannot be made (no runtime folder, no temporary or home folder to
// fall back on): nothing tells of another bar, so the user is told what keeps
// this one from starting, and a script that the bar did not start.
struct LockCase {
    const char* name;
    bool heldByAnother;
    int status;
};

void PrintTo(const LockCase& c, std::ostream* out) {
    *out << c.name;
}

class DockstripLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(DockstripLock, AnotherBarIsToldApartFromALockThatCannotBeMade) {
    ensureWidgetApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    std::unique_ptr<platform::instance::InstanceLock> held;
    QString lockFile;
    if (GetParam().heldByAnother) {
        const QString runtime = dir.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        held = std::make_unique<platform::instance::InstanceLock>(QStringLiteral("Dockstrip"));
        qputenv("XDG_RUNTIME_DIR", saved);
        ASSERT_TRUE(held->tryAcquire());
    } else {
        QFile blocker(dir.filePath(QStringLiteral("kavri-runtime-%1").arg(::getuid())));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), blocker.fileName() + QStringLiteral("/run"));
        env.insert(QStringLiteral("TMPDIR"), dir.path());
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("no-home")));
        lockFile = dir.filePath(QStringLiteral("no-home/kavri-Dockstrip.lock"));
    }

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KAVRI_DOCKSTRIP),
                  {QStringLiteral("--no-splash"), QStringLiteral("--bus-suffix"),
                   QStringLiteral(" ") + unique("lock")});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), GetParam().status);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    if (GetParam().heldByAnother) {
        EXPECT_TRUE(said.contains(QStringLiteral("another Dockstrip is already running")))
            << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("No display"))) << said.toStdString();
        return;
    }
    const QString why = QStringLiteral("Dockstrip cannot start: its lock file ") +
                        QDir::toNativeSeparators(lockFile) +
                        QStringLiteral(" cannot be made: no such file or directory");
    EXPECT_FALSE(said.contains(QStringLiteral("already running"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Dockstrip: ") + why)) << said.toStdString();
    // The box it shows, answered here by nobody.
    EXPECT_TRUE(said.contains(QStringLiteral("\"Error: ") + why + QStringLiteral("\" answered")))
        << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, DockstripLock,
                         ::testing::Values(LockCase{"HeldByAnotherBar", true, 0},
                                           LockCase{"CannotBeMade", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
