// The canvas widget turns real mouse input into picture pixels at twice the
// picture's size.

#include "libraries/inkpane/SketchCanvas.h"

#include "SketchTestSupport.h"
#include "libraries/inkpane/NoteDlg.h"
#include "libraries/inkpane/NoteDlgController.h"
#include "libraries/inkpane/SketchDlg.h"
#include "libraries/inkpane/ToolbarIcons.h"
#include "platform/ui/ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace inkpane;
using picture::kBlack;
using picture::kWhite;

namespace {

// The middle of a picture pixel on the screen.
QPoint at(int x, int y) {
    // Each picture pixel covers a square of screen pixels. With a border of 1 and a scale of 2,
    // at(10, 20) is (22, 42), the lower right point of the square that starts at (21, 41).
    return QPoint(SketchCanvas::kBorder + x * SketchCanvas::kScale + 1,
                  SketchCanvas::kBorder + y * SketchCanvas::kScale + 1);
}

// Runs several strokes on one canvas and one model, each on rows of its own, so that earlier
// strokes do not disturb later checks.
TEST(SketchCanvas, MouseDrawsALineIntoThePicture) {
    SketchModel model;
    test::FakeClipboard clipboard;
    platform::ui::ScriptedPrompter prompter(
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    SketchCanvas canvas(model, clipboard, prompter);
    canvas.show();
    // The window has to be on the screen before mouse events are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    // 153 by 122 picture pixels, doubled, plus one border pixel on each side, make 308 by 246.
    EXPECT_EQ(canvas.size(), QSize(153 * 2 + 2, 122 * 2 + 2));
    // A point outside the picture maps to (-1, -1), which is no valid pixel.
    EXPECT_EQ(SketchCanvas::pixelAt(QPoint(0, 0)), QPoint(-1, -1)); // the border

    model.setTool(Tool::Line);
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, at(10, 20));
    QTest::mouseMove(&canvas, at(40, 20));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, at(40, 20));

    // The end point is left out: the line from 10 to 40 blackens 10 to 39. The whole row is
    // scanned so that stray pixels are noticed too.
    for (int x = 0; x < 153; ++x)
        EXPECT_EQ(model.picture().pixel(x, 20), x >= 10 && x < 40 ? kBlack : kWhite) << x;
    // The rows above and below stay white, so the line is one pixel thick.
    EXPECT_EQ(model.picture().pixel(10, 19), kWhite);
    EXPECT_EQ(model.picture().pixel(10, 21), kWhite);

    // Released outside the picture: nothing more is drawn.
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, at(10, 50));
    // x = 400 lies beyond the canvas, which is 308 wide.
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(400, 50));
    // Pressing with the line tool alone leaves the start pixel untouched.
    EXPECT_EQ(model.picture().pixel(10, 50), kWhite);

    // The pen follows the pointer while the button is held.
    model.setTool(Tool::Pen);
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, at(5, 60));
    QTest::mouseMove(&canvas, at(15, 60));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, at(15, 60));
    // The pen also leaves out the last point: moving from 5 to 15 blackens 14 but not 15.
    EXPECT_EQ(model.picture().pixel(5, 60), kBlack);
    EXPECT_EQ(model.picture().pixel(14, 60), kBlack);
    EXPECT_EQ(model.picture().pixel(15, 60), kWhite);

    // The picture shown is the model's, twice its size.
    const QImage grabbed = canvas.grab().toImage();
    // This and the next check read two opposite corners of the same doubled pixel, so the whole
    // square must have been painted. The third looks one picture row lower, where no line was
    // drawn.
    EXPECT_EQ(QColor(grabbed.pixel(at(20, 20))), QColor(Qt::black));
    EXPECT_EQ(QColor(grabbed.pixel(at(20, 20) + QPoint(-1, -1))), QColor(Qt::black));
    EXPECT_EQ(QColor(grabbed.pixel(at(20, 21))), QColor(Qt::white));
}

TEST(SketchDlg, ShowsTheControllersChoices) {
    platform::ui::ScriptedPrompter prompter(
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    test::FakeClipboard clipboard;
    SketchDlgController controller(SketchArgs{}, QDir::tempPath(), prompter);
    // The controller is opened before the dialog is built on it.
    controller.open();
    SketchDlg dialog(controller, clipboard, prompter);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sketch"));
    // The dialog is never shown, so isVisible would be false for every child. isHidden tells
    // whether the button itself was hidden.
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("rename"))->isHidden());

    // The tool buttons choose the model's tool.
    auto* tools = dialog.findChild<QToolBar*>(QStringLiteral("tools"));
    ASSERT_NE(tools, nullptr);
    QStringList texts;
    for (QAction* action : tools->actions()) {
        // Separators are actions as well, but they have no text and are no tools.
        if (action->isSeparator())
            continue;
        texts << action->text();
        if (action->text() == QStringLiteral("Pen")) {
            // Pen is the tool chosen at the start, before Circle is triggered further on in this
            // loop.
            EXPECT_TRUE(action->isChecked());
        }
        if (action->text() == QStringLiteral("Circle"))
            action->trigger();
    }
    EXPECT_EQ(texts,
              QStringList({"Select", "Pen", "Eraser", "Paint", "Block", "Circle", "Line", "Text"}));
    // Triggering the action must reach the model, not just change the look of the button.
    EXPECT_EQ(controller.model().tool(), Tool::Circle);

    // Cancel closes without asking.
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The sketch toolbars' buttons keep widths that follow the screen; the note
// toolbar's are fixed.
TEST(SketchDlg, ToolbarButtonsKeepTheirWidths) {
    // The widths change on both sides of 800: 799 still has the narrow pair, 800 has a pair of its
    // own, and everything tested from 801 up has the wide one.
    const struct {
        int screen;
        ButtonWidths widths;
    } cases[] = {{640, {20, 40}},  {799, {20, 40}},   {800, {30, 50}},
                 {801, {50, 150}}, {1024, {50, 150}}, {1920, {50, 150}}};
    for (const auto& c : cases)
        EXPECT_EQ(sketchButtonWidths(c.screen), c.widths) << c.screen;

    platform::ui::ScriptedPrompter prompter(
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    test::FakeClipboard clipboard;
    SketchDlgController controller(SketchArgs{}, QDir::tempPath(), prompter);
    controller.open();
    SketchDlg sketch(controller, clipboard, prompter);
    NoteDlgController noteController(false, QString(), prompter);
    NoteDlg note(noteController);
    // Both dialogs have a toolbar named "edit"; searching inside each dialog keeps them apart. The
    // sketch widths are asked for without an argument, so the expected values are not tied to one
    // screen size.
    const struct {
        QToolBar* bar;
        ButtonWidths widths;
    } bars[] = {
        {sketch.findChild<QToolBar*>(QStringLiteral("tools")), sketchButtonWidths()},
        {sketch.findChild<QToolBar*>(QStringLiteral("edit")), sketchButtonWidths()},
        {note.findChild<QToolBar*>(QStringLiteral("edit")), kNoteButtonWidths},
    };
    for (const auto& b : bars) {
        ASSERT_NE(b.bar, nullptr);
        int buttons = 0;
        for (QAction* action : b.bar->actions()) {
            if (action->isSeparator())
                continue;
            // QToolBar makes a widget for each action it holds, and the width limits sit on that
            // widget, not on the action.
            const QWidget* button = b.bar->widgetForAction(action);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->minimumWidth(), b.widths.minimum) << action->text().toStdString();
            EXPECT_EQ(button->maximumWidth(), b.widths.maximum) << action->text().toStdString();
            ++buttons;
        }
        // An empty toolbar would pass the loop without a single check, so at least one button must
        // have been seen.
        EXPECT_GT(buttons, 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Falls back to the offscreen platform only when the environment names none, which lets a
    // developer watch the tests on a real display. This must come before QApplication.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives until main returns, since widgets cannot be created without it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
