// What the main window makes of a program's table of commands and panes:
// Anniversaries with the standard table, and Chores with a command of its
// own, a pane left out and a caption of its own; and what a user sees at
// first start (headings not cut, pictures on the toolbar, the lock
// indicators, a calendar of its natural size).

#include "../FrameMenus.h"
#include "../ViewerFixture.h"
#include "ChoresProgram.h"
#include "viewers/common/ui/CategoryBand.h"
#include "viewers/common/ui/LockIndicators.h"
#include "viewers/common/ui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

using namespace viewertest;

namespace {

class FrameVariationTest : public ViewerTest {};

TEST_F(FrameVariationTest, AnniversariesShowsTheStandardCommandsAndAFirstStartThatFits) {
    addAnniversary(10, QStringLiteral("Bravo"), QDate(2001, 1, 1), true);
    openDoc();
    viewer::MainFrame frame(*m_doc);
    frame.show();
    EXPECT_EQ(menuTexts(frame, QStringLiteral("&File")),
              (QStringList{"&New", "&Edit", "&Delete", "-", "&Archive", "E&mpty Archive", "-",
                           "&Print...", "Print Pre&view", "P&rint Setup...", "-", "E&xit"}));
    EXPECT_EQ(menuTexts(frame, QStringLiteral("&View")),
              (QStringList{"&Calendar Window", "&Preview Window", "&Status Bar"}));
    EXPECT_EQ(
        frame.action(viewer::Command::Delete)->shortcuts(),
        (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_D), QKeySequence(Qt::Key_Delete)}));
    EXPECT_EQ(frame.action(viewer::Command::New)->statusTip(),
              QStringLiteral("Creates a new record"));

    // Every toolbar button has its picture under its text.
    const QToolBar* bar = frame.findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QStringList buttons;
    for (QAction* action : bar->actions()) {
        buttons.append(action->isSeparator() ? QStringLiteral("|") : action->iconText());
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull()) << action->iconText().toStdString();
        }
    }
    EXPECT_EQ(buttons, (QStringList{"New", "Edit", "Delete", "Archive", "|", "Cut", "Copy", "Paste",
                                    "|", "Search", "|", "Print", "|", "About"}));

    // No heading is cut at first start.
    const QHeaderView* header = frame.listView()->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
    EXPECT_FALSE(frame.listView()
                     ->model()
                     ->data(frame.listView()->model()->index(0, 2), Qt::DecorationRole)
                     .isNull());

    // The calendar keeps its own height and numbers no weeks of its own.
    EXPECT_EQ(frame.calendar()->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    EXPECT_LE(frame.calendar()->height(), frame.calendar()->sizeHint().height());

    // The status bar: its idle text and the three lock indicators.
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(
        (QStringList{frame.lockIndicators().caps()->text(), frame.lockIndicators().num()->text(),
                     frame.lockIndicators().scroll()->text()}),
        (QStringList{"CAP", "NUM", "SCRL"}));
    frame.action(viewer::Command::StatusBar)->trigger();
    EXPECT_FALSE(frame.statusBar()->isVisible());
    EXPECT_FALSE(frame.action(viewer::Command::StatusBar)->isChecked());
}

TEST_F(FrameVariationTest, ChoresHasItsOwnCommandAndLeavesOutThePaneItHasNot) {
    execOn(
        file("1/Current.mdb"),
        QStringLiteral("insert into ToDo (RecordID, Category, Content) values (-1, 1, 'Garden'), "
                       "(10, 1, 'Weed'), (20, 2, 'Dust')"));
    ChoresProgram chores(ChoresProgram::Files::VoiceRows);
    viewer::RecordDoc doc(chores, m_prompter);
    ASSERT_TRUE(doc.open(root(), QStringLiteral("Ann Lee")));
    doc.setCurrCat(1);
    viewer::MainFrame frame(doc);
    viewer::CategoryBand band(frame, doc, QStringLiteral("Category:"));
    frame.show();

    QAction* purge = frame.ownAction(QStringLiteral("purge"));
    ASSERT_NE(purge, nullptr);
    EXPECT_EQ(purge->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    EXPECT_TRUE(menuTexts(frame, QStringLiteral("&Edit")).contains(QStringLiteral("P&urge")));
    EXPECT_EQ(frame.action(viewer::Command::SidePane), nullptr);
    EXPECT_EQ(frame.calendar(), nullptr);
    EXPECT_FALSE(doc.sidePaneVisible());
    EXPECT_EQ(menuTexts(frame, QStringLiteral("&View")),
              (QStringList{"&Preview Window", "&Status Bar"}));
    bool captioned = false;
    for (const QLabel* label : frame.findChildren<QLabel*>())
        captioned = captioned || label->text() == QStringLiteral("Chore Preview");
    EXPECT_TRUE(captioned);

    // The category band: "All", the category, "Edit Category"; choosing
    // "All" lists every record; a synchronisation refills it keeping the choice.
    QComboBox* box = band.box();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("Garden"));
    EXPECT_EQ(frame.list().model()->rowCount(), 2); // Weed and the total
    band.choose(0);
    EXPECT_EQ(doc.currCat(), viewer::kAllCategoriesNumber);
    EXPECT_EQ(frame.list().model()->rowCount(), 3);
    int edits = 0;
    QObject::connect(&band, &viewer::CategoryBand::editRequested, [&edits] { ++edits; });
    band.choose(2);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(box->currentText(), QStringLiteral("All"));
    execOn(
        file("1/Current.mdb"),
        QStringLiteral("insert into ToDo (RecordID, Category, Content) values (-2, 2, 'Attic')"));
    frame.reload();
    EXPECT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentText(), QStringLiteral("All"));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
