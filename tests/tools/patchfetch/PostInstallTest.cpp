// The post-installation step: OK starts the update program from the
// installation folder and takes the "Update" start entry away from every
// system autostart folder; Escape changes nothing; a folder that may not be
// changed, or an update program that is missing or does not start, leaves
// every entry in place; whatever was not done is said in a box.

#include "tools/patchfetch/PostInstall.h"

#include "platform/files/Files.h"
#include "platform/ui/ScriptedPrompter.h"
#include "tools/patchfetch/ui/PatchfetchDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <gtest/gtest.h>

using namespace patchfetch;
using platform::ui::Button;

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
        for (const QString& folder : autostart()) {
            ASSERT_TRUE(QDir().mkpath(folder));
            writeFile(entryIn(folder), "[Desktop Entry]\nType=Application\nExec=Patchrun\n", false);
        }
        ASSERT_TRUE(QDir().mkpath(install()));
        writeFile(install() + "/Patchrun", "#!/bin/sh\ntouch \"$PWD/patchrun-ran\"\n", true);
    }
    // $XDG_CONFIG_DIRS of a machine with a local folder before the vendor's.
    QStringList autostart() const {
        return {root.filePath("etc/xdg/autostart"), root.filePath("usr/share/xdg/autostart"),
                root.filePath("opt/xdg/autostart")};
    }
    QString install() const { return root.filePath("opt/kavri"); }
    static QString entryIn(const QString& folder) { return folder + "/kavri-update.desktop"; }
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
    // What each autostart folder holds, entry and leftovers alike.
    QStringList listing(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QTemporaryDir root;
    platform::ui::ScriptedPrompter prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    platform::ui::ScopedPrompter scoped{prompter};
};

} // namespace

TEST_F(PostInstall, OkRemovesTheEntryFromEveryFolderAndStartsTheUpdaterFromItsOwnFolder) {
    PatchfetchDlg dialog(autostart(), install());
    dialog.show();
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.outcome().removedFrom, autostart());
    EXPECT_TRUE(dialog.outcome().started) << dialog.outcome().problem.toStdString();
    for (const QString& folder : autostart())
        EXPECT_TRUE(listing(folder).isEmpty()) << folder.toStdString();
    EXPECT_TRUE(prompter.asked().empty());
    EXPECT_TRUE(waitForRun());

    // A second run: the entries are gone already, the updater starts again.
    QFile::remove(ranMarker());
    const PostInstallOutcome again = RunPostInstall(autostart(), install());
    EXPECT_TRUE(again.removedFrom.isEmpty());
    EXPECT_TRUE(again.started);
    EXPECT_TRUE(waitForRun());
}

TEST_F(PostInstall, EnterDoesWhatOkDoesAndEscapeChangesNothing) {
    {
        PatchfetchDlg dialog(autostart(), install());
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        for (const QString& folder : autostart())
            EXPECT_TRUE(QFile::exists(entryIn(folder)));
        QThread::msleep(200);
        EXPECT_FALSE(QFile::exists(ranMarker()));
    }
    PatchfetchDlg dialog(autostart(), install());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    for (const QString& folder : autostart())
        EXPECT_FALSE(QFile::exists(entryIn(folder)));
    EXPECT_TRUE(waitForRun());
}

// The entries go as one step: a folder that refuses at any point leaves every
// entry where it was, nothing starts, and the box names that folder.
TEST_F(PostInstall, AFolderThatMayNotBeChangedLeavesEveryEntryInPlace) {
    for (int refusing = 0; refusing < 3; ++refusing) {
        SCOPED_TRACE(refusing);
        const QString folder = autostart()[refusing];
        platform::files::ScopedRenameFault readOnly(
            [&folder](const QString& path) { return path.startsWith(folder + "/") ? EACCES : 0; });
        prompter.answer(Button::Ok);
        PatchfetchDlg dialog(autostart(), install());
        dialog.show();
        dialog.okButton()->click();

        EXPECT_FALSE(dialog.outcome().started);
        EXPECT_TRUE(dialog.outcome().removedFrom.isEmpty());
        for (const QString& each : autostart())
            EXPECT_EQ(listing(each), QStringList{"kavri-update.desktop"}) << each.toStdString();
        ASSERT_EQ(prompter.asked().size(), std::size_t(refusing + 1));
        EXPECT_EQ(prompter.asked().back().caption, "Kavri Desktop 2.0 Installation");
        EXPECT_TRUE(prompter.asked().back().text.contains(QDir::toNativeSeparators(folder)));
    }
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(ranMarker()));
}

TEST_F(PostInstall, OnlyAFolderThatHoldsTheEntryCanRefuse) {
    // A folder without the entry that could not be changed, and an autostart
    // "folder" that is no folder at all: neither stops the step.
    const QString without = autostart()[1];
    QFile::remove(entryIn(without));
    platform::files::ScopedRenameFault readOnly(
        [&without](const QString& path) { return path.startsWith(without + "/") ? EACCES : 0; });
    const QString notAFolder = root.filePath("etc/other/autostart");
    ASSERT_TRUE(QDir().mkpath(root.filePath("etc/other")));
    writeFile(notAFolder, "not a folder", false);

    const PostInstallOutcome outcome =
        RunPostInstall({autostart()[0], without, notAFolder, autostart()[2]}, install());
    EXPECT_EQ(outcome.removedFrom, (QStringList{autostart()[0], autostart()[2]}));
    EXPECT_TRUE(outcome.started) << outcome.problem.toStdString();
    EXPECT_TRUE(waitForRun());
}

TEST_F(PostInstall, AnEntrySetAsideThatCannotBeDeletedStartsNothingAnyMore) {
    // The last step failing: the entries are gone from where a desktop reads
    // them; what is left over is no start entry.
    platform::files::ScopedRenameFault stuck(
        [](const QString& path) { return path.endsWith(".removing") ? EIO : 0; });
    const PostInstallOutcome outcome = RunPostInstall(autostart(), install());
    EXPECT_EQ(outcome.removedFrom, autostart());
    for (const QString& folder : autostart()) {
        EXPECT_FALSE(QFile::exists(entryIn(folder)));
        for (const QString& left : listing(folder))
            EXPECT_FALSE(left.endsWith(".desktop")) << left.toStdString();
    }
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(waitForRun());
}

// The entries are what starts the update at the next logon: without an
// updater that started they all stay, none set aside, and the box says why.
TEST_F(PostInstall, WithoutAnUpdaterThatStartsEveryEntryStaysAndTheUserIsToldInABox) {
    QTemporaryDir empty;
    QTemporaryDir broken;
    // Executable, but no program the system can run.
    writeFile(broken.filePath("Patchrun"),
              QByteArray("\x7f"
                         "ELF not really",
                         15),
              true);
    const struct {
        const char* what;
        QString folder;
        QString named; // what the box names
    } cases[] = {
        {"missing", empty.path(), QDir::toNativeSeparators(empty.path())},
        {"will not start", broken.path(), QDir::toNativeSeparators(broken.filePath("Patchrun"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompter.answer(Button::Ok);
        PatchfetchDlg dialog(autostart(), c.folder);
        dialog.show();
        dialog.okButton()->click();

        EXPECT_TRUE(dialog.outcome().removedFrom.isEmpty());
        EXPECT_FALSE(dialog.outcome().started);
        for (const QString& each : autostart())
            EXPECT_EQ(listing(each), QStringList{"kavri-update.desktop"}) << each.toStdString();
        ASSERT_FALSE(prompter.asked().empty());
        const QString said = prompter.asked().back().text;
        EXPECT_EQ(prompter.asked().back().caption, "Kavri Desktop 2.0 Installation");
        EXPECT_TRUE(said.contains("Patchrun")) << said.toStdString();
        EXPECT_TRUE(said.contains(c.named)) << said.toStdString();
        EXPECT_TRUE(said.contains("left in place")) << said.toStdString();
    }
    // Once the updater is there, the next OK runs it and the entries go.
    const PostInstallOutcome outcome = RunPostInstall(autostart(), install());
    EXPECT_TRUE(outcome.started) << outcome.problem.toStdString();
    EXPECT_EQ(outcome.removedFrom, autostart());
    EXPECT_TRUE(waitForRun());
}

TEST(PostInstallFolders, TheSystemAutostartFoldersFollowXdgConfigDirs) {
    const struct {
        const char* value; // nullptr: unset
        QStringList folders;
    } cases[] = {
        {"/opt/xdg:/etc/xdg", {"/opt/xdg/autostart", "/etc/xdg/autostart"}},
        {nullptr, {"/etc/xdg/autostart"}},
        {"", {"/etc/xdg/autostart"}},
        {"relative/xdg:/etc/xdg/:/etc/xdg", {"/etc/xdg/autostart"}},
        {"relative/xdg", {"/etc/xdg/autostart"}},
    };
    for (const auto& c : cases) {
        if (c.value)
            qputenv("XDG_CONFIG_DIRS", c.value);
        else
            qunsetenv("XDG_CONFIG_DIRS");
        EXPECT_EQ(machineAutostartFolders(), c.folders) << (c.value ? c.value : "(unset)");
    }
    qunsetenv("XDG_CONFIG_DIRS");
}
