// Pivane's port while the device behind it goes away and comes back: the
// simulated handheld's pseudo-terminal closed, a device link removed and made
// again (as /dev/serial/by-id/... links come and go with a USB adapter), the
// port pointed at another device. Each time the port is said gone, naming the
// port and the device, the dead device is let go, the port opens again where
// the settings now point, and a whole session goes through on it.

#include "sync/link/PortFollower.h"

#include "SessionFixture.h"
#include "platform/serial/TerminalUse.h"
#include "sim/PtyLink.h"
#include "sync/host/SessionOutcome.h"
#include "tests/platform/serial/PtyPeer.h"
#include "tests/platform/serial/TerminalWindow.h"

#include <QFileInfo>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/inotify.h>

namespace {

using namespace sessiontest;
namespace settings = platform::settings;

// The number of a pseudo-terminal's path ("/dev/pts/7" is 7).
long terminalNumber(const std::string& path) {
    return std::strtol(path.substr(path.find_last_of('/') + 1).c_str(), nullptr, 10);
}

// Makes the next pseudo-terminal opened get the number of `path`, which must
// be free: the kernel hands out the lowest free number, so every free one
// below it is taken and held in `below` (closing them frees them again).
// False, and why, when another program took that number first.
bool nextTerminalGets(const std::string& path, std::vector<sim::UniqueFd>& below,
                      std::string* why) {
    const long wanted = terminalNumber(path);
    for (;;) {
        sim::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        char name[128] = {};
        if (!master.valid() || ::ptsname_r(master.get(), name, sizeof name) != 0) {
            *why = "no pseudo-terminal to open";
            return false;
        }
        const long got = terminalNumber(name);
        if (got == wanted)
            return true; // closed here: the lowest free number again
        if (got > wanted) {
            *why = path + " was taken by another program";
            return false;
        }
        below.push_back(std::move(master));
    }
}

// How often a device node was opened since the counter was made, by
// anybody, as the kernel tells it (inotify). Opens and closes alternate in
// its queue, so no open is folded into the one before.
class NodeOpens {
public:
    explicit NodeOpens(const QString& path) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_ok = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                       IN_OPEN | IN_CLOSE) >= 0;
    }
    ~NodeOpens() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NodeOpens(const NodeOpens&) = delete;
    NodeOpens& operator=(const NodeOpens&) = delete;

    bool ok() const { return m_ok; }
    int count() {
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                m_opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_opens;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    int m_opens = 0;
};

// The processes out of sight (a process table that does not show this
// program) while it lives.
class ProcessesHidden {
public:
    ProcessesHidden() { platform::serial::setProcessTableFolder(m_empty.path()); }
    ~ProcessesHidden() { platform::serial::setProcessTableFolder(QString()); }
    ProcessesHidden(const ProcessesHidden&) = delete;
    ProcessesHidden& operator=(const ProcessesHidden&) = delete;
    QString table() const { return m_empty.path(); }

private:
    QTemporaryDir m_empty;
};

class PortFollowerTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(m_links.isValid());
        m_link = m_links.filePath(QStringLiteral("cradle"));
        newFollower();
    }
    // A follower of its own for each case of a table, and nothing said yet.
    void newFollower() {
        m_follower.reset();
        m_said.clear();
        m_follower = std::make_unique<PortFollower>(
            m_port, [this](const QString& line) { m_said << QStringLiteral("gone: ") + line; },
            [this](const QString& line) { m_said << QStringLiteral("back: ") + line; });
    }
    void TearDown() override {
        m_follower.reset();
        SessionTest::TearDown();
    }

    void mapPort(const QString& device) {
        ASSERT_TRUE(settings::writeValue(settings::Hive::CurrentUser, settings::kPortMapKey,
                                         QStringLiteral("COM%1").arg(kTestPort), device));
    }
    // The link the port is mapped to, pointing at `device`.
    void pointLink(const std::string& device) {
        QFile::remove(m_link);
        ASSERT_TRUE(QFile::link(QString::fromStdString(device), m_link));
    }
    // The same, as a link made beside the old one and renamed over it: never
    // the old link's inode, however soon after it.
    void pointLinkAnew(const QString& device) {
        const QString fresh = m_link + QStringLiteral(".new");
        QFile::remove(fresh);
        ASSERT_TRUE(QFile::link(device, fresh));
        ASSERT_EQ(
            ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_link).constData()),
            0);
    }
    void reopenPort() {
        m_port.Close();
        ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
    }
    // Serves the event loop until `count` changes were said (generous: the
    // checks run once a second on a machine that may be busy).
    bool waitForSaid(int count) {
        return QTest::qWaitFor([&] { return m_said.size() >= count; }, 30000);
    }
    // Serves the event loop until the follower has checked `count` more
    // times.
    bool waitForChecks(int count) {
        const int until = m_follower->ChecksMade() + count;
        return QTest::qWaitFor([&] { return m_follower->ChecksMade() >= until; }, 30000);
    }
    // The port on the handheld's pseudo-terminal, mapped to its path or to
    // the link, and a follower of its own; then the handheld stops and the
    // line is said gone. `mapped`: what the port is mapped to.
    void followUntilTheLineHangsUp(bool throughLink, QString* mapped) {
        std::string error;
        if (!m_handheld.running()) {
            ASSERT_TRUE(m_handheld.start(&error)) << error;
        }
        *mapped = QString::fromStdString(m_handheld.devicePath());
        if (throughLink) {
            pointLink(m_handheld.devicePath());
            *mapped = m_link;
        }
        mapPort(*mapped);
        reopenPort();
        newFollower();
        m_follower->Start();
        m_handheld.stop();
        ASSERT_TRUE(waitForSaid(1)) << m_said.join(QLatin1Char('\n')).toStdString();
    }
    // A session that synchronises nothing, over whatever the port is on now.
    void sessionGoesThrough() {
        const SessionStepsOverride steps(SessionSteps{});
        setAllOptions(0);
        m_handheld.clearTranscript();
        ASSERT_TRUE(runSession());
        EXPECT_TRUE(sentClosingBytes()) << commandLog();
        EXPECT_EQ(countCommand("GetOwnerNames"), 1) << commandLog();
        EXPECT_EQ(g_sessionOutcome.status, SessionStatus::Completed)
            << g_sessionOutcome.reason.toStdString();
    }

    QTemporaryDir m_links;
    QString m_link;
    std::unique_ptr<PortFollower> m_follower;
    QStringList m_said;
};

// The handheld's line hangs up (its pseudo-terminal closed) while the port is
// already pointed at another one: the read that finds it tells the follower,
// which lets the dead line go and opens the port where it now points.
TEST_F(PortFollowerTest, AHungUpLineIsLetGoAndThePortOpensWhereItNowPoints) {
    sim::SimHandheld first;
    std::string error;
    ASSERT_TRUE(first.start(&error)) << error;
    pointLink(first.devicePath());
    mapPort(m_link);
    reopenPort();
    // No checks once a second here: only the hang-up itself may tell.
    pointLink(m_handheld.devicePath());
    first.stop();

    ASSERT_TRUE(waitForSaid(2)) << m_said.join(QLatin1Char('\n')).toStdString();
    const QString port = QStringLiteral("COM%1").arg(kTestPort);
    EXPECT_EQ(m_said[0], QStringLiteral("gone: ") + port + QStringLiteral(" (") + m_link +
                             QStringLiteral(") is gone: the line hung up; waiting for it to "
                                            "come back"));
    EXPECT_EQ(m_said[1], QStringLiteral("back: ") + port + QStringLiteral(" is back (") + m_link +
                             QLatin1Char(')'));
    EXPECT_FALSE(m_follower->IsGone());
    EXPECT_TRUE(m_port.IsOpen());
    EXPECT_FALSE(m_port.LineLost());
    sessionGoesThrough();
}

// The kernel gives a hung-up pseudo-terminal's number to whoever opens the
// next one. Another Pivane's simulated handheld that got it is not opened,
// so that Pivane does not lock it out, whether the port names the number
// itself or through a link nobody pointed anew; why is said, once.
TEST_F(PortFollowerTest, AnotherPivanesHandheldOnTheNumberIsNotLockedOut) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link not pointed anew" : "by its number");
        QString mapped;
        ASSERT_NO_FATAL_FAILURE(followUntilTheLineHangsUp(throughLink, &mapped));
        // The number that hung up.
        const std::string path = m_handheld.devicePath();
        std::string error;

        sim::SimHandheld theirs;
        {
            std::vector<sim::UniqueFd> below;
            ASSERT_TRUE(nextTerminalGets(path, below, &error)) << error;
            ASSERT_TRUE(theirs.start(&error)) << error;
        }
        ASSERT_EQ(theirs.devicePath(), path);
        ASSERT_TRUE(waitForSaid(2)) << m_said.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(m_said[1],
                  QStringLiteral("gone: COM%1 (%2) is gone: the line hung up; another "
                                 "pseudo-terminal has its number now, not taken (a link pointed "
                                 "anew, or COM%1 mapped anew, is followed); still waiting")
                      .arg(kTestPort)
                      .arg(mapped));
        ASSERT_TRUE(waitForChecks(3));
        EXPECT_EQ(m_said.size(), 2) << m_said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(m_follower->IsGone());
        EXPECT_FALSE(m_port.IsOpen());

        // The other Pivane opens its handheld's line and nothing of ours
        // went over it.
        CComPort theirPort;
        theirPort.m_nPort = kTestPort;
        EXPECT_EQ(theirPort.Open(), 1) << theirPort.LastReason().toStdString();
        EXPECT_EQ(theirs.byteCounts().fromPc, 0u) << theirs.formatCommandLog();
    }
}

// A terminal window that gets the hung-up port's path, by the number or by
// the link pointed at it, is not taken: its mode stays, what its user typed
// stays unread, it is not made exclusive, and Pivane says why it goes on
// waiting. A handheld behind the link afterwards is taken.
TEST_F(PortFollowerTest, ATerminalWindowThatGetsThePortsPathIsLeftAsItWas) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "the link pointed at it" : "its number");
        QString mapped;
        ASSERT_NO_FATAL_FAILURE(followUntilTheLineHangsUp(throughLink, &mapped));
        // The number that hung up.
        const std::string path = m_handheld.devicePath();
        std::string error;
        if (throughLink)
            pointLink(path); // anew, for the terminal window that gets the number

        std::optional<TerminalWindow> window;
        {
            std::vector<sim::UniqueFd> below;
            ASSERT_TRUE(nextTerminalGets(path, below, &error)) << error;
            window.emplace();
        }
        ASSERT_TRUE(window->ok());
        ASSERT_EQ(window->path().toStdString(), path);
        const termios before = window->mode();
        ASSERT_TRUE(window->typeLine("make"));
        const int typed = window->waitingInput();

        ASSERT_TRUE(waitForSaid(2)) << m_said.join(QLatin1Char('\n')).toStdString();
        const QString why =
            throughLink ? QStringLiteral("a terminal in use, not taken: the terminal of session "
                                         "%1 (")
                              .arg(window->shell())
                        : QStringLiteral("another pseudo-terminal has its number now, not taken");
        EXPECT_TRUE(
            m_said[1].startsWith(QStringLiteral("gone: COM%1 (%2) is gone: the line hung up; ")
                                     .arg(kTestPort)
                                     .arg(mapped) +
                                 why))
            << m_said[1].toStdString();
        EXPECT_TRUE(m_said[1].endsWith(QStringLiteral("; still waiting")))
            << m_said[1].toStdString();
        ASSERT_TRUE(waitForChecks(3));
        EXPECT_EQ(m_said.size(), 2) << m_said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(m_follower->NotTakenReason().startsWith(why))
            << m_follower->NotTakenReason().toStdString();
        EXPECT_FALSE(m_port.IsOpen());
        EXPECT_TRUE(sameMode(window->mode(), before));
        EXPECT_EQ(window->waitingInput(), typed);
        EXPECT_FALSE(window->exclusive());

        if (throughLink) {
            ASSERT_TRUE(m_handheld.start(&error)) << error;
            pointLink(m_handheld.devicePath());
            ASSERT_TRUE(waitForSaid(3)) << m_said.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(m_said[2],
                      QStringLiteral("back: COM%1 is back (%2)").arg(kTestPort).arg(m_link));
            sessionGoesThrough();
            EXPECT_TRUE(sameMode(window->mode(), before));
            EXPECT_EQ(window->waitingInput(), typed);
        }
    }
}

// A line behind the link that is not taken for what it is (a terminal
// window; any pseudo-terminal while the processes cannot be seen) is opened,
// and the processes looked through, once: not again at each check, until
// the link is pointed anew. The refusal is said once. A handheld behind the
// link afterwards is taken.
TEST_F(PortFollowerTest, ARefusedTerminalIsLookedAtAgainOnlyWhenTheLinkChanges) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "a pseudo-terminal, the processes hidden" : "a terminal window");
        QString mapped;
        ASSERT_NO_FATAL_FAILURE(followUntilTheLineHangsUp(true, &mapped));
        std::optional<TerminalWindow> window;
        std::optional<PtyPeer> free;
        std::optional<ProcessesHidden> processes;
        QString line;
        QString why;
        if (hidden) {
            free.emplace();
            ASSERT_TRUE(free->ok());
            line = free->path();
            processes.emplace();
            why =
                platform::serial::kTerminalUnseenReason + QStringLiteral(": ") + processes->table();
        } else {
            window.emplace();
            ASSERT_TRUE(window->ok());
            line = window->path();
            why = QStringLiteral("a terminal in use, not taken: the terminal of session %1 (")
                      .arg(window->shell());
        }
        NodeOpens opens(line);
        ASSERT_TRUE(opens.ok());
        ASSERT_NO_FATAL_FAILURE(pointLinkAnew(line));

        m_follower->Check();
        ASSERT_EQ(m_said.size(), 2) << m_said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(m_follower->NotTakenReason().startsWith(why))
            << m_follower->NotTakenReason().toStdString();
        EXPECT_EQ(opens.count(), 1);
        for (int i = 0; i < 20; ++i)
            m_follower->Check();
        EXPECT_EQ(opens.count(), 1);

        // The link made anew, to the same line: looked at once more.
        ASSERT_NO_FATAL_FAILURE(pointLinkAnew(line));
        for (int i = 0; i < 20; ++i)
            m_follower->Check();
        EXPECT_EQ(opens.count(), 2);
        EXPECT_EQ(m_said.size(), 2) << m_said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(m_follower->IsGone());
        EXPECT_FALSE(m_port.IsOpen());

        processes.reset();
        std::string error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
        ASSERT_NO_FATAL_FAILURE(pointLinkAnew(QString::fromStdString(m_handheld.devicePath())));
        m_follower->Check();
        ASSERT_EQ(m_said.size(), 3) << m_said.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(m_said[2], QStringLiteral("back: COM%1 is back (%2)").arg(kTestPort).arg(m_link));
        sessionGoesThrough();
    }
}

// The simulated handheld started anew points its link at its new
// pseudo-terminal, here of the very number that hung up: the port mapped to
// the link follows it, and a session goes through.
TEST_F(PortFollowerTest, AHandheldStartedAnewIsFollowedThroughItsLink) {
    m_port.Close();
    m_handheld.stop();
    m_handheld.setDeviceLink(m_link.toStdString());
    std::string error;
    ASSERT_TRUE(m_handheld.start(&error)) << error;
    const std::string path = m_handheld.devicePath();
    ASSERT_EQ(QFile::symLinkTarget(m_link).toStdString(), path);
    mapPort(m_link);
    reopenPort();
    m_follower->Start();

    m_handheld.stop();
    ASSERT_TRUE(waitForSaid(1)) << m_said.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_link)) << "the link of a stopped handheld is left";
    {
        std::vector<sim::UniqueFd> below;
        ASSERT_TRUE(nextTerminalGets(path, below, &error)) << error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
    }
    ASSERT_EQ(m_handheld.devicePath(), path);

    ASSERT_TRUE(waitForSaid(2)) << m_said.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_said[1], QStringLiteral("back: COM%1 is back (%2)").arg(kTestPort).arg(m_link));
    EXPECT_TRUE(m_port.IsOpen());
    sessionGoesThrough();
}

// The device's node goes (the adapter unplugged): the port is said gone and
// closed, and stays so, one report, until the node is back; then it opens and
// a session goes through.
TEST_F(PortFollowerTest, AVanishedDeviceIsWaitedForAndOpenedWhenItIsBack) {
    pointLink(m_handheld.devicePath());
    mapPort(m_link);
    reopenPort();
    m_follower->Start();
    // Nothing changes while the device stays.
    ASSERT_TRUE(waitForChecks(2));
    EXPECT_TRUE(m_said.isEmpty()) << m_said.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(QFile::remove(m_link));
    ASSERT_TRUE(waitForSaid(1));
    EXPECT_EQ(m_said[0], QStringLiteral("gone: COM%1 (%2) is gone: the device is gone; waiting "
                                        "for it to come back")
                             .arg(kTestPort)
                             .arg(m_link));
    EXPECT_TRUE(m_follower->IsGone());
    EXPECT_FALSE(m_port.IsOpen()) << "the dead device is still held";
    // A few more checks find nothing to open and say nothing more.
    ASSERT_TRUE(waitForChecks(3));
    EXPECT_EQ(m_said.size(), 1) << m_said.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(m_port.IsOpen());

    pointLink(m_handheld.devicePath());
    ASSERT_TRUE(waitForSaid(2));
    EXPECT_EQ(m_said[1], QStringLiteral("back: COM%1 is back (%2)").arg(kTestPort).arg(m_link));
    EXPECT_TRUE(m_port.IsOpen());
    sessionGoesThrough();
}

// The port is pointed at another device while Pivane runs, and back again:
// each time the old device is let go and the new one opened.
TEST_F(PortFollowerTest, APortPointedElsewhereFollowsTheSettings) {
    sim::SimHandheld other;
    std::string error;
    ASSERT_TRUE(other.start(&error)) << error;
    m_follower->Start();
    const QString mine = QString::fromStdString(m_handheld.devicePath());
    const QString theirs = QString::fromStdString(other.devicePath());

    mapPort(theirs);
    ASSERT_TRUE(waitForSaid(2)) << m_said.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_said[0], QStringLiteral("gone: COM%1 (%2) is gone: COM%1 now names %3; waiting "
                                        "for it to come back")
                             .arg(kTestPort)
                             .arg(mine, theirs));
    EXPECT_EQ(m_said[1], QStringLiteral("back: COM%1 is back (%2)").arg(kTestPort).arg(theirs));
    EXPECT_EQ(m_port.DevicePath(), theirs);

    mapPort(mine);
    ASSERT_TRUE(waitForSaid(4)) << m_said.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_port.DevicePath(), mine);
    sessionGoesThrough();
    EXPECT_EQ(other.commandLog().size(), 0u) << other.formatCommandLog();
}

// While a session runs the port is not second-guessed: a mapping changed in
// the middle is acted on only after the session.
TEST_F(PortFollowerTest, ARunningSessionKeepsItsLine) {
    m_follower->Start();
    mapPort(m_links.filePath(QStringLiteral("elsewhere")));
    g_bSessionRunning = 1;
    const bool checked = waitForChecks(2);
    // Nothing runs between here and the next wait: the checks see the end
    // of the session only then.
    g_bSessionRunning = 0;
    ASSERT_TRUE(checked);
    EXPECT_TRUE(m_said.isEmpty()) << m_said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_port.IsOpen());
    ASSERT_TRUE(waitForSaid(1));
    EXPECT_FALSE(m_port.IsOpen());
}

} // namespace

PIVANE_SESSION_TEST_MAIN
