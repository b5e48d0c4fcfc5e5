#include "sync/link/ComPort.h"

#include "platform/serial/SerialWatcher.h"
#include "platform/settings/Settings.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/link/LinkState.h"
#include "tests/platform/serial/PtyPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace settings = platform::settings;
using platform::serial::SerialWatcher;

namespace {

constexpr int kTestPort = 9;

QByteArray everyByteValue() {
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<char>(i);
    }
    return all;
}

int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

template <typename Done> bool spinUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// COM9 mapped to a fresh pseudo-terminal, opened as the main window opens
// its port, with the receive path as the owner.
class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_settingsRoot.isValid());
        settings::setRootFolder(m_settingsRoot.path());
        ASSERT_TRUE(m_peer.ok());
        mapPort(m_peer.path());
        m_port.m_nPort = kTestPort;
        m_port.SetOwner([this] { ReceiveSerialData(m_port); });
        g_pComPort = &m_port;
        g_RxBuffer.Clear();
        SetReceiveCallback(nullptr);
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bShowConnectionLoss = 0;
    }
    void TearDown() override {
        m_port.Close();
        g_pComPort = nullptr;
        g_bSessionAlive = 0;
        settings::setRootFolder(QString());
    }
    static void mapPort(const QString& path) {
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                         QStringLiteral("COM%1").arg(kTestPort), path));
    }

    QTemporaryDir m_settingsRoot;
    PtyPeer m_peer;
    CComPort m_port;
};

} // namespace

// 0x03, 0x11, 0x13, 0x0D and the rest would be eaten or changed by a line
// left in cooked mode, and echoed back to the handheld.
TEST_F(ComPortTest, EveryByteValuePassesUnchangedBothWays) {
    ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
    const QByteArray all = everyByteValue();

    for (const char c : all) {
        ASSERT_EQ(m_port.WriteByte(static_cast<quint8>(c)), 1);
    }
    EXPECT_EQ(m_peer.read(all.size()), all);

    ASSERT_TRUE(m_peer.write(all));
    ASSERT_EQ(WaitForByteCount(static_cast<int>(all.size())), 1);
    EXPECT_EQ(g_RxBuffer.Left(g_RxBuffer.GetLength()), all);
    EXPECT_TRUE(m_peer.drain().isEmpty()) << "the line echoed what it received";
}

// One notification stands for many bytes; the receive path must take them
// all, or the tail of a record body waits in the driver until the next one.
TEST_F(ComPortTest, BurstOf80KilobytesArrivesWhole) {
    ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
    QByteArray burst(80 * 1024, '\0');
    for (qsizetype i = 0; i < burst.size(); ++i) {
        burst[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    std::thread writer([&] { m_peer.write(burst); });
    const int found = WaitForByteCount(static_cast<int>(burst.size()));
    writer.join();
    ASSERT_EQ(found, 1);
    EXPECT_EQ(g_RxBuffer.Left(g_RxBuffer.GetLength()), burst);
}

// A reply that arrives at the line's pace, byte by byte as from the cradle,
// is taken in a few reads, not one wake-up per byte: the wait sleeps for the
// time the missing bytes need on the line.
TEST_F(ComPortTest, PacedReplyIsReadInAFewGoes) {
    ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
    constexpr int kBytes = 400;
    const auto byteTime = m_port.ByteTime();
    std::thread writer([&] {
        // On a schedule, so that a late turn catches up and the pace holds
        // on a loaded machine.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBytes; ++i) {
            std::this_thread::sleep_until(start + byteTime * i);
            m_peer.write(QByteArray(1, static_cast<char>(i)));
        }
    });
    const int found = WaitForByteCount(kBytes);
    writer.join();
    ASSERT_EQ(found, 1);
    EXPECT_EQ(g_RxBuffer.GetLength(), kBytes);
    EXPECT_LT(m_port.ReadCalls(), kBytes / 10);
}

TEST_F(ComPortTest, CloseAndReopenLeaveNoWatcherBehind) {
    const int threadsBefore = threadCount();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
        EXPECT_EQ(SerialWatcher::liveNotifiers(), 1);
        ASSERT_EQ(m_port.Close(), 1);
        EXPECT_EQ(SerialWatcher::liveNotifiers(), 0);
        EXPECT_FALSE(m_port.IsOpen());
        EXPECT_EQ(m_port.OpenPort(), 0);
    }
    EXPECT_EQ(threadCount(), threadsBefore);

    // Bytes sent while the port was closed are gone; the reopened port works.
    ASSERT_EQ(m_port.Open(), 1);
    ASSERT_TRUE(m_peer.write("\x05"));
    EXPECT_EQ(WaitForByte(0x05, 1), 1);
}

TEST_F(ComPortTest, MayBeClosedFromItsOwnersCall) {
    ASSERT_EQ(m_port.Open(), 1);
    bool called = false;
    m_port.SetOwner([&] {
        called = true;
        m_port.Close();
    });
    ASSERT_TRUE(m_peer.write("x"));
    EXPECT_TRUE(spinUntil([&] { return called; }));
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_TRUE(spinUntil([] { return SerialWatcher::liveNotifiers() == 0; }));
}

TEST_F(ComPortTest, ClosedPortSendsNothingAndPortZeroOnlyCloses) {
    EXPECT_EQ(m_port.Close(), 0);
    EXPECT_EQ(m_port.WriteByte(0x61), 0);
    quint8 buffer[4];
    EXPECT_EQ(m_port.Read(buffer, 4), 0);

    ASSERT_EQ(m_port.Open(), 1);
    EXPECT_EQ(m_port.OpenPort(), kTestPort);
    m_port.m_nPort = 0;
    EXPECT_EQ(m_port.Open(), 1);
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_EQ(m_port.WriteByte(0x61), 0);
    EXPECT_TRUE(m_peer.drain().isEmpty());
}

TEST_F(ComPortTest, OpenFailsForAMissingDeviceAndKeepsNothingOpen) {
    ASSERT_EQ(m_port.Open(), 1);
    mapPort(QStringLiteral("/dev/kavri-no-such-port"));
    EXPECT_EQ(m_port.Open(), 0);
    EXPECT_TRUE(m_port.LastError().contains(QStringLiteral("/dev/kavri-no-such-port")))
        << m_port.LastError().toStdString();
    // The port that was open before was closed first, as a new open asks.
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_EQ(SerialWatcher::liveNotifiers(), 0);
}

// A hung-up line is readable for ever; watching it would keep the event loop
// busy and the session would never notice anything but time-outs anyway.
TEST_F(ComPortTest, HungUpLineIsNoLongerWatched) {
    ASSERT_EQ(m_port.Open(), 1);
    EXPECT_TRUE(m_port.IsWatching());
    m_peer.closeMaster();
    EXPECT_TRUE(spinUntil([&] { return m_port.LineLost(); }));
    EXPECT_FALSE(m_port.IsWatching());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
