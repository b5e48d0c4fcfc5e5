// The settings window: a page shows the rows it uses and hides the others.

#include "dock/unitprefs/ui/UnitprefsWindow.h"

#include "tests/dock/DockFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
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

// A screen of 800 by 600 leaves room for a title bar and a panel: the window
// fits in what is left, with its Close button and every tab within reach.
TEST_F(UnitprefsWindowTest, FitsAnEightHundredBySixHundredScreen) {
    CUnitprefsDlg rules(kUser, m_prompter);
    ASSERT_TRUE(rules.OnInitDialog(root()));
    UnitprefsWindow window(rules);
    window.tabs()->setCurrentIndex(3); // fourteen rows
    const QSize room(800 - 40, 600 - 60);
    EXPECT_LE(window.minimumSizeHint().width(), room.width());
    EXPECT_LE(window.minimumSizeHint().height(), room.height());
    window.resize(window.size().boundedTo(room));
    window.show();
    EXPECT_LE(window.width(), room.width());
    EXPECT_LE(window.height(), room.height());
    auto* close = window.findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    const QRect shown(close->mapTo(&window, QPoint(0, 0)), close->size());
    EXPECT_TRUE(window.rect().contains(shown));
    // Tabs that do not fit scroll into view.
    EXPECT_TRUE(window.tabs()->usesScrollButtons());
    EXPECT_LE(window.tabs()->minimumSizeHint().width(), room.width());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
