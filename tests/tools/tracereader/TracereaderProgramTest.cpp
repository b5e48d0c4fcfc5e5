// The Tracereader program: its window is found by its title and closed by the
// message Pivane sends when a session starts; without a log it says so and
// shows nothing.

#include "platform/bus/Bus.h"
#include "platform/bus/Messages.h"
#include "platform/db/Workspace.h"
#include "platform/files/Files.h"
#include "sync/host/ProgramNotifier.h"
#include "tests/sync/profiles/ProfileFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(KAVRI_TRACEREADER_PROGRAM);
int argc = 1;
char name[] = "TracereaderProgramTest";
char* argv[] = {name, nullptr};

class TracereaderProgram : public ::testing::Test {
protected:
    // Sending over the bus needs an application, as in Pivane.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        const QString programs = home.filePath("programs");
        ASSERT_TRUE(QDir().mkpath(programs + "/3"));
        ASSERT_TRUE(QDir().mkpath(home.filePath("config/kavri")));
        ASSERT_TRUE(QDir().mkpath(home.filePath("runtime")));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        ASSERT_TRUE(platform::files::copyFile(profiletest::templateFile("profile.def"),
                                              programs + "/Profile.mdb"));
        ASSERT_TRUE(platform::files::copyFile(profiletest::templateFile("program.def"),
                                              programs + "/Program.mdb"));
        profiletest::execOn(programs + "/Profile.mdb",
                            "insert into UserData (UserName, Path) values ('Ann Lee', '3\\')");
        QFile ini(home.filePath("config/kavri/HKEY_CURRENT_USER.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Software\\VB and VBA Program Settings\\QENTU PDA\\KavriX]\n"
                                 "AppPath=%1\nLastUser=Ann Lee\n")
                      .arg(programs)
                      .toUtf8());
    }
    // `changes` go over the test's own environment.
    QProcess* start(const QProcessEnvironment& changes = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& key : changes.keys())
            env.insert(key, changes.value(key));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.filePath("programs"));
        process.start(kProgram, {});
        return &process;
    }
    QTemporaryDir home;
    QProcess process;
};

} // namespace

TEST_F(TracereaderProgram, PivanesSessionStartClosesIt) {
    ASSERT_TRUE(platform::files::writeFile(home.filePath("programs/3/sync.log"), "a session\r\n"));
    start();
    ASSERT_TRUE(process.waitForStarted());
    bool shown = false;
    for (int i = 0; i < 400 && !shown && process.state() == QProcess::Running; ++i) {
        shown = platform::bus::exists(platform::bus::kTitleLogViewer);
        if (!shown)
            QThread::msleep(50);
    }
    ASSERT_TRUE(shown) << process.readAllStandardError().toStdString();

    // What Pivane does as a session starts.
    platform::db::Workspace workspace;
    const NotifyResult notified = CProgramNotifier().Notify(platform::bus::WM_SYNC_STARTING,
                                                            workspace, home.filePath("programs"));
    EXPECT_TRUE(notified.programListRead);
    EXPECT_TRUE(notified.logViewerClosed);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(platform::bus::exists(platform::bus::kTitleLogViewer));
}

// Where the instance lock cannot be made at all, nobody can tell whether
// another copy runs: it says so instead of ending silently as a second copy.
TEST_F(TracereaderProgram, ALockThatCannotBeMadeIsSaid) {
    ASSERT_TRUE(platform::files::writeFile(home.filePath("programs/3/sync.log"), "a session\r\n"));
    // A runtime folder that cannot be made, its fallback in the temporary
    // folder taken by a file, and a home folder that is not there.
    ASSERT_TRUE(platform::files::writeFile(home.filePath("a-file"), "a file"));
    ASSERT_TRUE(QDir().mkpath(home.filePath("tmp")));
    ASSERT_TRUE(platform::files::writeFile(
        home.filePath(QStringLiteral("tmp/kavri-runtime-%1").arg(::getuid())), "a file"));
    QProcessEnvironment unusable;
    unusable.insert("XDG_RUNTIME_DIR", home.filePath("a-file/runtime"));
    unusable.insert("TMPDIR", home.filePath("tmp"));
    unusable.insert("HOME", home.filePath("no-home"));
    start(unusable);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(said.contains("The log viewer cannot start: its lock file")) << said.toStdString();
    // No window check here: once the program has ended it holds no bus name,
    // and the one session bus of a test run may hold the log viewer another
    // test has open.
}

TEST_F(TracereaderProgram, WithoutALogItSaysSoAndShowsNothing) {
    start();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    // Without a display the message goes to standard error with its answer.
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains("Log file not found!"));
}
