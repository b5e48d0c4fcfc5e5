// Pivane on the README's own desktop, an Xvfb with openbox: no tray and no
// task list. Its window stands in for the tray icon and must start shown,
// since nothing there could bring a minimised window back.

#include "PivaneTestEnv.h"
#include "platform/settings/Settings.h"
#include "tests/X11Desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace settings = platform::settings;
using kavritest::X11Desktop;

namespace {

// xprop's view of the window titled `title` on `display`: its WM_STATE and
// _NET_WM_STATE lines; empty while there is no such window.
QString windowState(const QString& display, const QString& title) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-display"), display, QStringLiteral("-name"), title,
                 QStringLiteral("WM_STATE"), QStringLiteral("_NET_WM_STATE")});
    if (!xprop.waitForFinished(30000) || xprop.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

TEST(PivaneWindowX11Test, WithoutATrayOrATaskListPivanesWindowStartsShown) {
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xprop is not installed";
    X11Desktop desktop;
    if (const QString problem = desktop.start(); !problem.isEmpty())
        GTEST_SKIP() << "no X server with a window manager could start (" << problem.toStdString()
                     << ")";

    // A port that opens: a pseudo-terminal held by the test, as COM2.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString device = QString::fromLocal8Bit(::ptsname(master));
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                     QStringLiteral("SerialPort"), QStringLiteral("COM2")));
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey,
                                     QStringLiteral("ComSetting"), QStringLiteral("57600")));
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                     QStringLiteral("COM2"), device));

    QProcess pivane;
    pivane.setProcessEnvironment(desktop.environment());
    pivane.setProcessChannelMode(QProcess::ForwardedChannels);
    pivane.start(QStringLiteral(PIVANE_PROGRAM), {});
    ASSERT_TRUE(pivane.waitForStarted());
    QString state;
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && pivane.state() == QProcess::Running) {
        state = windowState(desktop.display(), QStringLiteral("Pi-Vane:  Idle"));
        if (state.contains(QStringLiteral("window state:")))
            break;
        QThread::msleep(200);
    }
    EXPECT_TRUE(state.contains(QStringLiteral("window state: Normal"))) << state.toStdString();
    EXPECT_FALSE(state.contains(QStringLiteral("_NET_WM_STATE_HIDDEN"))) << state.toStdString();

    pivane.terminate();
    if (!pivane.waitForFinished(30000)) {
        pivane.kill();
        pivane.waitForFinished(30000);
    }
    ::close(master);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Pivane's settings, lock and bus name are this test's own.
    pivane_test::IsolatedEnvironment environment;
    if (!environment.ok()) {
        std::fprintf(stderr, "cannot set up a private session bus\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
