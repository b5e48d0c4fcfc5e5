// The modified-record dialog: cells to rows and columns, sizes from twips,
// and the choice and "Apply to all" handed back, scripted and on the screen.

#include "sync/session/ui/ConflictDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Choice = ConflictAnswer::Choice;

// Turns the message it is handed into a non-fatal failure, so the running test still goes on to
// its own checks.
ScriptedConflictPrompter::FailureHandler failTest() {
    return [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
}

// A conflict as the two-way routines fill it: labels in column 0, values in 1.
CConflictDlg phonebookConflict(int rows) {
    // The cells are a flat array stored row by row with two columns: index i is row i / 2, column
    // i % 2. Cell 7, for example, is the value column of row 3.
    CConflictDlg dlg;
    // The row count is not checked here, and the loops below write row heights up to rows - 1 and
    // cells up to 2 * rows - 1. Keep it within the dialog's arrays; the largest count used in
    // these tests is 10.
    dlg.m_nRows = rows;
    dlg.m_nCols = 2;
    dlg.m_nColWidth[0] = CConflictDlg::kLabelWidthTwips;
    dlg.m_nColWidth[1] = CConflictDlg::kValueWidthTwips;
    for (int r = 0; r < rows; ++r)
        dlg.m_nRowHeight[r] = CConflictDlg::kRowHeightTwips;
    for (int i = 0; i < 2 * rows; ++i) {
        // Each text carries its own index, so a cell that lands in the wrong place shows up by its
        // value, and the "pda" prefix tells the two sides apart.
        dlg.m_strPcCell[i] = QString::number(i);
        dlg.m_strPdaCell[i] = QStringLiteral("pda %1").arg(i);
    }
    dlg.m_strCaption = CConflictDlg::kCaption;
    dlg.m_strMessage = CConflictDlg::kMessage;
    return dlg;
}

TEST(ConflictDlg, CellsMapToRowsAndColumns) {
    const ConflictView view = phonebookConflict(4).View();
    // These are ASSERTs because the loop below indexes the cells by fixed counts.
    ASSERT_EQ(view.rows, 4);
    ASSERT_EQ(view.cols, 2);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(view.pcCells[r][0], QString::number(2 * r)) << "the label column: 0, 2, 4, 6";
        EXPECT_EQ(view.pcCells[r][1], QString::number(2 * r + 1)) << "values: 1, 3, 5, 7";
        EXPECT_EQ(view.pdaCells[r][1], QStringLiteral("pda %1").arg(2 * r + 1));
    }
}

// Counts from a caller are cut to what the dialog holds, never read past it.
TEST(ConflictDlg, CountsBeyondTheGridAreCut) {
    // Fills ten rows, cells 0 to 19, so the last one, row 9 column 1, must read "19" after the
    // larger counts have been cut.
    CConflictDlg dlg = phonebookConflict(10);
    dlg.m_nRows = 25;
    dlg.m_nCols = 5;
    ConflictView view = dlg.View();
    EXPECT_EQ(view.rows, 10);
    EXPECT_EQ(view.cols, 2);
    EXPECT_EQ(view.pcCells[9][1], QStringLiteral("19"));
    // A negative count has to end as an empty grid, not wrap round to a huge one.
    dlg.m_nRows = -1;
    view = dlg.View();
    EXPECT_EQ(view.rows, 0);
    EXPECT_TRUE(view.pcCells.empty());
}

TEST(ConflictDlg, ReturnsTheChosenSideAndApplyToAll) {
    struct Case {
        const char* what;
        int callerApplyToAll;
        Choice choice;
        bool tickedApplyToAll;
        // 1 when a button was chosen, "Do Not Sync" included, and 2 when the dialog was dismissed.
        int expectedReturn;
        // Dismissing gives the same 3 as "Do Not Sync", so only the return value tells the two
        // apart.
        int expectedResult;
        // Follows the box when a button is chosen. On a dismissal it stays at callerApplyToAll,
        // whichever way the box was left.
        int expectedApplyToAll;
    };
    const std::vector<Case> cases = {
        {"PC overides PDA", 0, Choice::PcOverrides, false, 1, 4, 0},
        {"PDA overides PC with Apply to all", 0, Choice::PdaOverrides, true, 1, 1, 1},
        {"Do Not Sync", 0, Choice::DoNotSync, false, 1, 3, 0},
        {"unticking Apply to all", 1, Choice::PcOverrides, false, 1, 4, 0},
        {"Escape skips and keeps the caller's Apply to all", 1, Choice::Dismissed, false, 2, 3, 1},
        {"Escape does not read the box", 0, Choice::Dismissed, true, 2, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedConflictPrompter prompter(failTest());
        prompter.answer(c.choice, c.tickedApplyToAll);
        CConflictDlg dlg = phonebookConflict(3);
        dlg.m_bApplyToAll = c.callerApplyToAll;
        // With this value already in place, a DoModal that did not write m_nResult would fail in
        // every case but the PDA one.
        dlg.m_nResult = kConflictPdaOverrides; // left from the last record
        EXPECT_EQ(dlg.DoModal(prompter), c.expectedReturn);
        EXPECT_EQ(dlg.m_nResult, c.expectedResult);
        EXPECT_EQ(dlg.m_bApplyToAll, c.expectedApplyToAll);
        // Asked exactly once, and checked with ASSERT because the next line reads the first entry.
        ASSERT_EQ(prompter.asked().size(), 1u);
        EXPECT_EQ(prompter.asked()[0].applyToAll, c.callerApplyToAll != 0) << "the box opens so";
    }
}

// The window: cells in their grid places, sizes from twips, nothing editable.
TEST(ConflictDlg, WindowShowsTheGridsAsFilled) {
    const ConflictView view = phonebookConflict(4).View();
    ConflictDialog dialog(view);
    // The expected pixel sizes are worked out from the screen's own resolution, so the test does
    // not depend on one particular dpi.
    const double dpi = QApplication::primaryScreen()->logicalDotsPerInch();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Modified Record in PC and PDA"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("conflictMessage"))->text(),
              CConflictDlg::kMessage);
    for (QTableWidget* grid : {dialog.PcGrid(), dialog.PdaGrid()}) {
        ASSERT_EQ(grid->rowCount(), 4);
        ASSERT_EQ(grid->columnCount(), 2);
        // A twip is 1/1440 inch, so at 96 dpi this column of 1200 twips is 1200 * 96 / 1440 = 80
        // pixels wide.
        EXPECT_EQ(grid->columnWidth(0), TwipsToPixels(1200, dpi));
        EXPECT_EQ(grid->columnWidth(1), TwipsToPixels(5000, dpi));
        EXPECT_EQ(grid->rowHeight(2), TwipsToPixels(280, dpi));
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    EXPECT_EQ(dialog.PcGrid()->item(3, 0)->text(), QStringLiteral("6"));
    EXPECT_EQ(dialog.PcGrid()->item(3, 1)->text(), QStringLiteral("7"));
    EXPECT_EQ(dialog.PdaGrid()->item(0, 1)->text(), QStringLiteral("pda 1"));
    // The default button is what Enter presses, so a stray Enter leaves both records as they are
    // instead of overwriting one side.
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("doNotSync"))->isDefault());
    EXPECT_EQ(TwipsToPixels(1440, 96.0), 96);
    // 280 * 96 / 1440 is 18.67; cutting off the fraction would give 18.
    EXPECT_EQ(TwipsToPixels(280, 96.0), 19);
}

// On the screen: ticking the box and pressing a side; Escape skips.
TEST(ConflictDlg, ScreenAnswersReachTheCaller) {
    QtConflictPrompter screen;
    struct Case {
        const char* what;
        // Runs inside the dialog's modal loop and has to close the dialog itself.
        std::function<void(ConflictDialog*)> act;
        int result;
        int applyToAll;
    };
    const std::vector<Case> cases = {
        {"PDA overides PC, Apply to all",
         [](ConflictDialog* d) {
             d->ApplyToAllBox()->setChecked(true);
             d->findChild<QPushButton*>(QStringLiteral("pdaOverrides"))->click();
         },
         kConflictPdaOverrides, 1},
        {"Escape",
         [](ConflictDialog* d) {
             // The box is ticked first, so the expected 0 proves that Escape drops the tick.
             d->ApplyToAllBox()->setChecked(true);
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // sendEvent delivers the key before it returns, so the visibility check that follows
             // already sees its effect.
             QApplication::sendEvent(d, &escape);
         },
         kConflictDoNotSync, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Queued before DoModal blocks, and fired by the event loop that DoModal runs. Capturing c
        // by reference works because DoModal returns within the same pass of the loop.
        QTimer::singleShot(0, [&c] {
            auto* dialog = qobject_cast<ConflictDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            c.act(dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "still open";
                // Closes a dialog that ignored the action, so that DoModal returns and the run
                // does not hang.
                dialog->done(QDialog::Rejected);
            }
        });
        CConflictDlg dlg = phonebookConflict(2);
        dlg.DoModal(screen);
        EXPECT_EQ(dlg.m_nResult, c.result);
        EXPECT_EQ(dlg.m_bApplyToAll, c.applyToAll);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // set from outside is kept, so the tests can also run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
