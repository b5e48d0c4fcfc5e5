#pragma once
// A viewer's side of the handshake with Pivane and the launch bar: it steps
// aside while a session runs (2024), comes back and reloads after it (2025, or
// when Pivane leaves the bus without one), and closes when the launch bar asks
// (2026) unless an edit of it is open. The session rules are the
// ones every program keeps (platform/bus/SessionProtocol.h). The window and
// the bus are interfaces, so every decision is tested without either.

#include "platform/bus/Messages.h"
#include "platform/bus/SessionProtocol.h"

#include <QString>
#include <QtGlobal>

namespace viewer {

// What the handshake does to the viewer's window.
class HandshakeHost {
public:
    virtual ~HandshakeHost() = default;
    // The modal dialogs and message boxes of the viewer open now, other than
    // the session's refusal notice (SessionParticipant::kRefusalNotice), each
    // by the number of its opening (platform/ui openingOf).
    virtual QList<quint64> popups() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void minimise() = 0;
    // Re-runs the document's query and refills the views (hint 0).
    virtual void reload() = 0;
    // Shows the refusal of a launch in a message box over the popup, once
    // the sender of the refused request has its answer.
    virtual void showRefusal(const QString& text) = 0;
    // The same for a session, in the refusal notice; once the user has closed
    // it the window calls Handshake::onNoticeClosed().
    virtual void showSyncRefusal(const QString& text) = 0;
    // Ends the program with this exit code once the message is handled.
    virtual void quit(int exitCode) = 0;
};

// How the handshake reaches the other programs' windows.
class HandshakeBus {
public:
    virtual ~HandshakeBus() = default;
    virtual bool exists(const QString& title) = 0;
    virtual void send(const QString& title, quint32 message) = 0;
};

// The bus of the suite (platform/bus).
class PlatformHandshakeBus : public HandshakeBus {
public:
    bool exists(const QString& title) override;
    void send(const QString& title, quint32 message) override;
};

// The windows the viewer talks to; tests, which share one bus, name others.
struct HandshakeTitles {
    QString pivane = platform::bus::kTitlePivaneControl;
    QString bar = platform::bus::kTitleDockstrip;
};

class Handshake : private platform::bus::SessionParticipant::Host, private platform::bus::Peers {
public:
    Handshake(HandshakeHost& host, HandshakeBus& bus, QString launchRefusal,
              HandshakeTitles titles = {});

    // Acts on 2024, 2025 and 2026; other messages are left alone. Returns
    // true when the message was one of those.
    bool handle(quint32 message);
    // Pivane's window has left the bus.
    void onPivaneGone() { m_session.onSenderGone(); }
    // The user has closed the session's refusal notice.
    void onNoticeClosed() { m_session.onNoticeClosed(); }
    // What the viewer found of its user's session lock, looking now and then
    // (first as its window comes up).
    void onSessionLock(bool held) {
        m_openingAside = held && !m_lockLooked;
        m_lockLooked = true;
        held ? m_session.onSessionLockHeld() : m_session.onSessionLockFree();
        m_openingAside = false;
    }

    bool inSession() const { return m_session.inSession(); }
    const HandshakeTitles& titles() const { return m_titles; }

private:
    // SessionParticipant::Host
    std::optional<platform::bus::Refusal> refusal() const override;
    void stepAside() override;
    void comeBack() override;
    void showRefusal(const QString& text) override { m_host.showSyncRefusal(text); }
    // Peers, over the viewer's bus
    bool exists(const QString& title) override { return m_bus.exists(title); }
    std::optional<qlonglong> send(const QString& title, quint32 message) override;
    bool post(const QString&, quint32) override { return false; }

    HandshakeHost& m_host;
    HandshakeBus& m_bus;
    QString m_launchRefusal;
    HandshakeTitles m_titles;
    platform::bus::SessionParticipant m_session;
    bool m_lockLooked = false;
    // A window the user has just opened steps aside on show (disabled), not
    // out of sight: they see it is there and waits for the session.
    bool m_openingAside = false;
};

} // namespace viewer
