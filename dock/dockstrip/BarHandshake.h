#pragma once
// The launch bar among the other programs: it steps aside for Pivane's
// sessions (2024 to 2025), refusing one while a popup of it is open or while
// it starts or closes a program, so that a session and a launch never
// overlap; it comes back when the session ends or Pivane leaves the bus, and
// switches to the user the session matched. Nothing of the bar acts in
// between. It closes viewers only by asking them (2026), so a viewer with an
// edit open stays and is named. The rules it shares with Pivane and the
// viewers are platform/bus/SessionProtocol.h; the bar's window feeds this
// class events and shows what it decides.

#include "dock/dockstrip/BarLink.h"
#include "dock/dockstrip/ProgramList.h"
#include "platform/bus/SessionProtocol.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace dockstrip {

class HandshakeHost {
public:
    virtual ~HandshakeHost() = default;
    // The modal dialogs and message boxes of the bar open now, other than
    // the session's refusal notice (SessionParticipant::kRefusalNotice), each
    // by the number of its opening (platform/ui openingOf).
    virtual QList<quint64> popups() const = 0;
    // A program is being started: from the close request to the running
    // viewer until the new program's window is there (or the wait gave up).
    virtual bool launching() const = 0;
    // 2027 outside a close request of this class: the launch goes on.
    virtual qlonglong launchContinue() = 0;
    virtual void setBarEnabled(bool enabled) = 0;
    // A message box; `text` names the refusal or the program that stayed.
    virtual void showRefusal(const QString& text) = 0;
    // The session's refusal notice: a message box named kRefusalNotice that
    // returns once the user has closed it.
    virtual void showSyncRefusal(const QString& text) = 0;
    virtual QString currentUser() const = 0;
    virtual QString readLastUser() const = 0;
    virtual std::vector<ProgramEntry> programs() const = 0;
    // Makes `user` current (the user manager when the profile lacks it).
    virtual void switchUser(const QString& user) = 0;
    // The exit sequence, asked for by another program or by the desktop.
    virtual void exitRequested() = 0;
};

class BarHandshake : public QObject, private platform::bus::SessionParticipant::Host {
    Q_OBJECT
public:
    static inline const QString kSyncRefusal =
        QStringLiteral("ERROR: Please close any popup before performing Pivane-Synchronization.");
    // A session that would meet a program starting or closing.
    static inline const QString kBusyRefusal =
        QStringLiteral("ERROR: A program is being started or closed. Please perform "
                       "Pivane-Synchronization again once it has.");
    // The viewer `title` was asked to close and stayed.
    static QString stayedText(const QString& title);

    BarHandshake(HandshakeHost& host, BarLink& link, BarTitles titles, QObject* parent = nullptr);

    // 2024, 2025 and 2027 sent to the bar's window; returns the answer (0).
    // The refusal box and the user switch come after the sender has its
    // answer, so Pivane never waits inside its send for a dialog of the bar.
    qlonglong onMessage(quint32 message);
    // Pivane's window has left the bus.
    void onPivaneGone() { m_session.onSenderGone(); }
    // WM_CLOSE from another program, or the desktop closing the window: the
    // exit runs once the sender has its answer, and not before a running
    // session has ended.
    void requestExit();

    // The bar's commands act only while no session runs.
    bool mayAct() const { return !m_session.inSession(); }
    bool inSession() const { return m_session.inSession(); }
    bool switchPending() const { return m_switchPending; }

    // Asks each window that is still there to close (2026), in order; false
    // when one stayed: the user is told which, and the rest are not asked.
    bool closeViewers(const QStringList& titles);

private:
    // SessionParticipant::Host
    std::optional<platform::bus::Refusal> refusal() const override;
    void stepAside() override;
    void comeBack() override;
    void showRefusal(const QString& text) override;

    void runSwitch();

    HandshakeHost& m_host;
    BarLink& m_link;
    BarTitles m_titles;
    platform::bus::SessionParticipant m_session;
    std::optional<QString> m_closing; // the window asked to close right now
    bool m_agreed = false;            // it answered 2027
    bool m_switchPending = false;
    QString m_switchTo;
    bool m_exitHeld = false;
};

} // namespace dockstrip
