// The log window: Delete removes the log and closes; Pivane's WM_CLOSE over
// the bus closes it.

#include "tools/tracereader/ui/TracereaderWindow.h"

#include "platform/bus/Bus.h"
#include "platform/bus/Messages.h"
#include "tests/sync/session/PivaneTestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace bus = platform::bus;

namespace {

TEST(TracereaderWindowTest, ShowsTheTextReadOnlyAndDeleteRemovesTheLog) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sync.log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The window gets its text as an argument, so these bytes matter only as a file for Delete to
    // remove.
    file.write("a\r\n");
    file.close();

    FormTracereader form(path, QStringLiteral("a\r\n"));
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Pi-Vane Logfile"));
    EXPECT_TRUE(form.textBox()->isReadOnly());
    // As the default button, Close rather than Delete answers Enter.
    EXPECT_TRUE(form.closeButton()->isDefault());
    // click() runs the connected slots before it returns, so the next two checks need no event
    // loop.
    form.deleteButton()->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(TracereaderWindowTest, ClosedByPivanesMessageOverTheBus) {
    // Neither a log at this path nor any text is needed here: the test concerns only the window's
    // title on the bus and its closing.
    FormTracereader form(QStringLiteral("/nonexistent/sync.log"), QString());
    form.show();
    ASSERT_TRUE(bus::exists(bus::kTitleLogViewer));
    ASSERT_TRUE(bus::post(bus::kTitleLogViewer, bus::WM_CLOSE));
    QElapsedTimer clock;
    clock.start();
    // The posted message can reach the form only while events are processed, so the loop keeps
    // pumping them. It ends as soon as the form is hidden; after 30 seconds it gives up and the
    // check below fails.
    while (form.isVisible() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(form.isVisible());
}

} // namespace

int main(int argc, char** argv) {
    // A bus of its own: test programs running side by side hold the same titles.
    pivane_test::IsolatedEnvironment environment;
    // Without its own bus no test runs, and the exit code 1 reports the failure.
    if (!environment.ok()) {
        return 1;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
