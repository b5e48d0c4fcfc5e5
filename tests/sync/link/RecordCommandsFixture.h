#pragma once
// The simulated handheld on a pseudo-terminal with the real port, receive
// path and waits on the PC's side, for the record and database commands.

#include "platform/settings/Settings.h"
#include "sim/SimHandheld.h"
#include "sync/link/ComPort.h"
#include "sync/link/CommandFeedback.h"
#include "sync/link/LinkState.h"
#include "sync/link/ReceiveWaits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace recordtest {

using namespace std::chrono_literals;

constexpr int kTestPort = 9;

// Runs `factor` times faster than real time, so that a wait that gets no
// answer gives up in a fraction of a second.
class FastClock : public WaitClock {
public:
    explicit FastClock(int factor) : m_factor(factor) { m_timer.start(); }
    qint64 WholeSeconds() override { return m_timer.elapsed() * m_factor / 1000; }
    std::chrono::milliseconds PumpSlice() override { return 2ms; }

private:
    QElapsedTimer m_timer;
    int m_factor;
};

// Time that passes as the handheld's silences say, not as the machine is
// loaded: every request the handheld left unanswered on purpose (a silence
// in its command log) moves the clock on by an hour, so the wait for it ends
// at once; an answer that is merely slow, however slow the machine, finds
// the clock where it was and arrives in time. Until the first silence the
// clock stands still, so no answer is late however loaded the machine is;
// after it real seconds count, so a wait that begins only after its silence
// was logged ends after its own time, never hangs.
class SilenceClock : public WaitClock {
public:
    explicit SilenceClock(const sim::SimHandheld& handheld) : m_handheld(handheld) {}
    qint64 WholeSeconds() override {
        qint64 silences = 0;
        for (const sim::CommandLogEntry& entry : m_handheld.commandLog())
            if (entry.result.find("silence (fault)") != std::string::npos)
                ++silences;
        if (silences == 0)
            return 0;
        if (!m_sinceSilence.isValid())
            m_sinceSilence.start();
        return silences * 3600 + m_sinceSilence.elapsed() / 1000;
    }
    std::chrono::milliseconds PumpSlice() override { return 2ms; }

private:
    const sim::SimHandheld& m_handheld;
    QElapsedTimer m_sinceSilence;
};

// What the commands show the user, written down.
class RecordingFeedback : public CommandFeedback {
public:
    void ShowProgress() override {
        ++shows;
        visible = true;
    }
    void HideProgress() override { visible = false; }
    void SetProgressPosition(int percent) override {
        positions.push_back(percent);
        if (onPosition) {
            onPosition(percent);
        }
    }
    void CloseControlWindow() override { ++controlWindowClosed; }
    void ShowMemoryFullMessage(const QString& text) override { messages.push_back(text); }

    int shows = 0;
    bool visible = false;
    std::vector<int> positions;
    std::function<void(int)> onPosition;
    int controlWindowClosed = 0;
    std::vector<QString> messages;
};

// What the Stop button does once the user confirmed.
inline void PressStop() {
    g_bSessionAlive = 0;
    g_bUserStopped = 1;
    g_bStopRequested = 1;
    g_bShowConnectionLoss = 0;
}

class RecordCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_settingsRoot.isValid());
        platform::settings::setRootFolder(m_settingsRoot.path());
        std::string error;
        ASSERT_TRUE(m_handheld.start(&error)) << error;
        ASSERT_TRUE(platform::settings::writeValue(
            platform::settings::Hive::CurrentUser, platform::settings::kPortMapKey,
            QStringLiteral("COM%1").arg(kTestPort),
            QString::fromStdString(m_handheld.devicePath())));
        m_port.m_nPort = kTestPort;
        m_port.SetOwner([this] { ReceiveSerialData(m_port); });
        ASSERT_EQ(m_port.Open(), 1) << m_port.LastError().toStdString();
        g_pComPort = &m_port;

        ClearReceived();
        SetReceiveCallback(nullptr);
        SetConnectionLossHandler([this] { ++m_connectionLossShown; });
        SetCommandFeedback(&m_feedback);
        startSession();
    }

    void TearDown() override {
        EXPECT_EQ(m_handheld.checksumErrors(), 0) << m_handheld.formatCommandLog();
        SetWaitClock(nullptr);
        SetCommandFeedback(nullptr);
        SetConnectionLossHandler(nullptr);
        SetReceiveCallback(nullptr);
        m_port.Close();
        g_pComPort = nullptr;
        g_bSessionAlive = 0;
        g_bUserStopped = 0;
        g_bPdaMemoryFull = 0;
        m_handheld.stop();
        platform::settings::setRootFolder(QString());
    }

    // A database the handheld holds, without records yet.
    void addEmptyPdaDatabase(const std::string& name) {
        sim::SimDatabase database;
        database.name = name;
        m_handheld.addDatabase(database);
    }

    // The flags as a session has them at its start.
    void startSession() {
        g_bSessionAlive = 1;
        g_bStopRequested = 0;
        g_bUserStopped = 0;
        g_bPdaMemoryFull = 0;
        g_bShowConnectionLoss = 1;
    }

    // Where the handheld stays silent the waits run on a fast clock.
    void expectNoAnswer(int factor = 50) {
        m_fastClock = std::make_unique<FastClock>(factor);
        SetWaitClock(m_fastClock.get());
    }
    // Where only the handheld's silences must end a wait: the waits run on
    // its silences (SilenceClock), so a loaded machine never ends one early.
    void expectSilences() {
        m_silenceClock = std::make_unique<SilenceClock>(m_handheld);
        SetWaitClock(m_silenceClock.get());
    }
    void realClock() { SetWaitClock(nullptr); }

    // The handheld's log once it has served everything the PC sent. It logs
    // an exchange after the exchange's last step, which may be the PC's own
    // (an acknowledgement that awaits no answer): the PC can be done, and
    // on a loaded machine the test looking, before the entry is there.
    std::vector<sim::CommandLogEntry> servedLog() const {
        EXPECT_TRUE(m_handheld.waitUntilServed(30s)) << m_handheld.formatCommandLog();
        return m_handheld.commandLog();
    }

    // The handheld has taken `count` requests; their bytes are in the transcript.
    void awaitCommands(std::size_t count) {
        ASSERT_TRUE(m_handheld.waitForCommands(count, 10s)) << m_handheld.formatCommandLog();
    }

    // Lets the handheld serve what the last case sent while its faults still
    // hold (however loaded the machine, a late request must not be answered
    // in the next case), takes in whatever it still sends and forgets it,
    // then starts the next case from a clean transcript and fresh flags.
    void nextCase() {
        realClock();
        EXPECT_TRUE(m_handheld.waitUntilIdle(30s)) << m_handheld.formatCommandLog();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 50 || (m_port.WaitReadable(0) && timer.elapsed() < 10000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ClearReceived();
        m_handheld.clearFaults();
        m_handheld.clearTranscript();
        startSession();
    }

    QTemporaryDir m_settingsRoot;
    sim::SimHandheld m_handheld;
    CComPort m_port;
    std::unique_ptr<FastClock> m_fastClock;
    std::unique_ptr<SilenceClock> m_silenceClock;
    RecordingFeedback m_feedback;
    int m_connectionLossShown = 0;
};

} // namespace recordtest
