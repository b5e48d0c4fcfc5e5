// The list as its window shows it: a long list's first rows are painted
// before its length is counted, and each cell shows its text fitted to its
// column afresh once the row, the column's width or the font changed.

#include "../ViewerFixture.h"
#include "platform/db/Transaction.h"
#include "viewers/common/ViewerTexts.h"
#include "viewers/common/ui/MainFrame.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <functional>
#include <map>

using namespace viewertest;

namespace {

// Counts the paints of the widget it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Keeps the text each cell was last drawn with, by row and column.
class CellTextStyle : public QProxyStyle {
public:
    std::map<std::pair<int, int>, QString> drawn;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ItemViewItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
                const_cast<CellTextStyle*>(this)->drawn[{item->index.row(), item->index.column()}] =
                    item->text;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

void waitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

class ListWindowTest : public ViewerTest {
protected:
    static constexpr int kCount = 300;

    void SetUp() override {
        ViewerTest::SetUp();
        openDoc();
        // One a day from 1 February on, so the list's order is theirs.
        platform::db::Transaction fill(m_doc->recordDb());
        for (int i = 0; i < kCount; ++i) {
            const QDate date = QDate(kShownYear, 2, 1).addDays(i);
            m_doc->recordDb().execute(
                QStringLiteral("insert into Anniversary (RecordID, ModifyDate, Category, Content, "
                               "AnniDate, AlarmDate, AlarmStatus, YearlyRepeat, AnniYear) values "
                               "(?, ?, 0, ?, ?, ?, 0, 1, ?)"),
                {1000 + i, QDateTime(date, QTime()), QStringLiteral("Item %1").arg(i),
                 QDateTime(date, QTime()), QDateTime(date, QTime()), kShownYear});
        }
        fill.commit();
    }
};

// The rows come first whatever the list's length; its length follows the
// first paint, leaves the highlighted row where the user sees it, and says
// nothing in the status bar. A refill of the shown window does the same.
TEST_F(ListWindowTest, ALongListIsCountedAfterItsFirstRowsArePainted) {
    // Started on a record of the first page that lies below the first screen.
    m_doc->setCurrRecord(1100);
    viewer::MainFrame frame(*m_doc);
    frame.resize(800, 600);
    QTableView* view = frame.listView();
    viewer::RecordListModel& model = *frame.list().model();
    ASSERT_EQ(frame.list().selectedId(), 1100);
    const int selected = frame.list().selectedRow();

    // The event loop turns before a new window paints: the length waits.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(frame.list().countPending());
    EXPECT_EQ(model.rowCount(), 128);

    PaintCounter painted;
    view->viewport()->installEventFilter(&painted);
    int paintsBeforeCount = -1;
    int scrollBeforeCount = -1;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, [&] {
        paintsBeforeCount = painted.paints;
        scrollBeforeCount = view->verticalScrollBar()->value();
    });
    frame.show();
    waitFor([&] { return !frame.list().countPending(); });
    ASSERT_FALSE(frame.list().countPending());
    EXPECT_GT(paintsBeforeCount, 0);
    EXPECT_EQ(model.rowCount(), kCount);
    EXPECT_GT(scrollBeforeCount, 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrollBeforeCount);
    EXPECT_EQ(frame.list().selectedRow(), selected);
    EXPECT_EQ(view->currentIndex().row(), selected);
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Ready"));

    // A refill of the window on the screen: first its rows, then its length.
    painted.paints = 0;
    paintsBeforeCount = -1;
    ASSERT_TRUE(frame.list().sortByColumn(0));
    EXPECT_TRUE(frame.list().countPending());
    waitFor([&] { return !frame.list().countPending(); });
    EXPECT_GT(paintsBeforeCount, 0);
    EXPECT_EQ(model.rowCount(), kCount);
}

// A cell shows its text's first line shortened to its column; a change of
// the row's text, of the column's width or of the font is shown at the next
// paint, never the text fitted before it.
TEST_F(ListWindowTest, CellTextsAreFittedAfreshWhenTheRowTheWidthOrTheFontChanges) {
    const QString longTitle = QStringLiteral(
        "Alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november");
    execOn(file("1/Current.mdb"),
           QStringLiteral("update Anniversary set Content = ? where "
                          "RecordID = 1000"),
           {longTitle});
    execOn(file("1/Current.mdb"),
           QStringLiteral("update Anniversary set Content = ? where RecordID = 1001"),
           {QStringLiteral("First line\r\nand the second")});
    CellTextStyle style; // outlives the window that draws with it
    viewer::MainFrame frame(*m_doc);
    frame.resize(1000, 700);
    QTableView* view = frame.listView();
    view->setStyle(&style);
    frame.show();
    const auto rowOf = [&frame](qint32 id) {
        const viewer::RecordListModel& model = *frame.list().model();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.rowAt(row).id == id)
                return row;
        }
        return -1;
    };
    // What the title cell of the record must show now.
    const auto expected = [view](const QString& title) {
        const QFontMetrics metrics(view->font());
        return viewer::fitCellText(
            title, view->horizontalHeader()->sectionSize(0),
            [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
    };
    const auto shown = [&](qint32 id) {
        style.drawn.clear();
        view->viewport()->grab();
        return style.drawn[{rowOf(id), 0}];
    };
    ASSERT_GE(rowOf(1000), 0);
    EXPECT_EQ(shown(1001), QStringLiteral("First line"));
    const QString first = shown(1000);
    EXPECT_EQ(first, expected(longTitle));
    ASSERT_TRUE(first.endsWith(QStringLiteral("...")));

    QString title = longTitle;
    const struct {
        const char* change;
        std::function<void()> make;
    } cases[] = {
        {"the column narrower", [&] { view->horizontalHeader()->resizeSection(0, 160); }},
        {"the column wider", [&] { view->horizontalHeader()->resizeSection(0, 420); }},
        {"the row's text",
         [&] {
             title = QStringLiteral("Zulu yankee xray whiskey victor uniform tango sierra romeo "
                                    "quebec papa oscar");
             execOn(file("1/Current.mdb"),
                    QStringLiteral("update Anniversary set Content = ? where RecordID = 1000"),
                    {title});
             frame.list().refill(frame.list().selectedId());
         }},
        {"the font", [&] {
             QFont bigger = view->font();
             bigger.setPixelSize(QFontInfo(bigger).pixelSize() + 6);
             view->setFont(bigger);
         }}};
    QString before = first;
    for (const auto& c : cases) {
        c.make();
        const QString now = expected(title);
        ASSERT_NE(now, before) << c.change << ": the change must change the cell";
        EXPECT_EQ(shown(1000), now) << c.change;
        before = now;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
