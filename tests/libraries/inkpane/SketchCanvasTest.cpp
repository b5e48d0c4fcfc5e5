// The canvas widget turns real mouse input into picture pixels at twice the
// picture's size.

#include "libraries/inkpane/SketchCanvas.h"

#include "SketchTestSupport.h"
#include "libraries/inkpane/SketchDlg.h"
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
    return QPoint(SketchCanvas::kBorder + x * SketchCanvas::kScale + 1,
                  SketchCanvas::kBorder + y * SketchCanvas::kScale + 1);
}

TEST(SketchCanvas, MouseDrawsALineIntoThePicture) {
    SketchModel model;
    test::FakeClipboard clipboard;
    platform::ui::ScriptedPrompter prompter(
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    SketchCanvas canvas(model, clipboard, prompter);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    EXPECT_EQ(canvas.size(), QSize(153 * 2 + 2, 122 * 2 + 2));
    EXPECT_EQ(SketchCanvas::pixelAt(QPoint(0, 0)), QPoint(-1, -1)); // the border

    model.setTool(Tool::Line);
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, at(10, 20));
    QTest::mouseMove(&canvas, at(40, 20));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, at(40, 20));

    for (int x = 0; x < 153; ++x)
        EXPECT_EQ(model.picture().pixel(x, 20), x >= 10 && x < 40 ? kBlack : kWhite) << x;
    EXPECT_EQ(model.picture().pixel(10, 19), kWhite);
    EXPECT_EQ(model.picture().pixel(10, 21), kWhite);

    // Released outside the picture: nothing more is drawn.
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, at(10, 50));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(400, 50));
    EXPECT_EQ(model.picture().pixel(10, 50), kWhite);

    // The pen follows the pointer while the button is held.
    model.setTool(Tool::Pen);
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, at(5, 60));
    QTest::mouseMove(&canvas, at(15, 60));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, at(15, 60));
    EXPECT_EQ(model.picture().pixel(5, 60), kBlack);
    EXPECT_EQ(model.picture().pixel(14, 60), kBlack);
    EXPECT_EQ(model.picture().pixel(15, 60), kWhite);

    // The picture shown is the model's, twice its size.
    const QImage grabbed = canvas.grab().toImage();
    EXPECT_EQ(QColor(grabbed.pixel(at(20, 20))), QColor(Qt::black));
    EXPECT_EQ(QColor(grabbed.pixel(at(20, 20) + QPoint(-1, -1))), QColor(Qt::black));
    EXPECT_EQ(QColor(grabbed.pixel(at(20, 21))), QColor(Qt::white));
}

TEST(SketchDlg, ShowsTheControllersChoices) {
    platform::ui::ScriptedPrompter prompter(
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    test::FakeClipboard clipboard;
    SketchDlgController controller(SketchArgs{}, QDir::tempPath(), prompter);
    controller.open();
    SketchDlg dialog(controller, clipboard, prompter);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sketch"));
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("rename"))->isHidden());

    // The tool buttons choose the model's tool.
    auto* tools = dialog.findChild<QToolBar*>(QStringLiteral("tools"));
    ASSERT_NE(tools, nullptr);
    QStringList texts;
    for (QAction* action : tools->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        if (action->text() == QStringLiteral("Pen")) {
            EXPECT_TRUE(action->isChecked());
        }
        if (action->text() == QStringLiteral("Circle"))
            action->trigger();
    }
    EXPECT_EQ(texts,
              QStringList({"Select", "Pen", "Eraser", "Paint", "Block", "Circle", "Line", "Text"}));
    EXPECT_EQ(controller.model().tool(), Tool::Circle);

    // Cancel closes without asking.
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
