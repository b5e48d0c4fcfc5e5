// What only the window shows: the column order, the pane toggles, and a row
// chosen in the view becoming the current record and the preview.

#include "viewers/common/ui/MainFrame.h"

#include "../ViewerFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTextEdit>

using namespace viewertest;

namespace {

class MainFrameTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        addAnniversary(10, QStringLiteral("Bravo\r\nsecond line"), QDate(2001, 1, 1), true);
        addAnniversary(20, QStringLiteral("Alpha"), QDate(2001, 2, 1));
        openDoc();
        m_frame = std::make_unique<viewer::MainFrame>(*m_doc);
        m_frame->show();
    }
    std::unique_ptr<viewer::MainFrame> m_frame;
};

TEST_F(MainFrameTest, ShowsDateTitleStatusInThatOrder) {
    const QHeaderView* header = m_frame->listView()->horizontalHeader();
    QStringList shown;
    for (int visual = 0; visual < header->count(); ++visual)
        shown.append(m_frame->listView()
                         ->model()
                         ->headerData(header->logicalIndex(visual), Qt::Horizontal)
                         .toString());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Date"), QStringLiteral("Title"),
                                  QStringLiteral("Status")}));
    EXPECT_EQ(header->sectionSize(0), 350);
    EXPECT_EQ(header->sectionSize(1), 120);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Kavri Desktop - Anniversaries"));
}

TEST_F(MainFrameTest, ChoosingARowMakesItCurrentAndPreviewsIt) {
    EXPECT_EQ(m_frame->previewPane()->toPlainText(), QStringLiteral("Bravo\nsecond line"));
    QTableView* view = m_frame->listView();
    view->selectionModel()->setCurrentIndex(view->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    EXPECT_EQ(m_doc->currRecord(), 20);
    EXPECT_EQ(m_frame->previewPane()->toPlainText(), QStringLiteral("Alpha"));
}

TEST_F(MainFrameTest, PaneTogglesHideAndShow) {
    QWidget* preview = m_frame->previewPane();
    EXPECT_TRUE(preview->isVisible());
    m_frame->togglePreviewPane();
    EXPECT_FALSE(preview->isVisible());
    EXPECT_FALSE(m_doc->previewPaneVisible());
    m_frame->togglePreviewPane();
    EXPECT_TRUE(preview->isVisible());
    m_frame->toggleSidePane();
    EXPECT_FALSE(m_doc->sidePaneVisible());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
