/*
 * Checks the message bus from both ends: windows inside the test process, and BusPeer child
 * processes that hold a title of their own. The fixture keeps one window that records what reaches
 * it and is the partner to which peers send or post back. A send returns the handler's answer, or
 * nullopt when none comes, while a post only reports whether it went out, so its arrival is seen
 * in the record once the event loop has run. Tests therefore check sends directly and wait for
 * posts with waitUntil.
 */
#include "platform/bus/Bus.h"

#include "PeerProtocol.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace platform::bus;
using namespace std::chrono_literals;

namespace {

// Waits, serving the event loop, until the condition holds or a generous
// deadline passes; the deadline only keeps a broken build from hanging.
// A generous bound: another program on a loaded machine (sanitizers, many
// builds at once) may take seconds to answer; the wait ends on the event.
bool waitUntil(const std::function<bool()>& condition) {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(60000);
    // The condition is tested before the deadline, so one that already holds returns true without
    // running the loop. Otherwise each round serves events for about 10 ms and then tests again.
    while (!condition()) {
        if (!deadline.isActive())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// One message as the fixture's window saw it, kept in order of arrival; lParam is not recorded.
struct Received {
    quint32 message;
    qlonglong wParam;
};

// Every test runs beside others on one session bus, so its titles carry the
// process id and the test's name.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_prefix =
            QStringLiteral("Kavri Desktop - bus %1 %2.%3")
                .arg(QCoreApplication::applicationPid())
                .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
        // The handler records every message before answering, and answers kAnswer with ten times
        // wParam, so 7 gives 70. That lets a test tell a relayed answer from an echoed one.
        m_self = std::make_unique<BusWindow>(
            title("self"), [this](quint32 message, qlonglong wParam, qlonglong) -> qlonglong {
                m_received.push_back({message, wParam});
                return message == bus_test::kAnswer ? wParam * 10 : 0;
            });
        ASSERT_TRUE(m_self->isReachable());
    }

    // A test that stops early on a failed assertion can leave its peer running, or even suspended
    // by SIGSTOP. Each one still running is ended here, so it does not hold its title beyond the
    // test.
    void TearDown() override {
        for (auto& peer : m_peers) {
            if (peer->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(peer->processId()), SIGCONT);
                peer->kill();
                peer->waitForFinished(5000);
            }
        }
    }

    QString title(const QString& role) const { return m_prefix + QLatin1Char(' ') + role; }

    // Blocks until the peer has printed its ready line, so its title can be used as soon as this
    // returns. The fixture keeps ownership of the process and the returned pointer is valid until
    // the fixture goes. On failure it returns null, which callers must assert on.
    QProcess* startPeer(const QString& peerTitle, const QString& renameTo = QString()) {
        auto peer = std::make_unique<QProcess>();
        QStringList args{peerTitle, title("self")};
        if (!renameTo.isEmpty())
            args << renameTo;
        // Only stderr is passed through; stdout stays readable here, as the ready line arrives on
        // it.
        peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer->start(QStringLiteral(KAVRI_BUS_PEER), args);
        if (!peer->waitForStarted(60000) || !peer->waitForReadyRead(60000) ||
            peer->readLine().trimmed() != "ready") {
            ADD_FAILURE() << "the peer did not come up";
            return nullptr;
        }
        m_peers.push_back(std::move(peer));
        return m_peers.back().get();
    }

    QString m_prefix;
    std::unique_ptr<BusWindow> m_self;
    std::vector<Received> m_received;
    std::vector<std::unique_ptr<QProcess>> m_peers;
};

TEST_F(BusTest, TitlesOfEveryShapeAreFoundAndAnswer) {
    const QStringList titles{
        QStringLiteral("Pivane"),
        QStringLiteral("Kavri Desktop - Memo (Archive)"),
        QStringLiteral("Pi-Vane: Idle \"quoted\" /slash\\ .dots. 100%"),
        QStringLiteral("Ünïcødé ✓ 日本"),
        QString(300, QLatin1Char('L')), // too long to spell out in a bus name
    };
    for (const QString& shape : titles) {
        SCOPED_TRACE(shape.toStdString());
        const QString t = title(shape);
        BusWindow window(t, [](quint32 message, qlonglong wParam, qlonglong lParam) {
            return message + wParam + lParam;
        });
        EXPECT_TRUE(window.isReachable());
        EXPECT_TRUE(exists(t));
        // The handler adds up all three values, 1000 + 20 + 3 = 1023, so a lost or swapped-out
        // argument would show in the sum.
        EXPECT_EQ(send(t, 1000, 20, 3), 1023);
        EXPECT_FALSE(exists(t + QLatin1Char(' ')));
        EXPECT_FALSE(exists(t.toUpper())) << "titles match exactly, case included";
    }
}

TEST_F(BusTest, LongTitlesSharingAPrefixStayApart) {
    // The two titles agree in everything but their last character, so a bus name made by merely
    // cutting a long title short would be the same for both.
    const QString a = title(QString(300, QLatin1Char('L')) + QLatin1Char('a'));
    const QString b = title(QString(300, QLatin1Char('L')) + QLatin1Char('b'));
    BusWindow window(a, [](quint32, qlonglong, qlonglong) { return 1; });
    EXPECT_NE(busNameForTitle(a), busNameForTitle(b));
    EXPECT_TRUE(exists(a));
    EXPECT_FALSE(exists(b));
}

TEST_F(BusTest, NobodyHoldingTheTitleMeansNoDelivery) {
    const QString t = title("nobody");
    EXPECT_FALSE(exists(t));
    EXPECT_EQ(send(t, bus_test::kEcho, 1, 1, 2s), std::nullopt);
    EXPECT_FALSE(post(t, bus_test::kEcho, 1, 1));
}

TEST_F(BusTest, ADestroyedWindowGivesUpItsTitle) {
    const QString t = title("short-lived");
    {
        // The empty braces pass no handler; the title is still claimed and a send still gets an
        // answer.
        BusWindow window(t, {});
        ASSERT_TRUE(exists(t));
        EXPECT_EQ(send(t, bus_test::kEcho), 0) << "a window without handler answers 0";
    }
    EXPECT_FALSE(exists(t));
    EXPECT_EQ(send(t, bus_test::kEcho, 1, 1, 2s), std::nullopt);
}

TEST_F(BusTest, AnotherWindowOfThisProgramCannotTakeOrDropTheTitle) {
    const QString t = title("twice");
    BusWindow first(t, [](quint32, qlonglong, qlonglong) { return 1; });
    {
        // The second window is built without its title, which stays with the first. The answer 1
        // rather than 2 shows which handler was reached, and the check after the block shows that
        // destroying the loser leaves the title alone.
        BusWindow second(t, [](quint32, qlonglong, qlonglong) { return 2; });
        EXPECT_FALSE(second.isReachable());
        EXPECT_EQ(send(t, bus_test::kEcho), 1);
    }
    EXPECT_TRUE(exists(t)) << "the second window's end must not take the first's title";
    EXPECT_EQ(send(t, bus_test::kEcho), 1);
}

TEST_F(BusTest, SendAndPostReachAnotherProgram) {
    const QString peer = title("peer");
    ASSERT_TRUE(startPeer(peer));
    EXPECT_TRUE(exists(peer));

    EXPECT_EQ(send(peer, bus_test::kEcho, 40, 2), 42);

    EXPECT_TRUE(post(peer, bus_test::kPostBack, 7));
    EXPECT_TRUE(post(peer, bus_test::kPostBack, 8));
    // The peer's replies are posts, so they reach the record only while the event loop runs.
    ASSERT_TRUE(waitUntil([&] { return m_received.size() == 2; }));
    EXPECT_EQ(m_received[0].message, bus_test::kPostedBack);
    EXPECT_EQ(m_received[0].wParam, 7) << "posts arrive in the order they were posted";
    EXPECT_EQ(m_received[1].wParam, 8);
}

TEST_F(BusTest, APostSurvivesItsSenderEndingAtOnce) {
    const QString peer = title("peer");
    QProcess* process = startPeer(peer);
    ASSERT_TRUE(process);
    EXPECT_TRUE(post(peer, bus_test::kPostBackAndDie, 9));
    ASSERT_TRUE(process->waitForFinished(10000));
    // The peer is already gone at this point, so the message must have left it before _exit.
    ASSERT_TRUE(waitUntil([&] { return m_received.size() == 1; }))
        << "a program that posts and then ends must not lose the message";
    EXPECT_EQ(m_received[0].wParam, 9);
}

TEST_F(BusTest, AReceiverSendingBackToTheWaitingSenderCompletes) {
    const QString peer = title("peer");
    ASSERT_TRUE(startPeer(peer));
    // The peer answers only after asking us; we answer 10 x 7 while we wait.
    EXPECT_EQ(send(peer, bus_test::kSendBack, 7, 0, 20s), 71);
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].message, bus_test::kAnswer);
}

TEST_F(BusTest, PostsArrivingDuringASendWaitUntilItReturns) {
    const QString peer = title("peer");
    ASSERT_TRUE(startPeer(peer));
    // The peer posts first and sends second; only the send is served mid-wait.
    EXPECT_EQ(send(peer, bus_test::kPostThenSendBack, 5, 0, 20s), 50);
    // The peer posted before it sent, yet only the send is in the record here: the answer 5 x 10 =
    // 50 came back while the post was held. The post shows up once the event loop runs again.
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].message, bus_test::kAnswer);
    ASSERT_TRUE(waitUntil([&] { return m_received.size() == 2; }));
    EXPECT_EQ(m_received[1].message, bus_test::kPostedBack);
    // The depth must be back at zero after nested sends, or the bus would still count a send as
    // waiting.
    EXPECT_EQ(pendingSendDepth(), 0);
}

TEST_F(BusTest, ASendToAVanishedProgramFails) {
    const QString peer = title("peer");
    QProcess* process = startPeer(peer);
    ASSERT_TRUE(process);
    process->kill();
    ASSERT_TRUE(process->waitForFinished(5000));
    EXPECT_EQ(send(peer, bus_test::kEcho, 1, 1, 3s), std::nullopt);
    // The loss of the title is waited for, since it need not be visible at the moment the process
    // ends.
    EXPECT_TRUE(waitUntil([&] { return !exists(peer); }));
}

TEST_F(BusTest, ASendToAProgramThatDoesNotAnswerEndsAtItsTimeout) {
    const QString peer = title("peer");
    QProcess* process = startPeer(peer);
    ASSERT_TRUE(process);
    const auto pid = static_cast<pid_t>(process->processId());
    // SIGSTOP suspends the process without closing its bus connection, which separates a program
    // that is silent from one that is gone.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_TRUE(exists(peer)) << "a frozen program still holds its title";
    EXPECT_EQ(send(peer, bus_test::kEcho, 1, 1, 300ms), std::nullopt);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_EQ(send(peer, bus_test::kEcho, 1, 1), 2) << "a time-out spoils only its own send";
}

TEST_F(BusTest, AProgramChangesAndDropsItsTitle) {
    const QString current = title("Memo");
    const QString archive = title("Memo (Archive)");
    ASSERT_TRUE(startPeer(current, archive));

    // The peer renames itself inside its handler, before it answers. Once the 1 is back the new
    // title is in force, so the checks below need no waiting.
    EXPECT_EQ(send(current, bus_test::kRename), 1);
    EXPECT_FALSE(exists(current));
    EXPECT_TRUE(exists(archive));
    EXPECT_EQ(send(archive, bus_test::kEcho, 2, 3), 5);

    // The answer still has to arrive although the peer gives up the addressed title while handling
    // this very message.
    EXPECT_EQ(send(archive, bus_test::kUnregister), 1);
    EXPECT_FALSE(exists(archive));
}

TEST_F(BusTest, ASecondHolderOfATitleTakesOverWhenTheFirstEnds) {
    const QString shared = title("shared");
    QProcess* process = startPeer(shared);
    ASSERT_TRUE(process);

    BusWindow second(QString(), [](quint32, qlonglong, qlonglong) { return 99; });
    // The refused window stays in line for the title. No second setTitle call follows, and
    // isReachable turns true by itself once the first holder has ended.
    EXPECT_FALSE(second.setTitle(shared)) << "the title is the first program's";
    EXPECT_EQ(send(shared, bus_test::kEcho, 1, 2), 3);

    // The peer answers 0 to WM_CLOSE and then leaves its event loop, so this send completes before
    // the process ends.
    EXPECT_EQ(send(shared, WM_CLOSE), 0);
    ASSERT_TRUE(process->waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] { return second.isReachable(); }));
    EXPECT_EQ(send(shared, bus_test::kEcho, 1, 2), 99);
}

} // namespace

int main(int argc, char** argv) {
    // The application object must exist before the tests run, because the fixture's windows,
    // timers and event loops depend on it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
