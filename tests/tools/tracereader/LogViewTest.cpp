// The log viewer's window on a large log: it reads only what it shows, from
// the first screen to the last, and its text can be selected and copied.

#include "platform/ui/ScriptedPrompter.h"
#include "tools/tracereader/ui/LogTextView.h"
#include "tools/tracereader/ui/LogViewerDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tracereader;

namespace {

int argc = 1;
char name[] = "LogViewTest";
char* argv[] = {name, nullptr};

QByteArray lineOf(qint64 n) {
    return "Session line " + QByteArray::number(n) + " of the log\r\n";
}

class LogView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    // A log of `lines` numbered lines in a file; line `wide`, when given, is
    // far wider than the window.
    std::shared_ptr<LogText> logOf(qint64 lines, qint64 wide = -1) {
        QFile file(dir.filePath("sync.log"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray chunk;
        for (qint64 n = 0; n < lines; ++n) {
            chunk += n == wide ? QByteArray(400, 'w') + "\r\n" : lineOf(n);
            if (chunk.size() > (1 << 20) || n + 1 == lines) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.close();
        auto text = std::make_shared<LogText>();
        EXPECT_TRUE(text->Open(file.fileName()));
        return text;
    }
    static QString shownLine(qint64 n) { return QString::fromLatin1(lineOf(n).chopped(2)); }
    // The window on `text`, shown.
    static std::unique_ptr<LogViewerDlg> windowOn(std::shared_ptr<LogText> text) {
        TraceLog log;
        log.status = TraceLog::Status::Shown;
        log.text = std::move(text);
        auto dialog = std::make_unique<LogViewerDlg>(std::move(log));
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    QTemporaryDir dir;
    platform::ui::ScriptedPrompter prompter{
        [](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    platform::ui::ScopedPrompter scoped{prompter};
};

} // namespace

// About 33 MB: the window shows its first lines, then its last ones, having
// read a few blocks of the file and not the log.
TEST_F(LogView, ALargeLogShowsAtOnceReadingOnlyWhatIsOnScreen) {
    constexpr qint64 kLines = 1'000'000;
    auto text = logOf(kLines);
    ASSERT_GT(text->Size(), 30 << 20);
    const auto dialog = windowOn(text);
    LogTextView* view = dialog->textBox();
    const QStringList first = view->visibleLines();
    ASSERT_GE(first.size(), 10);
    EXPECT_EQ(first[0], shownLine(0));
    EXPECT_EQ(first[9], shownLine(9));
    const qint64 bound = 2 * LogText::kCachedBlocks * LogText::kBlock;
    EXPECT_LE(text->BytesRead(), bound);

    // The last screen ends with the last line.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    const QStringList last = view->visibleLines();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(last.back(), shownLine(kLines - 1));
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // A line up, a page down, and the bar dragged to the middle.
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(view->visibleLines().front(), shownLine(kLines - last.size() - 1));
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(view->visibleLines().back(), shownLine(kLines - 1));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    const QString middle = view->visibleLines().front();
    const qint64 n = middle.section(' ', 2, 2).toLongLong();
    EXPECT_NEAR(double(n), kLines / 2.0, kLines / 50.0) << middle.toStdString();
    EXPECT_EQ(view->topLine(), text->LineStart(view->topLine()));
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->visibleLines().front(), shownLine(0));
    // Each jump read a block or two around the place it went to.
    EXPECT_LE(text->BytesRead(), 4 * bound);

    // All of it selected is more than goes on the clipboard at once: said, not copied.
    QGuiApplication::clipboard()->setText("before");
    prompter.answer(platform::ui::Button::Ok);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_TRUE(prompter.asked()[0].text.contains("too large"))
        << prompter.asked()[0].text.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_LE(text->BytesRead(), 4 * bound);
}

// The last screen holds the last line whole, also where a line on it is
// wider than the window and its bar across takes a row's height: here the
// widest line is the first of the last screen before the bar, and scrolls
// off it once the bar is there.
TEST_F(LogView, TheLastScreenEndsWithTheWholeLastLineWhenAWideLineBringsTheBarAcross) {
    int rowsWithoutBar = 0;
    {
        const auto dialog = windowOn(logOf(1000));
        LogTextView* view = dialog->textBox();
        ASSERT_FALSE(view->horizontalScrollBar()->isVisible());
        rowsWithoutBar = (view->viewport()->height() - 2 * LogTextView::kMargin) /
                         view->fontMetrics().lineSpacing();
    }
    constexpr qint64 kLines = 1000;
    const auto dialog = windowOn(logOf(kLines, kLines - rowsWithoutBar));
    LogTextView* view = dialog->textBox();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    QCoreApplication::processEvents();

    // The bar across is there and reaches the wide line's end.
    EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
    const QStringList last = view->visibleLines();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(last.back(), shownLine(kLines - 1));
    // Every row on screen is whole: none is cut by the bar across.
    EXPECT_LE(last.size() * view->fontMetrics().lineSpacing(),
              view->viewport()->height() - 2 * LogTextView::kMargin);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(LogView, SelectedTextIsCopiedWithItsLineEnds) {
    const auto dialog = windowOn(logOf(5));
    LogTextView* view = dialog->textBox();

    view->selectAll();
    view->copy();
    QString whole;
    for (int n = 0; n < 5; ++n)
        whole += shownLine(n) + "\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);

    // Dragged from the start of the first line into the second.
    const int height = view->fontMetrics().lineSpacing();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(1, height / 2 + 4));
    QMouseEvent move(QEvent::MouseMove, QPointF(view->viewport()->width() - 2, height * 3 / 2 + 4),
                     view->viewport()->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {},
                        QPoint(view->viewport()->width() - 2, height * 3 / 2 + 4));
    EXPECT_EQ(view->selectionStart(), 0);
    view->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shownLine(0) + "\n" + shownLine(1));

    // Enter still presses Close, the dialog's default button, from the text.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}
