// The Setup program as a person starts it: one menu at a time, and the menu
// on a real X server, photographed into the test's output folder.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(KAVRI_SETUP_PROGRAM);

// Waits (bounded) until `done` holds; the bound is generous for a loaded machine.
template <typename F> bool waitFor(F done, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    return done();
}

QProcessEnvironment environment(const QString& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CONFIG_HOME", runtime + "/config");
    return env;
}

} // namespace

TEST(SetupProgram, ASecondStartEndsAtOnceAndLeavesTheFirst) {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess first;
    first.setProcessEnvironment(environment(runtime.path()));
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted());
    // The first holds its lock once its lock file exists.
    ASSERT_TRUE(waitFor([&] {
        return !QDir(runtime.path()).entryList({"*Setup*"}, QDir::Files | QDir::Hidden).isEmpty();
    })) << "the first Setup never took its lock";

    QProcess second;
    second.setProcessEnvironment(environment(runtime.path()));
    second.start(kProgram, {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished();
    }
}

TEST(SetupProgram, TheMenuOnARealXServer) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString import = QStandardPaths::findExecutable("import");
    if (xvfb.isEmpty() || import.isEmpty())
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed (make deps installs both)";

    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: the server picks a free display and prints its number.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    if (!server.waitForStarted() || !server.waitForReadyRead(20000))
        GTEST_SKIP() << "no X server could start here";
    const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();

    QTemporaryDir runtime;
    QProcessEnvironment env = environment(runtime.path());
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess menu;
    menu.setProcessEnvironment(env);
    menu.start(kProgram, {});
    ASSERT_TRUE(menu.waitForStarted());

    // The screenshot lands beside the test program, in its output folder.
    const QString shot = QDir::current().filePath("setup-menu.png");
    QFile::remove(shot);
    bool taken = waitFor(
        [&] {
            if (menu.state() != QProcess::Running)
                return true;
            QProcess grab;
            grab.setProcessEnvironment(env);
            grab.start(import, {"-window", "root", shot});
            grab.waitForFinished(60000);
            if (grab.exitCode() != 0)
                return false;
            // The menu is up once the middle of the screen is no longer the server's black.
            const QImage image(shot);
            return !image.isNull() && image.pixelColor(400, 300) != QColor(Qt::black);
        },
        120000);
    EXPECT_EQ(menu.state(), QProcess::Running) << menu.readAllStandardError().toStdString();
    EXPECT_TRUE(taken) << "the menu never showed";
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The exit button's picture lies right of the middle, in the menu's lower part.
    EXPECT_NE(image.pixelColor(400 - 220 + 266 + 80, 300 - 220 + 336 + 22), QColor(Qt::black));

    menu.terminate();
    if (!menu.waitForFinished(10000))
        menu.kill();
    menu.waitForFinished();
    server.terminate();
    server.waitForFinished(10000);
}
