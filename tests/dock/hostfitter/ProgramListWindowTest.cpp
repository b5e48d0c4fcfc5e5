// The program list window offscreen: commands act on the highlighted entry
// only, never on an entry a Ctrl+click left current without its highlight.

#include "dock/hostfitter/ui/ProgramListWindow.h"

#include "tests/dock/DockFixture.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

namespace {

using namespace docktest;
using platform::ui::Button;

class ProgramListWindowTest : public DockTest {};

TEST_F(ProgramListWindowTest, WithNothingHighlightedDeleteAndEditDoNothing) {
    CProgramListDlg rules(root(), m_prompter, m_chooser);
    ASSERT_TRUE(rules.OnInitDialog());
    const int programs = rules.CountPrograms();
    ASSERT_GT(programs, 1);
    ProgramListWindow window(rules);
    window.list()->setCurrentRow(1);
    window.list()->currentItem()->setSelected(false);
    ASSERT_EQ(window.list()->currentRow(), 1);

    window.findChild<QPushButton*>(QStringLiteral("delete"))->click();
    window.findChild<QPushButton*>(QStringLiteral("edit"))->click();
    EXPECT_TRUE(m_prompter.asked().empty());
    EXPECT_TRUE(m_chooser.asked().empty());
    EXPECT_EQ(rules.CountPrograms(), programs);

    // Highlighted again: the question comes, and the entry goes.
    window.list()->setCurrentRow(1);
    m_prompter.answer(Button::Yes);
    window.findChild<QPushButton*>(QStringLiteral("delete"))->click();
    EXPECT_EQ(rules.CountPrograms(), programs - 1);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
