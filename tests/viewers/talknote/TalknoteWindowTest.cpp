// What the user sees of Talknote at start: the caption and the list only,
// the menus as Talknote has them (the View menu offers only the status bar),
// the titles of both views, the list after a synchronisation in archive
// view, and New and Edit from the menu through the voice dialog.

#include "viewers/talknote/ui/TalknoteWindow.h"

#include "../FrameMenus.h"
#include "TalknoteFixture.h"
#include "viewers/common/ui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <QToolBar>

using namespace talknotetest;
namespace ui = platform::ui;

namespace {

// Builds the main frame over an opened document with one memo, and gives Talknote's window the
// scripted voice dialog in place of the real one. The memo is stored before the document and frame
// are made, so it is there at the first fill.
class TalknoteWindowTest : public TalknoteTest {
protected:
    void SetUp() override {
        TalknoteTest::SetUp();
        addMemo(144, QStringLiteral("Garden"), QDateTime(QDate(2001, 3, 6), QTime(11, 20)));
        openTalknote();
        m_frame = std::make_unique<viewer::MainFrame>(*m_doc);
        new talknote::TalknoteWindow(*m_frame, *m_doc, dialog());
        m_frame->show();
    }
    // The frame works on the document and its voice dialog calls back into this fixture, so it
    // goes first, while both still exist.
    void TearDown() override { m_frame.reset(); }

    std::unique_ptr<viewer::MainFrame> m_frame;
};

TEST_F(TalknoteWindowTest, StartsWithTheCaptionAndTheListOnly) {
    viewer::MainFrame& frame = *m_frame;
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Kavri Desktop - Talknote"));
    EXPECT_EQ(menuTexts(frame, QStringLiteral("&File")),
              (QStringList{"&New", "&Edit", "&Delete", "-", "&Archive", "E&mpty Archive", "-",
                           "&Print...", "Print Pre&view", "P&rint Setup...", "-", "E&xit"}));
    EXPECT_EQ(menuTexts(frame, QStringLiteral("&Edit")),
              (QStringList{"Cu&t", "&Copy", "&Paste", "-", "&Archive", "-", "&Search"}));
    EXPECT_EQ(menuTexts(frame, QStringLiteral("&View")), QStringList{"&Status Bar"});
    EXPECT_EQ(menuTexts(frame, QStringLiteral("&Help")),
              (QStringList{"&Help Topics", "&About Talknote..."}));
    // A command Talknote does not offer has no action at all, so the frame returns null for it,
    // not a disabled action.
    EXPECT_EQ(frame.action(viewer::Command::SidePane), nullptr);
    EXPECT_EQ(frame.action(viewer::Command::PreviewPane), nullptr);
    EXPECT_TRUE(frame.action(viewer::Command::New)->isEnabled());
    EXPECT_TRUE(frame.action(viewer::Command::Edit)->isEnabled());
    EXPECT_EQ(frame.action(viewer::Command::Edit)->statusTip(), QStringLiteral("Edits the record"));

    QStringList buttons;
    for (QAction* action : frame.findChild<QToolBar*>()->actions())
        buttons.append(action->isSeparator() ? QStringLiteral("|") : action->iconText());
    EXPECT_EQ(buttons, (QStringList{"New", "Edit", "Delete", "Archive", "|", "Cut", "Copy", "Paste",
                                    "|", "Search", "|", "Print", "|", "About"}));
    // The buttons' width by the screen's, 50 only at exactly 800 pixels.
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    QToolBar* bar = frame.findChild<QToolBar*>();
    // For example a screen 799 pixels wide gives buttons of 40, one of 801 gives 70.
    const int width = bar->widgetForAction(frame.action(viewer::Command::New))->width();
    EXPECT_EQ(width, screen < 800 ? 40 : screen == 800 ? 50 : 70) << screen;

    // No pane shows; the caption bar above the list carries the title.
    for (const QLabel* label : frame.findChildren<QLabel*>()) {
        // The labels of the panes may exist in the frame as long as they are hidden. isVisibleTo
        // asks whether a label would show if the frame did, so the answer does not depend on the
        // frame's own state.
        if (label->text() == QStringLiteral("Memo Preview") ||
            label->text() == QStringLiteral("Sketch Preview")) {
            EXPECT_FALSE(label->isVisibleTo(&frame)) << label->text().toStdString();
        }
    }
    bool caption = false;
    for (const QLabel* label : frame.findChildren<QLabel*>())
        caption = caption || (label->text() == QStringLiteral("Kavri Desktop - Talknote") &&
                              label->isVisibleTo(&frame));
    EXPECT_TRUE(caption);
    EXPECT_TRUE(frame.listView()->isVisibleTo(&frame));
    EXPECT_EQ(frame.listView()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Title"));
    // Only the place on screen is changed: in the model Title stays column 0 and Date column 1,
    // the numbers that sorting and the row texts use.
    EXPECT_EQ(frame.listView()->horizontalHeader()->logicalIndex(0), 1); // Date first
}

TEST_F(TalknoteWindowTest, AfterASynchronisationTheArchiveViewReadsTheArchiveAgain) {
    viewer::MainFrame& frame = *m_frame;
    frame.action(viewer::Command::ArchiveView)->trigger();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Kavri Desktop - Talknote (Archive)"));
    // Nothing is archived yet, so the row that appears below can only come from the reload.
    EXPECT_EQ(frame.list().model()->rowCount(), 0);
    // Written straight into the archive database behind the document's back, as a synchronisation
    // would do it. The reload has to read it from there and must not fall back to the current
    // records.
    addMemo(300, QStringLiteral("Came with the session"), QDateTime(QDate(2001, 3, 7), QTime(9, 0)),
            QByteArray("s"), "1/Archive.mdb");
    frame.reload();
    EXPECT_TRUE(m_doc->isArchive());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Kavri Desktop - Talknote (Archive)"));
    ASSERT_EQ(frame.list().model()->rowCount(), 1);
    EXPECT_EQ(frame.list().selectedId(), 300);
}

// New must leave the new memo selected, because Edit then works on the selection. Both steps are
// checked by the same id, so an edit that made a second memo would be noticed.
TEST_F(TalknoteWindowTest, NewAndEditFromTheMenuShowTheMemoInTheList) {
    viewer::MainFrame& frame = *m_frame;
    // One entry for each call of the dialog, used up from the front. The second writes no sample
    // and changes only the title.
    m_script = {{1, "recorded", "Shopping"}, {1, {}, "Shopping list"}};
    frame.action(viewer::Command::New)->trigger();
    // The fixture sets NewPC to 5000 and the new memo gets the number below it.
    EXPECT_EQ(frame.list().selectedId(), 4999);
    EXPECT_EQ(frame.list().model()->rowAt(frame.list().selectedRow()).texts.at(0),
              QStringLiteral("Shopping"));
    frame.action(viewer::Command::Edit)->trigger();
    EXPECT_EQ(m_calls.back().mode, 2);
    // The dialog records into a working copy of the memo's file.
    EXPECT_EQ(m_calls.back().sampleFile, QStringLiteral("~00001387.alp"));
    EXPECT_EQ(frame.list().selectedId(), 4999);
    EXPECT_EQ(frame.list().model()->rowAt(frame.list().selectedRow()).texts.at(0),
              QStringLiteral("Shopping list"));
}

} // namespace

// These tests create widgets, which need a QApplication that lives until the last test has run.
int main(int argc, char** argv) {
    // Qt picks its platform when the QApplication is made, so the default has to be set before
    // that. A platform already chosen in the environment is kept, for instance to watch the
    // windows on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
