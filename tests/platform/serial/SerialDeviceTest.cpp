#include "platform/serial/SerialDevice.h"

#include "platform/serial/PortNames.h"
#include "platform/serial/SerialWatcher.h"
#include "platform/serial/TerminalUse.h"
#include "platform/settings/Settings.h"
#include "tests/platform/serial/PtyPeer.h"
#include "tests/platform/serial/TerminalWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::serial;

namespace {

std::unique_ptr<SerialDevice> openOrFail(const QString& path, const LineSettings& settings = {}) {
    QString error;
    auto device = SerialDevice::open(path, settings, &error);
    EXPECT_TRUE(device) << error.toStdString();
    return device;
}

// Serves the event loop until `done` holds or two seconds pass.
template <typename Done> bool spinUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

} // namespace

// The rates the handheld link offers, one of which (28800) has no termios
// constant and must go through the arbitrary-rate interface.
TEST(SerialDevice, HoldsEveryRateOfTheLink) {
    for (const int rate : {9600, 19200, 28800, 38400, 57600}) {
        SCOPED_TRACE(rate);
        PtyPeer peer;
        ASSERT_TRUE(peer.ok());
        auto device = openOrFail(peer.path(), LineSettings{rate});
        ASSERT_TRUE(device);
        EXPECT_EQ(device->currentBaudRate(), rate);
    }
}

TEST(SerialDevice, RefusesSettingsItCannotHold) {
    struct Case {
        const char* name;
        LineSettings settings;
    };
    const Case cases[] = {
        {"zero rate", {0}},
        {"negative rate", {-9600}},
        {"six data bits", {57600, 6}},
        {"one and a half stop bits", {57600, 8, Parity::None, StopBits::OneAndHalf}},
    };
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(SerialDevice::open(peer.path(), c.settings, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // A refused open leaves the line free for the next one.
    EXPECT_TRUE(openOrFail(peer.path()));
}

TEST(SerialDevice, OpenFailsWithAReasonForWhatIsNoSerialLine) {
    for (const QString& path :
         {QStringLiteral("/dev/does-not-exist-kavri"), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_FALSE(SerialDevice::open(path, {}, &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
}

// Two programs on one line would each take the other's replies.
TEST(SerialDevice, IsHeldByOneOpenerAtATime) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    auto first = openOrFail(peer.path());
    QString error;
    EXPECT_FALSE(SerialDevice::open(peer.path(), {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("in use"))) << error.toStdString();

    first.reset();
    // Also with the terminal's creator still holding it open, which keeps
    // exclusive mode on the line unless the closer drops it.
    EXPECT_TRUE(openOrFail(peer.path()));
}

TEST(SerialDevice, DtrOnAPseudoTerminalCountsAsDone) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    auto device = openOrFail(peer.path());
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->setDtr(true));
    EXPECT_TRUE(device->setDtr(false));
}

TEST(SerialDevice, ReportsAHungUpLine) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    auto device = openOrFail(peer.path());
    ASSERT_TRUE(device);
    quint8 buffer[16];
    EXPECT_EQ(device->read(buffer, sizeof buffer).count, 0);
    EXPECT_FALSE(device->read(buffer, sizeof buffer).lineLost);

    peer.closeMaster();
    const ReadResult result = device->read(buffer, sizeof buffer);
    EXPECT_EQ(result.count, 0);
    EXPECT_TRUE(result.lineLost);
}

// The hang-up is seen without a read, and the node the line was opened by is checked for being that
// device still: gone when it is removed, another device when it names one.
TEST(SerialDevice, TellsAHangUpAndAVanishedOrReplacedNodeWithoutReading) {
    PtyPeer peer;
    PtyPeer other;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(other.ok());
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    const QString link = links.filePath(QStringLiteral("cradle"));
    ASSERT_TRUE(QFile::link(peer.path(), link));
    auto device = openOrFail(link);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->deviceNumber().has_value());
    EXPECT_EQ(deviceNumberOf(peer.path()), device->deviceNumber());
    EXPECT_TRUE(isPseudoTerminal(*device->deviceNumber()));
    EXPECT_FALSE(deviceNumberOf(links.path()).has_value()) << "a folder is no device";

    QString why;
    EXPECT_TRUE(device->isAt(link, &why)) << why.toStdString();
    ASSERT_TRUE(QFile::remove(link));
    EXPECT_FALSE(device->isAt(link, &why));
    EXPECT_EQ(why, QStringLiteral("the device is gone"));
    ASSERT_TRUE(QFile::link(other.path(), link));
    EXPECT_FALSE(device->isAt(link, &why));
    EXPECT_EQ(why, QStringLiteral("the device was replaced"));

    EXPECT_FALSE(device->hungUp());
    peer.closeMaster();
    EXPECT_TRUE(device->hungUp());
}

// A terminal window (or a login) that has the name the port is mapped to, by
// itself or through a link, is refused before anything is done to it: its
// mode stays as its user set it, nothing typed is read or thrown away, and
// it is not made exclusive. The reason says whose terminal it is.
TEST(SerialDevice, LeavesSomebodysTerminalAsItWas) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "by its own name");
        TerminalWindow window;
        ASSERT_TRUE(window.ok());
        QTemporaryDir links;
        ASSERT_TRUE(links.isValid());
        QString path = window.path();
        if (throughLink) {
            path = links.filePath(QStringLiteral("cradle"));
            ASSERT_TRUE(QFile::link(window.path(), path));
        }
        const termios before = window.mode();
        ASSERT_EQ(before.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(ECHO | ICANON | ISIG));
        ASSERT_TRUE(window.typeLine("ls -l"));
        const int typed = window.waitingInput();
        ASSERT_EQ(typed, 6);

        QString error;
        QString reason;
        EXPECT_FALSE(SerialDevice::open(path, {}, &error, &reason));
        EXPECT_TRUE(reason.startsWith(kTerminalInUseReason + QStringLiteral(": the terminal of "
                                                                            "session %1 (")
                                                                 .arg(window.shell())))
            << reason.toStdString();
        EXPECT_TRUE(reason.endsWith(QStringLiteral("foreground group %1").arg(window.shell())))
            << reason.toStdString();
        EXPECT_TRUE(error.startsWith(path)) << error.toStdString();

        EXPECT_TRUE(sameMode(window.mode(), before));
        EXPECT_EQ(window.waitingInput(), typed);
        EXPECT_FALSE(window.exclusive());
    }
}

// Where the processes cannot be seen (/proc not mounted, or hidden), nothing
// tells a terminal window from a free pseudo-terminal: the window is refused,
// said why, and left as it was.
TEST(SerialDevice, RefusesAPseudoTerminalWhileTheProcessesCannotBeSeen) {
    QTemporaryDir tables;
    ASSERT_TRUE(tables.isValid());
    const QString empty = tables.filePath(QStringLiteral("empty"));
    const QString othersOnly = tables.filePath(QStringLiteral("others"));
    ASSERT_TRUE(QDir().mkpath(empty));
    // Another process, as a table that hides this one shows.
    ASSERT_TRUE(QDir().mkpath(othersOnly + QStringLiteral("/1")));
    QFile other(othersOnly + QStringLiteral("/1/stat"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    ASSERT_TRUE(other.write("1 (init) S 0 1 1 0 -1 4194560\n") > 0);
    other.close();
    const struct {
        QString table;
        QString why;
    } cases[] = {
        {tables.filePath(QStringLiteral("missing")),
         tables.filePath(QStringLiteral("missing")) +
             QStringLiteral(" cannot be read (No such file or directory)")},
        {empty, empty + QStringLiteral(" does not show this program's own process (not mounted, "
                                       "or hidden)")},
        {othersOnly, othersOnly + QStringLiteral(" does not show this program's own process (not "
                                                 "mounted, or hidden)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        TerminalWindow window;
        ASSERT_TRUE(window.ok());
        const termios before = window.mode();
        ASSERT_TRUE(window.typeLine("ls"));
        const int typed = window.waitingInput();

        setProcessTableFolder(c.table);
        QString error;
        QString reason;
        const bool opened = SerialDevice::open(window.path(), {}, &error, &reason) != nullptr;
        setProcessTableFolder(QString());
        EXPECT_FALSE(opened);
        EXPECT_EQ(reason.toStdString(),
                  (kTerminalUnseenReason + QStringLiteral(": ") + c.why).toStdString());
        EXPECT_TRUE(refusedAsTerminal(reason));
        EXPECT_TRUE(error.startsWith(window.path())) << error.toStdString();
        EXPECT_TRUE(sameMode(window.mode(), before));
        EXPECT_EQ(window.waitingInput(), typed);
        EXPECT_FALSE(window.exclusive());
    }
}

// A link is told apart from the one made in its place, even when both lead
// to the same device: that is how a device behind a link is followed.
TEST(PathMark, TellsALinkMadeAgainFromTheOldOne) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    const QString link = links.filePath(QStringLiteral("cradle"));
    EXPECT_FALSE(pathMarkOf(link).has_value());
    ASSERT_TRUE(QFile::link(peer.path(), link));
    const std::optional<PathMark> first = pathMarkOf(link);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->isLink);
    EXPECT_EQ(first->target, peer.path().toLocal8Bit());
    EXPECT_EQ(pathMarkOf(link), first) << "nothing changed";

    // Made again after the old one went (another one is kept meanwhile, so
    // that the file system cannot hand out the old inode again).
    const QString keep = links.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QFile::rename(link, keep));
    ASSERT_TRUE(QFile::link(peer.path(), link));
    const std::optional<PathMark> again = pathMarkOf(link);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->target, first->target);
    EXPECT_NE(again, first);

    const std::optional<PathMark> device = pathMarkOf(peer.path());
    ASSERT_TRUE(device.has_value());
    EXPECT_FALSE(device->isLink);
}

TEST(SerialWatcher, CallsWhileBytesWaitAndStopsWhenDestroyed) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    auto device = openOrFail(peer.path());
    ASSERT_TRUE(device);

    QByteArray received;
    int calls = 0;
    auto watcher = std::make_unique<SerialWatcher>(device->fd(), [&] {
        ++calls;
        quint8 buffer[64];
        while (const int n = device->read(buffer, sizeof buffer).count) {
            received.append(reinterpret_cast<const char*>(buffer), n);
        }
    });
    EXPECT_EQ(SerialWatcher::liveNotifiers(), 1);

    ASSERT_TRUE(peer.write("abc"));
    EXPECT_TRUE(spinUntil([&] { return received == "abc"; }));
    EXPECT_GE(calls, 1);

    watcher.reset();
    EXPECT_EQ(SerialWatcher::liveNotifiers(), 0);
    const int callsBefore = calls;
    ASSERT_TRUE(peer.write("d"));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(calls, callsBefore);
}

// The owner may close the line from inside the watcher's own call.
TEST(SerialWatcher, MayBeDestroyedFromItsOwnCall) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    auto device = openOrFail(peer.path());
    ASSERT_TRUE(device);

    std::unique_ptr<SerialWatcher> watcher;
    bool called = false;
    watcher = std::make_unique<SerialWatcher>(device->fd(), [&] {
        called = true;
        watcher.reset();
        device.reset();
    });
    ASSERT_TRUE(peer.write("x"));
    EXPECT_TRUE(spinUntil([&] { return called; }));
    EXPECT_FALSE(watcher);
    // The notifier is inert at once and deleted on the next turn of the loop.
    EXPECT_TRUE(spinUntil([] { return SerialWatcher::liveNotifiers() == 0; }));
}

TEST(PortNames, MapThroughTheSettingsWithTheSerialPortsAsDefault) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    platform::settings::setRootFolder(root.path());
    namespace settings = platform::settings;
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                     QStringLiteral("COM3"), QStringLiteral("/dev/pts/7")));
    ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                     QStringLiteral("COM4"), QString()));

    struct Case {
        int port;
        QString path;
    };
    const Case cases[] = {
        {1, QStringLiteral("/dev/ttyS0")},
        {2, QStringLiteral("/dev/ttyS1")},
        {3, QStringLiteral("/dev/pts/7")},
        {4, QStringLiteral("/dev/ttyS3")}, // an empty value counts as none
        {0, QString()},
        {-1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(devicePathForPort(c.port), c.path);
    }
    platform::settings::setRootFolder(QString());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
