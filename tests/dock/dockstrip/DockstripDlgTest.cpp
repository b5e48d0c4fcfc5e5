// The launch bar's window offscreen: its start-up with stand-ins for Pivane
// and Core, an exit the user cancels or confirms, an exit asked for by the
// user manager during the start-up, and the program itself started, found on
// the bus and ended.

#include "dock/dockstrip/ui/DockstripDlg.h"

#include "dock/dockstrip/AppBarIni.h"
#include "dock/dockstrip/ui/BarButtons.h"
#include "dock/rosterkeep/Rosterkeep.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ScriptedPrompter.h"
#include "tests/dock/DockFixture.h"
#include "tests/dock/dockstrip/BarStubs.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QToolButton>
#include <csignal>
#include <gtest/gtest.h>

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

    // The bar with SyncManager "1", Pivane started by it and the viewer open.
    std::unique_ptr<DockstripDlg> startBarWithPivaneAndViewer() {
        syncManager("1");
        auto bar = startBar();
        if (!bar->OnInitDialog() || !waitFor([&] { return bus::exists(m_setup.titles.pivane); }))
            return nullptr;
        bar->OnProgramButton(0);
        if (!waitFor([&] {
                return !bar->launcher().busy() && bus::exists(bus::viewerTitle(m_caption));
            }))
            return nullptr;
        return bar;
    }

    QTemporaryDir m_config;
    BarSetup m_setup;
    QString m_log;
    QString m_caption;
    std::optional<int> m_ended;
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
    EXPECT_EQ(ini.state, -2);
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

TEST(DockstripProgramTest, StartsFindsItsWindowAndEndsCleanly) {
    ensureWidgetApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("KAVRI_DATA_DIR"), kavritest::templateFolder());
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
    const QString bar = QStringLiteral(" ") + unique("program");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KAVRI_DOCKSTRIP),
                  {QStringLiteral("--no-splash"), QStringLiteral("--bus-suffix"), bar});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return bus::exists(bus::kTitleDockstrip + bar); }))
        << program.readAllStandardError().toStdString();
    bus::post(bus::kTitleDockstrip + bar, bus::WM_CLOSE);
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Program.mdb")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/profile.bak")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("config/kavri/win.ini"))));
}
