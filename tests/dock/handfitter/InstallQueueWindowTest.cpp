// The installation queue window offscreen: Remove acts on the highlighted
// entry only; a Ctrl+click that took the highlight leaves every file queued.

#include "dock/handfitter/ui/InstallQueueWindow.h"

#include "tests/dock/DockFixture.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

namespace {

using namespace docktest;

// Builds the window over an initialised CInstallQueueDlg on a folder with two queued files, clicks
// its Remove button, found by object name, and judges the result by the files left on disk.
class InstallQueueWindowTest : public DockTest {};

TEST_F(InstallQueueWindowTest, WithNothingHighlightedRemoveDeletesNothing) {
    for (const char* name : {"a.app", "b.app"})
        ASSERT_TRUE(platform::files::writeFile(file(QStringLiteral("1/Acc/") + QLatin1String(name)),
                                               "queued"));
    CInstallQueueDlg rules(root(), QStringLiteral("1\\"), m_prompter, m_chooser);
    rules.OnInitDialog();
    InstallQueueWindow window(rules);
    window.list()->setCurrentRow(1);
    // Qt keeps the current row and the selection apart: row 1 stays current here without a
    // highlight, so a Remove that went by currentRow() alone would delete b.app.
    window.list()->currentItem()->setSelected(false);
    ASSERT_EQ(window.list()->currentRow(), 1);

    window.findChild<QPushButton*>(QStringLiteral("remove"))->click();
    EXPECT_EQ(QDir(file("1/Acc")).entryList(QDir::Files), (QStringList{"a.app", "b.app"}));
    EXPECT_EQ(window.list()->count(), 2);

    window.list()->setCurrentRow(1);
    window.findChild<QPushButton*>(QStringLiteral("remove"))->click();
    EXPECT_EQ(QDir(file("1/Acc")).entryList(QDir::Files), QStringList{"a.app"});
}

} // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform when constructed, so the default has to be set before it; a
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
