#include "PivaneTestEnv.h"
#include "platform/bus/Bus.h"
#include "platform/bus/Messages.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Unattended.h"
#include "sim/SimHandheld.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionState.h"
#include "sync/session/ui/SyncApp.h"
#include "sync/session/ui/TrayDlg.h"
#include "tests/platform/serial/TerminalWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bus = platform::bus;
namespace settings = platform::settings;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 15000);
}

// Pivane's settings point its port at the simulated handheld. The settings
// store is the one the test's environment names, so a Pivane started as a
// program of its own reads the same.
class PivaneStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
        putShared(QStringLiteral("SerialPort"), QStringLiteral("COM2"));
        putShared(QStringLiteral("ComSetting"), QStringLiteral("57600"));
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                         QStringLiteral("COM2"),
                                         QString::fromStdString(m_handheld.devicePath())));
        g_bCancelledByOther = 0;
        g_bSessionRunning = 0;
        g_bOneShot = 0;
    }
    void TearDown() override {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        g_bSessionRunning = 0;
    }
    void putShared(const QString& name, const QString& value) {
        ASSERT_TRUE(
            settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, name, value));
    }

    // Another program of the suite sending or posting one message to Pivane.
    QProcess* otherProgram(const QString& verb, quint32 message) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(PIVANE_BUS_SENDER),
                       {verb, bus::kTitlePivaneControl, QString::number(message)});
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }
    // Whether `process` has ended within `ms`. The event loop, run while
    // waiting for something else, may have seen it end already, and then
    // waitForFinished says false.
    static bool ended(QProcess* process, int ms) {
        if (process->state() == QProcess::NotRunning)
            return process->error() != QProcess::FailedToStart;
        return process->waitForFinished(ms);
    }
    QProcess* pivaneProgram(const QStringList& arguments = {}) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(PIVANE_PROGRAM), arguments);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }
    // The event loop until the program quits, or 20 s have passed (99).
    int runEventLoop() {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        return QCoreApplication::exec();
    }

    sim::SimHandheld m_handheld;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(PivaneStartTest, StartsOnTheHandheldsPortAndAnswersTheOtherPrograms) {
    CSyncApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("Pivane")}));
    EXPECT_EQ(g_bPortOpen, 1);
    EXPECT_TRUE(app.TrayDlg()->Port().IsOpen());
    EXPECT_EQ(app.TrayDlg()->ShownTrayTip(), QStringLiteral("Pi-Vane:  Idle"));
    EXPECT_EQ(app.TrayDlg()->MenuModel().size(), 6u);
    EXPECT_TRUE(bus::exists(bus::kTitlePivaneControl));

    QProcess* refuse = otherProgram(QStringLiteral("post"), bus::WM_SYNC_REFUSED);
    ASSERT_TRUE(waitUntil([] { return g_bCancelledByOther == 1; }));
    ASSERT_TRUE(ended(refuse, 10000));
    EXPECT_EQ(refuse->exitCode(), 0);

    QProcess* quit = otherProgram(QStringLiteral("send"), bus::WM_LAUNCH_CONTINUE);
    EXPECT_EQ(runEventLoop(), 0) << "2027 between sessions did not end Pivane";
    ASSERT_TRUE(ended(quit, 10000));
    EXPECT_EQ(quit->exitCode(), 0) << "the sender got no answer";
}

TEST_F(PivaneStartTest, A2027DuringASessionIsDroppedAndTheNextOneBetweenSessionsQuits) {
    CSyncApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("Pivane")}));
    g_bSessionRunning = 1;
    // The sender has its answer only after Pivane posted its quit request, so
    // once it has ended that request has come and gone.
    QProcess* quit = otherProgram(QStringLiteral("send"), bus::WM_LAUNCH_CONTINUE);
    QObject::connect(quit, &QProcess::finished,
                     [] { QTimer::singleShot(0, [] { QCoreApplication::exit(7); }); });
    EXPECT_EQ(runEventLoop(), 7) << "2027 during a session ended Pivane";
    EXPECT_EQ(quit->exitCode(), 0);

    g_bSessionRunning = 0;
    otherProgram(QStringLiteral("send"), bus::WM_LAUNCH_CONTINUE);
    EXPECT_EQ(runEventLoop(), 0);
}

// The program itself, twice: the second copy ends at once without a window,
// says why in one line on the error output and fails, so a script can tell no
// session ran; the first serves on until another program tells it to quit.
TEST_F(PivaneStartTest, ASecondPivaneEndsWithoutAWindowAndFailsWithOneLine) {
    QProcess* first = pivaneProgram();
    ASSERT_TRUE(first->waitForStarted(10000));
    ASSERT_TRUE(waitUntil([] { return bus::exists(bus::kTitlePivaneControl); }))
        << first->readAllStandardError().toStdString();

    QProcess* second = pivaneProgram();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), kAnotherInstanceExitCode);
    EXPECT_EQ(second->readAllStandardOutput(), QByteArray());
    const QByteArray said = second->readAllStandardError();
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.endsWith('\n'));
    EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);

    EXPECT_EQ(bus::send(bus::kTitlePivaneControl, bus::WM_SYNC_REFUSED, 0, 0, 10s), 0);
    EXPECT_EQ(first->state(), QProcess::Running) << "2034 is no request to quit";
    EXPECT_EQ(bus::send(bus::kTitlePivaneControl, bus::WM_LAUNCH_CONTINUE, 0, 0, 10s), 0);
    ASSERT_TRUE(ended(first, 20000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    // Core comes with a later part of the suite: its absence is told, not fatal.
    EXPECT_TRUE(first->readAllStandardError().contains("Core"));
}

TEST_F(PivaneStartTest, TheOneShotSwitchRunsOneSessionAndQuits) {
    QProcess* pivane = pivaneProgram({QStringLiteral("/s")});
    ASSERT_TRUE(pivane->waitForFinished(20000));
    EXPECT_EQ(pivane->exitStatus(), QProcess::NormalExit);
    // No program folder and no user here: the session ran but could not
    // finish, and the status and the error output say so.
    EXPECT_EQ(pivane->exitCode(), static_cast<int>(SessionStatus::Unfinished));
    EXPECT_TRUE(pivane->readAllStandardError().contains("Pivane: Session not finished: "));
    // The session began with Pivane's attention byte to the handheld.
    ASSERT_TRUE(waitUntil([this] {
        for (const sim::CommandLogEntry& entry : m_handheld.commandLog())
            if (entry.name == "Attention")
                return true;
        return false;
    }));
}

// A port that will not open ends a one-shot run after its message, with the
// port's status, instead of leaving a program behind with nothing to do.
TEST_F(PivaneStartTest, WithoutADisplayAPortThatWillNotOpenEndsTheRun) {
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                     QStringLiteral("COM2"), QStringLiteral("/dev/null")));
    QProcess* pivane = pivaneProgram({QStringLiteral("/S")});
    ASSERT_TRUE(pivane->waitForFinished(30000)) << "Pivane did not end";
    EXPECT_EQ(pivane->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pivane->exitCode(), static_cast<int>(SessionStatus::PortNotOpened));
    const QString said = QString::fromLocal8Bit(pivane->readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("Session not finished: the port did not open: COM2: "
                                             "/dev/null: not a serial line")))
        << said.toStdString();
}

// Run without a display, as make run, cron or a headless PC run it: the link
// cut in the middle of a session ends the session and the program within the
// waits' time-outs; every question takes its default answer at once and is
// told on the error output.
TEST_F(PivaneStartTest, WithoutADisplayACutLinkEndsTheSessionAndTheProgram) {
    m_handheld.injectFault(sim::Command::GetOwnerNames, sim::Fault::cutLink());
    QProcess* pivane = pivaneProgram({QStringLiteral("/S")});
    ASSERT_TRUE(pivane->waitForFinished(30000)) << "Pivane waited for an answer nobody can give";
    EXPECT_EQ(pivane->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pivane->exitCode(), static_cast<int>(SessionStatus::NoAnswer));
    EXPECT_TRUE(m_handheld.linkCut());
    const QString said = QString::fromLocal8Bit(pivane->readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("No display: \"Connection Loss: Cannot get "
                                             "response from PDA")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("answered OK"))) << said.toStdString();
}

// The handheld's device goes away while Pivane waits between sessions (its
// link removed, as a USB adapter's link goes when it is unplugged) and comes
// back: the tray tip and the window that stands in for the tray say the port
// is gone, naming the port and the device, and once it is open again say
// Pivane is idle, as after a session (one blank after the colon).
TEST_F(PivaneStartTest, TheTrayTipSaysWhenThePortIsGoneAndWhenItIsBack) {
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    const QString link = links.filePath(QStringLiteral("cradle"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(m_handheld.devicePath()), link));
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                     QStringLiteral("COM2"), link));
    // Offscreen there is no tray: with a display, as far as Pivane asks, its
    // window stands in, titled with the tip.
    platform::ui::setDisplayOverride(true);
    struct DisplayBack {
        ~DisplayBack() { platform::ui::setDisplayOverride(std::nullopt); }
    } displayBack;
    CSyncApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("Pivane")}));
    CTrayDlg& tray = *app.TrayDlg();
    ASSERT_TRUE(tray.Port().IsOpen());
    EXPECT_EQ(tray.windowTitle(), QStringLiteral("Pi-Vane:  Idle"));

    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(waitUntil([&] { return tray.Follower()->IsGone(); }));
    const QString gone =
        QStringLiteral("COM2 (") + link + QStringLiteral(") is gone: the device is gone");
    EXPECT_EQ(tray.TrayTip(), QStringLiteral("Pi-Vane: COM2 is gone (") + link + QLatin1Char(')'));
    EXPECT_EQ(tray.windowTitle(), tray.ShownTrayTip());
    EXPECT_TRUE(tray.StatusText().startsWith(gone)) << tray.StatusText().toStdString();
    EXPECT_EQ(g_bPortOpen, 0);
    EXPECT_FALSE(tray.Port().IsOpen());

    // A terminal window behind the link meanwhile is not taken, and the
    // window says why on a line of its own.
    {
        TerminalWindow window;
        ASSERT_TRUE(window.ok());
        const termios before = window.mode();
        ASSERT_TRUE(QFile::link(window.path(), link));
        const QString why =
            QStringLiteral("a terminal in use, not taken: the terminal of session %1")
                .arg(window.shell());
        ASSERT_TRUE(waitUntil([&] { return tray.StatusText().contains(why); }))
            << tray.StatusText().toStdString();
        EXPECT_TRUE(tray.StatusText().startsWith(gone + QStringLiteral(".\n") + why))
            << tray.StatusText().toStdString();
        EXPECT_TRUE(tray.Follower()->IsGone());
        EXPECT_FALSE(tray.Port().IsOpen());
        EXPECT_TRUE(sameMode(window.mode(), before));
        ASSERT_TRUE(QFile::remove(link));
    }

    ASSERT_TRUE(QFile::link(QString::fromStdString(m_handheld.devicePath()), link));
    ASSERT_TRUE(waitUntil([&] { return !tray.Follower()->IsGone(); }));
    EXPECT_EQ(tray.ShownTrayTip(), QStringLiteral("Pi-Vane: Idle"));
    EXPECT_EQ(tray.windowTitle(), QStringLiteral("Pi-Vane: Idle"));
    EXPECT_FALSE(tray.StatusText().contains(QStringLiteral("gone")));
    EXPECT_EQ(g_bPortOpen, 1);
    EXPECT_TRUE(tray.Port().IsOpen());
}

// The program itself: the handheld's pseudo-terminal closes and another is
// mapped to the same port. The error output says the port is gone and back,
// naming the port and the devices, and the handheld on the new line starts a
// session Pivane serves.
TEST_F(PivaneStartTest, TheProgramFollowsItsPortToANewDevice) {
    QProcess* pivane = pivaneProgram();
    ASSERT_TRUE(pivane->waitForStarted(10000));
    QString said;
    const auto saidSoFar = [&] {
        said += QString::fromLocal8Bit(pivane->readAllStandardError());
        return said;
    };
    const QString before = QString::fromStdString(m_handheld.devicePath());
    // Pivane holds the handheld's line (its descriptors name the device).
    const auto holds = [&](const QString& device) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pivane->processId()));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == device)
                return true;
        return false;
    };
    // ... and has taken it (made it exclusive, after looking at it): a line
    // that hangs up before that is one Pivane never had.
    const auto taken = [](const QString& device) {
        const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return errno == EBUSY;
        int exclusive = 0;
        ::ioctl(fd, TIOCGEXCL, &exclusive);
        ::close(fd);
        return exclusive != 0;
    };
    ASSERT_TRUE(waitUntil([&] { return holds(before) && taken(before); }))
        << saidSoFar().toStdString();

    sim::SimHandheld next;
    std::string error;
    ASSERT_TRUE(next.start(&error)) << error;
    const QString after = QString::fromStdString(next.devicePath());
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                     QStringLiteral("COM2"), after));
    m_handheld.stop();

    const QString back = QStringLiteral("Pivane: COM2 is back (") + after + QLatin1Char(')');
    ASSERT_TRUE(QTest::qWaitFor([&] { return saidSoFar().contains(back); }, 30000))
        << said.toStdString();
    EXPECT_FALSE(holds(before)) << "the old line is still held";
    // Gone before back, the old device named; the hang-up or the changed
    // mapping, whichever Pivane met first, is the reason.
    const qsizetype goneAt =
        said.indexOf(QStringLiteral("Pivane: COM2 (") + before + QStringLiteral(") is gone: "));
    EXPECT_GE(goneAt, 0) << said.toStdString();
    EXPECT_LT(goneAt, said.indexOf(back)) << said.toStdString();

    next.sendAttention();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const sim::CommandLogEntry& entry : next.commandLog())
                if (entry.name == "BeginSession")
                    return true;
            return false;
        },
        30000))
        << next.formatCommandLog() << saidSoFar().toStdString();
}

TEST(PivaneCommandLine, FindsTheOneShotSwitchAsAnArgumentOfItsOwnInAnyCase) {
    struct Case {
        QStringList arguments;
        bool oneShot;
    };
    const Case cases[] = {
        {{"Pivane"}, false},
        {{"Pivane", "/S"}, true},
        {{"Pivane", "/s"}, true},
        {{"Pivane", "-x", "/S"}, true}, // an unknown option does not hide it
        {{"Pivane", "/Sync"}, false},
        {{"Pivane", "a/sb"}, false},
        {{"Pivane", "/srv/kavri/programs"}, false}, // a path is no switch
        {{"Pivane", "S"}, false},
        {{"/S/Pivane"}, false}, // the program's own path does not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSyncApp::HasOneShotSwitch(c.arguments), c.oneShot)
            << c.arguments.join(' ').toStdString();
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pivane_test::IsolatedEnvironment environment;
    if (!environment.ok()) {
        std::fprintf(stderr, "cannot set up a private session bus\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
