// The settings window: a page shows the rows it uses and hides the others.

#include "dock/unitprefs/ui/UnitprefsWindow.h"

#include "tests/dock/DockFixture.h"

#include <QApplication>
#include <QLabel>
#include <QTabBar>

namespace {

using namespace docktest;

class UnitprefsWindowTest : public DockTest {};

TEST_F(UnitprefsWindowTest, SwitchingPagesHidesAndShowsTheRowsBeyondFive) {
    CUnitprefsDlg rules(kUser, m_prompter);
    ASSERT_TRUE(rules.OnInitDialog(root()));
    UnitprefsWindow window(rules);
    window.show();
    const auto shownRows = [&] {
        int shown = 0;
        for (std::size_t i = 0; i < window.values().size(); ++i)
            shown += window.captions()[i]->isVisible() && window.values()[i]->isVisible() ? 1 : 0;
        return shown;
    };
    ASSERT_EQ(window.tabs()->count(), 7);
    EXPECT_EQ(window.tabs()->tabText(6), QStringLiteral("Email Settings 4"));
    EXPECT_EQ(shownRows(), 5);
    EXPECT_EQ(window.values()[4]->text(), QStringLiteral("3 minutes"));
    window.tabs()->setCurrentIndex(4);
    EXPECT_EQ(shownRows(), 14);
    EXPECT_EQ(window.values()[11]->text(), QStringLiteral("Automatic"));
    window.tabs()->setCurrentIndex(0);
    EXPECT_EQ(shownRows(), 5);
    EXPECT_EQ(window.captions()[0]->text(), QStringLiteral("International Time:"));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
