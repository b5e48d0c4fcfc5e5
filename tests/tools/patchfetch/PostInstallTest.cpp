// The post-installation step: OK takes the "Update" start entry away and
// starts the update program from the installation folder; Escape changes
// nothing; without the rights nothing happens.

#include "tools/patchfetch/PostInstall.h"

#include "tools/patchfetch/ui/PatchfetchDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace patchfetch;

namespace {

int argc = 1;
char name[] = "PostInstallTest";
char* argv[] = {name, nullptr};

class PostInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(autostart()));
        ASSERT_TRUE(QDir().mkpath(install()));
        writeFile(entry(), "[Desktop Entry]\nType=Application\nExec=Patchrun\n", false);
        writeFile(install() + "/Patchrun", "#!/bin/sh\ntouch \"$PWD/patchrun-ran\"\n", true);
    }
    QString autostart() const { return root.filePath("etc/xdg/autostart"); }
    QString install() const { return root.filePath("opt/kavri"); }
    QString entry() const { return autostart() + "/kavri-update.desktop"; }
    QString ranMarker() const { return install() + "/patchrun-ran"; }
    static void writeFile(const QString& path, const QByteArray& bytes, bool executable) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    bool waitForRun() const {
        for (int i = 0; i < 500 && !QFile::exists(ranMarker()); ++i)
            QThread::msleep(20);
        return QFile::exists(ranMarker());
    }
    QTemporaryDir root;
};

} // namespace

TEST_F(PostInstall, OkRemovesTheEntryAndStartsTheUpdaterFromItsOwnFolder) {
    PatchfetchDlg dialog(autostart(), install());
    dialog.show();
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.outcome().entryRemoved);
    EXPECT_TRUE(dialog.outcome().started) << dialog.outcome().problem.toStdString();
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_TRUE(waitForRun());

    // A second run: the entry is gone already, the updater starts again.
    QFile::remove(ranMarker());
    const PostInstallOutcome again = RunPostInstall(autostart(), install());
    EXPECT_FALSE(again.entryRemoved);
    EXPECT_TRUE(again.started);
    EXPECT_TRUE(waitForRun());
}

TEST_F(PostInstall, EnterDoesWhatOkDoesAndEscapeChangesNothing) {
    {
        PatchfetchDlg dialog(autostart(), install());
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(QFile::exists(entry()));
        QThread::msleep(200);
        EXPECT_FALSE(QFile::exists(ranMarker()));
    }
    PatchfetchDlg dialog(autostart(), install());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_TRUE(waitForRun());
}

TEST_F(PostInstall, WithoutTheRightsOrTheUpdaterNothingStarts) {
    // An autostart "folder" that cannot be changed: nothing removed, nothing started.
    QFile::remove(autostart() + "/kavri-update.desktop");
    QDir().rmdir(autostart());
    writeFile(autostart(), "not a folder", false);
    const PostInstallOutcome refused = RunPostInstall(autostart(), install());
    EXPECT_FALSE(refused.started);
    EXPECT_FALSE(refused.problem.isEmpty());

    // No update program in the installation folder: the entry goes, nothing starts.
    QTemporaryDir empty;
    QDir().mkpath(root.filePath("etc2/autostart"));
    writeFile(root.filePath("etc2/autostart/kavri-update.desktop"), "x", false);
    const PostInstallOutcome missing =
        RunPostInstall(root.filePath("etc2/autostart"), empty.path());
    EXPECT_TRUE(missing.entryRemoved);
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.problem.contains("Patchrun.exe")) << missing.problem.toStdString();
}

TEST(PostInstallFolders, TheSystemAutostartFolderFollowsXdgConfigDirs) {
    qputenv("XDG_CONFIG_DIRS", "/opt/xdg:/etc/xdg");
    EXPECT_EQ(machineAutostartFolder(), "/opt/xdg/autostart");
    qunsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(machineAutostartFolder(), "/etc/xdg/autostart");
}
