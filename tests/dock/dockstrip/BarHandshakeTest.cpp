// The bar's side of Pivane's session messages, over the real bus with a
// stand-in Pivane that waits inside its sends as Pivane does.

#include "dock/dockstrip/BarHandshake.h"

#include "platform/bus/BusWindow.h"
#include "tests/dock/dockstrip/BarStubs.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace dockstrip;
using namespace bartest;
namespace bus = platform::bus;

namespace {

class FakeHost : public HandshakeHost {
public:
    bool popupOpen() const override { return popup; }
    void setBarEnabled(bool enabled) override { events << (enabled ? "enabled" : "disabled"); }
    void showRefusal(const QString& text) override { events << "refusal: " + text; }
    QString currentUser() const override { return user; }
    QString readLastUser() const override { return lastUser; }
    std::vector<ProgramEntry> programs() const override { return list; }
    void switchUser(const QString& to) override {
        events << "switch to " + to;
        if (onSwitch)
            onSwitch();
        user = to;
    }

    bool popup = false;
    QString user = QStringLiteral("Ann");
    QString lastUser = QStringLiteral("Ann");
    std::vector<ProgramEntry> list;
    std::function<void()> onSwitch;
    QStringList events;
};

class BarHandshakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        m_titles.bar = unique("Handshake bar");
        m_titles.pivane = unique("Handshake Pivane");
        m_handshake = std::make_unique<BarHandshake>(m_host, m_link, m_titles);
        m_window = std::make_unique<bus::BusWindow>(
            m_titles.bar, [this](quint32 message, qlonglong, qlonglong) -> qlonglong {
                if (message == bus::WM_SYNC_STARTING)
                    return m_handshake->onSyncStarting();
                if (message == bus::WM_SYNC_FINISHED)
                    return m_handshake->onSyncFinished();
                return 0;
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
    EXPECT_EQ(m_host.events, QStringList{QStringLiteral("refusal: ") + BarHandshake::kSyncRefusal});
}

TEST_F(BarHandshakeTest, WithoutPivaneASessionStartIsIgnored) {
    EXPECT_EQ(m_handshake->onSyncStarting(), 0);
    EXPECT_TRUE(m_host.events.isEmpty());
}

TEST_F(BarHandshakeTest, AnotherUserIsSwitchedToAfterPivaneHasItsAnswer) {
    // A viewer of the old user is open; it is closed without a question.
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

TEST_F(BarHandshakeTest, TheSameUserAfterASessionChangesNothing) {
    EXPECT_EQ(m_handshake->onSyncFinished(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_host.events, QStringList{QStringLiteral("enabled")});
}
