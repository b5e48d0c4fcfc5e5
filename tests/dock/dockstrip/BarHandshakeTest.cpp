// The bar among the other programs: a table of the bar's state and what
// arrives, with the other programs' windows in this process; then the same
// over the real bus with a stand-in Pivane that waits inside its sends as
// Pivane does, and stand-in viewers.

#include "dock/dockstrip/BarHandshake.h"

#include "platform/bus/BusWindow.h"
#include "platform/bus/TitleWatch.h"
#include "tests/dock/dockstrip/BarStubs.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <map>
#include <utility>

using namespace dockstrip;
using namespace bartest;
namespace bus = platform::bus;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

class FakeHost : public HandshakeHost {
public:
    QList<quint64> popups() const override {
        return popup ? QList<quint64>{popup} : QList<quint64>{};
    }
    bool launching() const override { return launch; }
    qlonglong launchContinue() override {
        events << QStringLiteral("launch goes on");
        return 0;
    }
    void setBarEnabled(bool enabled) override {
        this->enabled = enabled;
        events << (enabled ? "enabled" : "disabled");
    }
    void showRefusal(const QString& text) override { events << "says: " + text; }
    // The box stays open while `whileNoticeOpen` runs, as for a user who has
    // not yet answered it.
    void showSyncRefusal(const QString& text) override {
        events << "says: " + text;
        if (whileNoticeOpen)
            std::exchange(whileNoticeOpen, nullptr)();
    }
    QString currentUser() const override { return user; }
    QString readLastUser() const override { return lastUser; }
    std::vector<ProgramEntry> programs() const override { return list; }
    void switchUser(const QString& to) override {
        events << "switch to " + to;
        if (onSwitch)
            onSwitch();
        user = to;
    }
    void exitRequested() override { events << QStringLiteral("exit"); }

    quint64 popup = 0; // the opening of the dialog open, 0 for none
    bool launch = false;
    bool enabled = true;
    QString user = QStringLiteral("Ann");
    QString lastUser = QStringLiteral("Ann");
    std::vector<ProgramEntry> list;
    std::function<void()> onSwitch;
    std::function<void()> whileNoticeOpen;
    QStringList events;
};

// The other programs' windows: Pivane, and viewers that agree to close (they
// answer 2027 inside the request) or stay. Every send is an event.
class FakeLink : public BarLink {
public:
    explicit FakeLink(QStringList& events) : m_events(events) {}
    bool exists(const QString& title) override { return windows.count(title) > 0; }
    std::optional<qlonglong> send(const QString& title, quint32 message) override {
        const auto found = windows.find(title);
        if (found == windows.end())
            return std::nullopt;
        m_events << QStringLiteral("%1 <- %2").arg(title).arg(message);
        if (found->second)
            found->second(message);
        return 0;
    }
    bool post(const QString& title, quint32 message) override {
        return send(title, message).has_value();
    }
    std::map<QString, std::function<void(quint32)>> windows;

private:
    QStringList& m_events;
};

const QString kPivane = QStringLiteral("Pivane");
const QString kSync = QStringLiteral("says: ") + BarHandshake::kSyncRefusal;
const QString kBusy = QStringLiteral("says: ") + BarHandshake::kBusyRefusal;

class BarTable : public ::testing::Test {
protected:
    // Also a fresh start for each row of a table.
    void SetUp() override {
        ensureApp();
        m_host = FakeHost();
        m_titles.pivane = kPivane;
        m_link.windows.clear();
        m_link.windows[kPivane] = nullptr;
        m_handshake = std::make_unique<BarHandshake>(m_host, m_link, m_titles);
    }
    // A viewer whose window is `title`: it agrees to close or stays.
    void viewer(const QString& title, bool agrees, std::function<void()> duringRequest = nullptr) {
        m_link.windows[title] = [this, agrees, duringRequest](quint32 message) {
            if (message != bus::WM_CLOSE_FOR_LAUNCH)
                return;
            if (duringRequest)
                duringRequest();
            if (agrees)
                m_handshake->onMessage(bus::WM_LAUNCH_CONTINUE);
        };
    }
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    FakeHost m_host;
    FakeLink m_link{m_host.events};
    BarTitles m_titles;
    std::unique_ptr<BarHandshake> m_handshake;
};

enum class Before { Nothing, Popup, Launching, Session, RefusedSession };
enum class Then { Start, Finish, Continue, PivaneGone, Exit, StartWithoutPivane };

struct Row {
    const char* what;
    Before before;
    Then then;
    QStringList events; // after what `before` did
    bool enabled;
    bool inSession;
};

TEST_F(BarTable, StatesAndWhatArrives) {
    using E = QStringList;
    const QString refuse = QStringLiteral("Pivane <- 2034");
    const Row rows[] = {
        {"a session starts", Before::Nothing, Then::Start, E{"disabled"}, false, true},
        {"with a popup open: refused, said after the answer", Before::Popup, Then::Start,
         E{refuse, kSync}, true, false},
        {"while a program starts: refused", Before::Launching, Then::Start, E{refuse, kBusy}, true,
         false},
        {"without Pivane: no session", Before::Popup, Then::StartWithoutPivane, E{}, true, false},
        {"the session ends", Before::Session, Then::Finish, E{"enabled"}, true, false},
        {"an end without a start (a viewer refused)", Before::Nothing, Then::Finish, E{"enabled"},
         true, false},
        {"Pivane gone in a session: the bar comes back", Before::Session, Then::PivaneGone,
         E{"enabled"}, true, false},
        {"Pivane gone after a refused session: nothing", Before::RefusedSession, Then::PivaneGone,
         E{}, true, false},
        {"2027 without a close request goes to the launch", Before::Nothing, Then::Continue,
         E{"launch goes on"}, true, false},
        {"a close request outside a session: the exit runs", Before::Nothing, Then::Exit, E{"exit"},
         true, false},
        {"a close request in a session waits for its end", Before::Session, Then::Exit, E{}, false,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        switch (row.before) {
        case Before::Nothing:
            break;
        case Before::Popup:
            m_host.popup = true;
            break;
        case Before::Launching:
            m_host.launch = true;
            break;
        case Before::Session:
            m_handshake->onMessage(bus::WM_SYNC_STARTING);
            break;
        case Before::RefusedSession:
            m_host.popup = true;
            m_handshake->onMessage(bus::WM_SYNC_STARTING);
            settle();
            m_host.popup = false;
            break;
        }
        m_host.events.clear();
        switch (row.then) {
        case Then::Start:
            m_handshake->onMessage(bus::WM_SYNC_STARTING);
            // Pivane hears of the refusal first; the box comes after.
            EXPECT_FALSE(m_host.events.join(u'|').contains(QStringLiteral("says")));
            break;
        case Then::StartWithoutPivane:
            m_link.windows.erase(kPivane);
            m_handshake->onMessage(bus::WM_SYNC_STARTING);
            break;
        case Then::Finish:
            m_handshake->onMessage(bus::WM_SYNC_FINISHED);
            break;
        case Then::Continue:
            m_handshake->onMessage(bus::WM_LAUNCH_CONTINUE);
            break;
        case Then::PivaneGone:
            m_handshake->onPivaneGone();
            break;
        case Then::Exit:
            m_handshake->requestExit();
            break;
        }
        settle();
        EXPECT_EQ(m_host.events, row.events);
        EXPECT_EQ(m_host.enabled, row.enabled);
        EXPECT_EQ(m_handshake->inSession(), row.inSession);
        EXPECT_EQ(m_handshake->mayAct(), !row.inSession);
    }
}

// The exit held during a session runs once the session is over.
TEST_F(BarTable, AHeldExitRunsAfterTheSession) {
    m_handshake->onMessage(bus::WM_SYNC_STARTING);
    m_handshake->requestExit();
    settle();
    EXPECT_EQ(m_host.events, QStringList{QStringLiteral("disabled")});
    m_handshake->onMessage(bus::WM_SYNC_FINISHED);
    settle();
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("disabled"), QStringLiteral("enabled"),
                                          QStringLiteral("exit")}));
}

// The bar's refusal is said once: sessions refused while its notice is open
// add no box, nor do they once the user has closed it and gone back to the
// About box that keeps the bar; the About box opened again is said again.
// The notice alone is no popup (the window's test passes over it): a session
// that finds only the notice goes through.
TEST_F(BarTable, ARefusalIsSaidOnce) {
    const QString refuse = QStringLiteral("Pivane <- 2034");
    m_host.popup = 1;
    m_host.whileNoticeOpen = [this] {
        for (int i = 0; i < 3; ++i) {
            m_handshake->onMessage(bus::WM_SYNC_STARTING);
            settle();
        }
    };
    m_handshake->onMessage(bus::WM_SYNC_STARTING);
    settle();
    EXPECT_EQ(m_host.events, (QStringList{refuse, kSync, refuse, refuse, refuse}));

    m_host.events.clear();
    for (int i = 0; i < 3; ++i) {
        m_handshake->onMessage(bus::WM_SYNC_STARTING);
        settle();
    }
    EXPECT_EQ(m_host.events, (QStringList{refuse, refuse, refuse}));

    m_host.events.clear();
    m_host.popup = 2;
    m_handshake->onMessage(bus::WM_SYNC_STARTING);
    settle();
    EXPECT_EQ(m_host.events, (QStringList{refuse, kSync}));

    m_host.events.clear();
    m_host.popup = 3;
    m_host.whileNoticeOpen = [this] {
        m_host.popup = 0;
        m_handshake->onMessage(bus::WM_SYNC_STARTING);
    };
    m_handshake->onMessage(bus::WM_SYNC_STARTING);
    settle();
    EXPECT_EQ(m_host.events, (QStringList{refuse, kSync, QStringLiteral("disabled")}));
    EXPECT_TRUE(m_handshake->inSession());
}

// Viewers are asked in turn; the first that stays is named and the rest are
// not asked. A session that starts while a viewer is being asked is refused.
TEST_F(BarTable, ClosingViewersAsksEachAndNamesOneThatStays) {
    const QString a = QStringLiteral("Kavri Desktop - A");
    const QString b = QStringLiteral("Kavri Desktop - B");
    const QString c = QStringLiteral("Kavri Desktop - C");
    const QString askA = a + QStringLiteral(" <- 2026");
    const QString askB = b + QStringLiteral(" <- 2026");
    const struct {
        const char* what;
        bool aAgrees;
        bool bAgrees;
        bool closed;
        QStringList events;
    } cases[] = {
        {"both agree", true, true, true, {askA, askB}},
        {"the second stays",
         true,
         false,
         false,
         {askA, askB, QStringLiteral("says: ") + BarHandshake::stayedText(b)}},
        {"the first stays: the second is not asked",
         false,
         true,
         false,
         {askA, QStringLiteral("says: ") + BarHandshake::stayedText(a)}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        SetUp();
        viewer(a, row.aAgrees);
        viewer(b, row.bAgrees);
        // C has gone meanwhile: not asked, no failure.
        EXPECT_EQ(m_handshake->closeViewers({a, c, b}), row.closed);
        settle();
        EXPECT_EQ(m_host.events, row.events);
    }

    SetUp();
    viewer(a, true, [this] { m_handshake->onMessage(bus::WM_SYNC_STARTING); });
    EXPECT_TRUE(m_handshake->closeViewers({a}));
    settle();
    EXPECT_EQ(m_host.events, (QStringList{askA, QStringLiteral("Pivane <- 2034"), kBusy}));
    EXPECT_FALSE(m_handshake->inSession());
}

// After a session that matched another user the viewers are asked to close
// and the bar switches; a viewer that stays keeps the bar on its user.
TEST_F(BarTable, AnotherUserAfterTheSession) {
    for (const bool viewerAgrees : {true, false}) {
        SCOPED_TRACE(viewerAgrees ? "the viewer closes" : "the viewer stays");
        SetUp();
        const QString title = bus::viewerTitle(QStringLiteral("Memo"));
        viewer(title, viewerAgrees);
        m_host.list = {{QStringLiteral("Memo"), QStringLiteral("Memo"), QStringLiteral("Memo")}};
        m_host.lastUser = QStringLiteral("Bob");
        m_handshake->onMessage(bus::WM_SYNC_STARTING);
        m_handshake->onMessage(bus::WM_SYNC_FINISHED);
        EXPECT_TRUE(m_handshake->switchPending());
        // A session refused while the switch waits.
        m_host.events.clear();
        m_handshake->onMessage(bus::WM_SYNC_STARTING);
        EXPECT_EQ(m_host.events, QStringList{QStringLiteral("Pivane <- 2034")});
        settle();
        EXPECT_FALSE(m_handshake->switchPending());
        QStringList expected{QStringLiteral("Pivane <- 2034"), title + QStringLiteral(" <- 2026")};
        if (viewerAgrees)
            expected << QStringLiteral("switch to Bob");
        else
            expected << QStringLiteral("says: ") + BarHandshake::stayedText(title);
        expected << kBusy;
        EXPECT_EQ(m_host.events, expected);
        EXPECT_EQ(m_host.user, viewerAgrees ? QStringLiteral("Bob") : QStringLiteral("Ann"));
    }
}

TEST_F(BarTable, TheSameUserAfterASessionChangesNothing) {
    m_handshake->onMessage(bus::WM_SYNC_STARTING);
    m_handshake->onMessage(bus::WM_SYNC_FINISHED);
    settle();
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("disabled"), QStringLiteral("enabled")}));
    EXPECT_FALSE(m_handshake->switchPending());
}

// Over the real bus.
class BarHandshakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        m_titles.bar = unique("Handshake bar");
        m_titles.pivane = unique("Handshake Pivane");
        m_handshake = std::make_unique<BarHandshake>(m_host, m_link, m_titles);
        m_window = std::make_unique<bus::BusWindow>(
            m_titles.bar, [this](quint32 message, qlonglong, qlonglong) -> qlonglong {
                return m_handshake->onMessage(message);
            });
        ASSERT_TRUE(m_window->isReachable());
    }

    // Pivane sending the messages; the bar serves them meanwhile.
    void startPivane(const QStringList& messages) {
        m_pivane.setProgram(kStub);
        m_pivane.setArguments(QStringList{QStringLiteral("sender"), m_titles.pivane, m_titles.bar} +
                              messages);
        m_pivane.start();
        ASSERT_TRUE(m_pivane.waitForStarted());
    }
    QString pivaneOutput() {
        m_output += QString::fromUtf8(m_pivane.readAllStandardOutput());
        return m_output;
    }
    void waitForPivaneToEnd() {
        ASSERT_TRUE(waitFor([&] { return m_pivane.state() == QProcess::NotRunning; }))
            << "Pivane still waits in its send";
        pivaneOutput();
    }

    FakeHost m_host;
    BusLink m_link;
    BarTitles m_titles;
    std::unique_ptr<BarHandshake> m_handshake;
    std::unique_ptr<bus::BusWindow> m_window;
    QProcess m_pivane;
    QString m_output;
};

} // namespace

TEST_F(BarHandshakeTest, ASessionDisablesTheBarAndItsEndEnablesIt) {
    startPivane({QStringLiteral("2024"), QStringLiteral("2025")});
    waitForPivaneToEnd();
    EXPECT_EQ(m_output, QStringLiteral("returned 2024 answered\nreturned 2025 answered\n"));
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("disabled"), QStringLiteral("enabled")}));
}

TEST_F(BarHandshakeTest, APopupRefusesTheSessionBeforeTheMessageIsShown) {
    m_host.popup = true;
    startPivane({QStringLiteral("2024")});
    waitForPivaneToEnd();
    // Pivane heard of the refusal inside its send, and got its answer before
    // the bar showed the message.
    EXPECT_EQ(m_output, QStringLiteral("refused\nreturned 2024 answered\n"));
    ASSERT_TRUE(waitFor([&] { return !m_host.events.isEmpty(); }));
    EXPECT_EQ(m_host.events, QStringList{kSync});
}

// Pivane killed in the middle of a session: its window leaves the bus and
// the bar comes back by itself.
TEST_F(BarHandshakeTest, PivaneGoneWithoutTheEndEnablesTheBar) {
    bus::TitleWatch watch(m_titles.pivane);
    QObject::connect(&watch, &bus::TitleWatch::gone, m_handshake.get(),
                     &BarHandshake::onPivaneGone);
    startPivane({QStringLiteral("2024"), QStringLiteral("hold")});
    ASSERT_TRUE(waitFor([&] { return pivaneOutput().contains(QStringLiteral("returned 2024")); }));
    EXPECT_FALSE(m_host.enabled);
    m_pivane.kill();
    ASSERT_TRUE(waitFor([&] { return m_host.enabled; }));
    EXPECT_FALSE(m_handshake->inSession());
}

TEST_F(BarHandshakeTest, AnotherUserIsSwitchedToAfterPivaneHasItsAnswer) {
    // A viewer of the old user is open; it is asked to close, without a question.
    const QString caption = unique("Switch viewer");
    QProcess viewer;
    viewer.start(kStub, {QStringLiteral("viewer"), caption, m_titles.bar});
    ASSERT_TRUE(waitFor([&] { return bus::exists(bus::viewerTitle(caption)); }));
    m_host.list = {{QStringLiteral("Viewer"), QStringLiteral("Viewer"), caption}};
    m_host.lastUser = QStringLiteral("Bob");

    // The switch waits like a user manager would, until Pivane's send has returned.
    bool pivaneWasFree = false;
    m_host.onSwitch = [&] {
        pivaneWasFree = waitFor(
            [&] { return pivaneOutput().contains(QStringLiteral("returned 2025")); }, 30000);
    };
    startPivane({QStringLiteral("2024"), QStringLiteral("2025")});
    waitForPivaneToEnd();
    ASSERT_TRUE(waitFor([&] { return m_host.user == QLatin1String("Bob"); }));
    EXPECT_TRUE(pivaneWasFree) << "the switch ran inside Pivane's send";
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("disabled"), QStringLiteral("enabled"),
                                          QStringLiteral("switch to Bob")}));
    EXPECT_TRUE(waitFor([&] { return viewer.state() == QProcess::NotRunning; }));
}
