// Memo's main window: the category box as the last run left it, the
// category editor behind "Edit Category" (Escape selects the first
// category), the picture pane, the archive view's categories, and the edit
// dialog's text box taking no more than a memo holds.

#include "viewers/memo/ui/MemoWindow.h"

#include "MemoFixture.h"
#include "sync/records/picture/Bmp.h"
#include "viewers/common/ui/CategoryBand.h"
#include "viewers/common/ui/CategoryEditorDlg.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/memo/ui/EditMemoDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

using namespace viewertest;
namespace ui = platform::ui;

namespace {

SketchDrawer noDrawing() {
    return [](QString&, bool) { return false; };
}

class MemoWindowTest : public MemoTest {
protected:
    void SetUp() override {
        MemoTest::SetUp();
        addCategory(3, QStringLiteral("Work"));
        addCategory(0, QStringLiteral("Unfiled"));
        addMemo(1, QStringLiteral("at work"), 3, QStringLiteral("00000001.skt"));
        addMemo(2, QStringLiteral("unfiled"), 0);
    }
    void openWindow() {
        openMemo();
        m_frame = std::make_unique<viewer::MainFrame>(*m_doc);
        m_window = new MemoWindow(*m_frame, *m_doc, m_memo, noDrawing());
    }
    QComboBox* box() const { return m_window->categoryBand().box(); }
    std::vector<qint32> listed() const {
        std::vector<qint32> ids;
        for (int r = 0; r < m_frame->list().model()->rowCount(); ++r)
            ids.push_back(m_frame->list().model()->rowAt(r).id);
        return ids;
    }
    // Presses Escape in the next modal dialog that opens.
    static void escapeNextDialog() {
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog, &escape);
        });
    }

    std::unique_ptr<viewer::MainFrame> m_frame;
    MemoWindow* m_window = nullptr;
};

// Memo's menus, panes and toolbar as its command table and panes say.
TEST_F(MemoWindowTest, MenusPanesAndToolbar) {
    openWindow();
    QStringList view;
    for (QAction* menu : m_frame->menuBar()->actions()) {
        if (menu->text() == QStringLiteral("&View")) {
            for (QAction* item : menu->menu()->actions())
                view.append(item->text());
        }
    }
    EXPECT_EQ(view, (QStringList{"S&ketch Preview Window", "&Memo Preview Window", "&Status Bar"}));
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Kavri Desktop - Memo"));
    EXPECT_EQ(m_frame->action(viewer::Command::Delete)->shortcuts().size(), 2);
    EXPECT_EQ(m_frame->previewPane()->toPlainText(), QStringLiteral("at work"));
    EXPECT_EQ(m_frame->calendar(), nullptr);
    // Toolbar buttons as wide as the screen's band allows.
    const int width =
        viewer::toolbarButtonWidth(QGuiApplication::primaryScreen()->availableGeometry().width());
    int buttons = 0;
    for (QToolBar* bar : m_frame->findChildren<QToolBar*>()) {
        if (QWidget* button = bar->widgetForAction(m_frame->action(viewer::Command::New))) {
            EXPECT_EQ(button->width(), width);
            ++buttons;
        }
    }
    EXPECT_EQ(buttons, 1);
}

// The box holds "All", the categories by name and "Edit Category", and opens
// on the category the last run showed.
TEST_F(MemoWindowTest, TheCategoryBoxOpensOnTheLastCategory) {
    struct Case {
        const char* name;
        qint32 currCat;
        QString shown; // empty: nothing selected
        std::vector<qint32> listed;
    };
    const Case cases[] = {
        {"All", -1, QStringLiteral("All"), {1, 2}},
        {"Unfiled", 0, QStringLiteral("Unfiled"), {2}},
        {"Existing", 3, QStringLiteral("Work"), {1}},
        {"Missing", 9, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMemoBookkeeping("CurrCat", c.currCat);
        openWindow();
        EXPECT_EQ(box()->count(), 4);
        EXPECT_EQ(box()->itemText(0), QStringLiteral("All"));
        EXPECT_EQ(box()->itemText(3), QStringLiteral("Edit Category"));
        EXPECT_EQ(box()->currentText(), c.shown);
        EXPECT_EQ(listed(), c.listed);
        m_frame.reset();
    }
}

// "Edit Category" closed with Escape: the box selects the first category
// (by name) and the list shows it; closed with Close, the entry chosen there.
TEST_F(MemoWindowTest, EditCategoryClosedByEscapeOrClose) {
    setMemoBookkeeping("CurrCat", -1);
    openWindow();
    escapeNextDialog();
    m_window->editCategories();
    EXPECT_EQ(box()->currentText(), QStringLiteral("Unfiled"));
    EXPECT_EQ(m_doc->currCat(), 0);
    EXPECT_EQ(listed(), std::vector<qint32>{2});

    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<viewer::CategoryEditorDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->list()->setCurrentRow(1);
        dialog->findChild<QPushButton*>(QStringLiteral("close"))->click();
    });
    m_window->editCategories();
    EXPECT_EQ(box()->currentText(), QStringLiteral("Work"));
    EXPECT_EQ(memoBookkeeping("CurrCat"), 3);
    EXPECT_EQ(listed(), std::vector<qint32>{1});
}

// The side pane shows the highlighted memo's picture, nothing for a memo
// without one, and says so for one whose file is gone or is no picture.
TEST_F(MemoWindowTest, ThePicturePane) {
    picture::Picture drawing = picture::Picture::blankSketch();
    drawing.setPixel(3, 3, picture::kBlack);
    writePicture(QStringLiteral("00000001.skt"),
                 picture::EncodeBmp(drawing, picture::BmpForm::Padded));
    setMemoBookkeeping("CurrCat", 3);
    openWindow();
    const QPixmap shown = m_window->picturePane()->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(153, 122));
    m_window->categoryBand().choose(0);
    m_frame->list().refill(2);
    EXPECT_TRUE(m_window->picturePane()->pixmap().isNull());
    EXPECT_TRUE(m_window->picturePane()->text().isEmpty());
    QFile::remove(pictureFile(QStringLiteral("00000001.skt")));
    m_frame->list().refill(1);
    EXPECT_TRUE(m_window->picturePane()->pixmap().isNull());
    EXPECT_EQ(m_window->picturePane()->text(),
              QStringLiteral("The picture cannot be shown.\n\n00000001.skt: no such file."));
    writePicture(QStringLiteral("00000001.skt"), "BM but no picture");
    m_frame->list().refill(1);
    EXPECT_TRUE(m_window->picturePane()->pixmap().isNull());
    EXPECT_EQ(
        m_window->picturePane()->text(),
        QStringLiteral("The picture cannot be shown.\n\n00000001.skt: too short for a picture."));
}

// The archive view lists its own categories and shows the unfiled one.
TEST_F(MemoWindowTest, TheArchiveViewHasItsOwnCategories) {
    addCategory(5, QStringLiteral("Old"), "1/Archive.mdb");
    addMemo(7, QStringLiteral("archived"), 0, QString(), "1/Archive.mdb");
    setMemoBookkeeping("CurrCat", 3);
    openWindow();
    m_frame->list().toggleArchiveView();
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Kavri Desktop - Memo (Archive)"));
    EXPECT_EQ(box()->count(), 3);
    EXPECT_EQ(box()->itemText(1), QStringLiteral("Old"));
    EXPECT_EQ(m_doc->currCat(), 0);
    EXPECT_EQ(listed(), std::vector<qint32>{7});
}

// The text box refuses the 32769th character; the dialog shows "Delete
// Sketch" only for a memo with a picture.
TEST_F(MemoWindowTest, TheEditDialog) {
    openWindow();
    EditMemoDlg dialog(*m_doc, m_memo, 1, noDrawing());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Memo"));
    EXPECT_EQ(dialog.textBox()->toPlainText(), QStringLiteral("at work"));
    EXPECT_EQ(dialog.categoryBox()->currentText(), QStringLiteral("Work"));
    EXPECT_FALSE(dialog.deleteSketchButton()->isHidden());
    dialog.textBox()->setPlainText(QString(MemoEdit::kMaxText, QLatin1Char('x')));
    dialog.textBox()->insertPlainText(QStringLiteral("y"));
    EXPECT_EQ(dialog.textBox()->toPlainText().size(), MemoEdit::kMaxText);
    EditMemoDlg plain(*m_doc, m_memo, 2, noDrawing());
    EXPECT_TRUE(plain.deleteSketchButton()->isHidden());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
