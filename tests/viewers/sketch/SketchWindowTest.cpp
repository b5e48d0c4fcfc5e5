// Sketch's window: the picture pane follows the list's selection and shows
// the picture at its own size, the note pane starts hidden and nothing shows
// it, and New and Edit go through the sketch dialog.

#include "viewers/sketch/ui/SketchWindow.h"

#include "SketchFixture.h"
#include "libraries/inkpane/PictureImage.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/sketch/ui/SketchPreview.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>

using namespace sketchtest;

namespace {

class SketchWindowTest : public SketchTest {
protected:
    void open() {
        openSketch();
        m_frame = std::make_unique<viewer::MainFrame>(*m_doc);
        m_window = new sketch::SketchWindow(*m_frame, *m_doc, scriptedDialog());
    }
    QImage shownPicture() const { return m_window->picturePane()->image(); }
    static QImage imageOf(const picture::Picture& p) { return inkpane::toImage(p); }

    std::unique_ptr<viewer::MainFrame> m_frame;
    sketch::SketchWindow* m_window = nullptr;
};

TEST_F(SketchWindowTest, ThePicturePaneFollowsTheSelection) {
    addSketch(0x21, QStringLiteral("A"), QStringLiteral("00000021.skt"), 0, "1/Current.mdb",
              QStringLiteral("first note"));
    addSketch(0x22, QStringLiteral("B"), QStringLiteral("00000022.skt"));
    addSketch(0x23, QStringLiteral("C"), QString());
    open();
    EXPECT_EQ(m_frame->list().selectedId(), 0x21);
    EXPECT_EQ(shownPicture(), imageOf(drawing(0x21 % 100)));
    EXPECT_EQ(shownPicture().size(), QSize(153, 122));
    EXPECT_EQ(m_window->notePane()->text(), QStringLiteral("first note"));

    m_frame->list().selectRow(1);
    EXPECT_EQ(shownPicture(), imageOf(drawing(0x22 % 100)));
    EXPECT_EQ(m_window->notePane()->text(), QString());
    // No picture: the pane shows nothing.
    m_frame->list().selectRow(2);
    EXPECT_TRUE(shownPicture().isNull());
}

TEST_F(SketchWindowTest, PanesAndTheirCommands) {
    open();
    QAction* picturePane = m_frame->action(viewer::Command::SidePane);
    ASSERT_NE(picturePane, nullptr);
    EXPECT_EQ(picturePane->text(), QStringLiteral("&Preview Window"));
    EXPECT_TRUE(picturePane->isChecked());
    EXPECT_TRUE(m_window->picturePane()->isVisibleTo(m_frame.get()));
    // The note pane starts hidden and no command shows it.
    EXPECT_EQ(m_frame->action(viewer::Command::PreviewPane), nullptr);
    EXPECT_FALSE(m_window->notePane()->isVisibleTo(m_frame.get()));
    picturePane->trigger();
    EXPECT_FALSE(picturePane->isChecked());
    EXPECT_FALSE(m_window->picturePane()->isVisibleTo(m_frame.get()));
    picturePane->trigger();
    EXPECT_TRUE(m_window->picturePane()->isVisibleTo(m_frame.get()));
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Kavri Desktop - Sketch"));
}

TEST_F(SketchWindowTest, NewAndEditGoThroughTheSketchDialog) {
    addSketch(0x24, QStringLiteral("Zebra"), QStringLiteral("00000024.skt"));
    setNewPc(0x30);
    open();
    m_script.title = QStringLiteral("Apple");
    m_frame->action(viewer::Command::New)->trigger();
    EXPECT_EQ(m_frame->list().selectedId(), 0x2F);
    EXPECT_EQ(shownPicture(), imageOf(m_script.drawn));

    m_script.title = QStringLiteral("Yak");
    m_script.drawn = drawing(70);
    m_frame->list().selectRow(1);
    m_frame->action(viewer::Command::Edit)->trigger();
    EXPECT_EQ(m_script.givenName, QStringLiteral("00000024.skt"));
    EXPECT_EQ(m_frame->list().selectedId(), 0x24);
    EXPECT_EQ(column(0x24, "Notes").toString(), QStringLiteral("Yak"));
    EXPECT_EQ(shownPicture(), imageOf(drawing(70)));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
