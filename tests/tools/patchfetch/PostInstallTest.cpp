// The post-installation step: OK removes the system's "Update" autostart
// entry and starts the updater from the installation folder; Escape leaves
// both.

#include "tools/patchfetch/PostInstall.h"

#include "platform/process/Process.h"
#include "tools/patchfetch/ui/PatchfetchDlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace patchfetch;

namespace {

class PostInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CONFIG_DIRS",
                (m_dir.filePath(QStringLiteral("xdg")) + QStringLiteral(":/etc/xdg")).toUtf8());
        ASSERT_TRUE(QDir().mkpath(systemAutostartFolder()));
        ASSERT_TRUE(QDir().mkpath(install()));
        writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_DIRS"); }

    QString install() const { return m_dir.filePath(QStringLiteral("install")); }
    QString entry() const { return QDir(systemAutostartFolder()).filePath(kUpdateEntry); }
    QString marker() const { return m_dir.filePath(QStringLiteral("updater-ran")); }
    static void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (executable) {
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        }
    }
    void writeStubUpdater() {
        writeFile(QDir(install()).filePath(kUpdater),
                  "#!/bin/sh\necho ran > '" + marker().toUtf8() + "'\n", true);
    }
    static bool startForReal(const QString& program) {
        return platform::process::startDetached(program).started;
    }

    QTemporaryDir m_dir;
};

TEST_F(PostInstallTest, OkRemovesTheEntryAndStartsTheUpdaterFromTheInstallation) {
    writeStubUpdater();
    bool ok = false;
    CPatchfetchDlg dialog([&] {
        const PostInstallResult result = runPostInstall(install(), startForReal);
        ok = result.allowed && result.entryRemoved && result.started;
    });
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(QFile::exists(entry()));
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(marker()) && clock.elapsed() < 30000) {
        QTest::qWait(20);
    }
    EXPECT_TRUE(QFile::exists(marker()));

    // Once more: the entry is gone already; the updater starts again.
    const PostInstallResult again = runPostInstall(install(), [](const QString&) { return true; });
    EXPECT_TRUE(again.allowed);
    EXPECT_FALSE(again.entryRemoved);
    EXPECT_TRUE(again.started);
}

TEST_F(PostInstallTest, EscapeChangesNothing) {
    writeStubUpdater();
    int runs = 0;
    CPatchfetchDlg dialog([&] { ++runs; });
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(QFile::exists(entry()));
}

TEST_F(PostInstallTest, NothingStartsWithoutTheInstallationsOwnUpdater) {
    QStringList started;
    const auto record = [&](const QString& program) {
        started << program;
        return true;
    };
    // No updater in the installation folder, and no folder at all.
    EXPECT_FALSE(runPostInstall(install(), record).started);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(runPostInstall(QString(), record).started);
    // Not executable.
    writeFile(QDir(install()).filePath(kUpdater), "#!/bin/sh\n");
    EXPECT_FALSE(runPostInstall(install(), record).started);
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(PostInstallTest, AnAutostartPathThatIsNoFolderStopsEverything) {
    writeStubUpdater();
    ASSERT_TRUE(QDir(systemAutostartFolder()).removeRecursively());
    writeFile(systemAutostartFolder(), "not a folder");
    bool started = false;
    const PostInstallResult result = runPostInstall(install(), [&](const QString&) {
        started = true;
        return true;
    });
    EXPECT_FALSE(result.allowed);
    EXPECT_FALSE(started);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
