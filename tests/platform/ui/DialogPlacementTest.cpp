// Dialogs open whole on their screen, title bar included, wherever their
// parent or their size would put them.

#include "platform/ui/DialogPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <gtest/gtest.h>

using platform::ui::placedOnScreen;

namespace {

TEST(DialogPlacementTest, AFrameIsMovedAndCutToTheFreeArea) {
    const QRect screen(0, 0, 800, 600);
    const struct {
        const char* name;
        QRect frame;
        QRect placed;
    } cases[] = {
        {"inside stays", {100, 100, 300, 200}, {100, 100, 300, 200}},
        {"title bar above the screen", {100, -20, 300, 200}, {100, 0, 300, 200}},
        {"past the right and bottom", {700, 500, 300, 200}, {500, 400, 300, 200}},
        {"left of the screen", {-50, 100, 300, 200}, {0, 100, 300, 200}},
        {"taller than the screen", {100, -40, 300, 700}, {100, 0, 300, 600}},
        {"wider and taller", {-10, -10, 900, 700}, {0, 0, 800, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placedOnScreen(c.frame, screen), c.placed);
    }
    // A free area that does not start at the corner (a panel above).
    EXPECT_EQ(placedOnScreen({10, 0, 300, 200}, {0, 30, 800, 570}), QRect(10, 30, 300, 200));
}

// Any dialog the program shows is placed by the watch every program with
// windows has from its start, without asking for it.
TEST(DialogPlacementTest, ADialogShownAboveTheScreenOpensWholeOnIt) {
    QDialog dialog;
    dialog.resize(400, 560);
    dialog.move(50, -120);
    dialog.show();
    QCoreApplication::processEvents();
    const QRect free = dialog.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().top() << " " << dialog.frameGeometry().bottom();
    EXPECT_EQ(dialog.height(), 560) << "it fits: nothing is cut";
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
