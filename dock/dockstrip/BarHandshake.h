#pragma once
// The bar's side of Pivane's session handshake: it steps aside for a session
// (2024) and comes back after it (2025), switching to the user the session
// matched. Both answers return at once: the refusal message and the user
// switch (which may open the user manager) run after the sender has its
// answer, so Pivane never waits inside its send for a dialog of the bar.

#include "dock/dockstrip/BarLink.h"
#include "dock/dockstrip/ProgramList.h"

#include <QObject>
#include <QString>
#include <vector>

namespace dockstrip {

class HandshakeHost {
public:
    virtual ~HandshakeHost() = default;
    // A modal dialog or message box of the bar is open.
    virtual bool popupOpen() const = 0;
    virtual void setBarEnabled(bool enabled) = 0;
    virtual void showRefusal(const QString& text) = 0;
    virtual QString currentUser() const = 0;
    virtual QString readLastUser() const = 0;
    virtual std::vector<ProgramEntry> programs() const = 0;
    // Makes `user` current (the user manager when the profile lacks it).
    virtual void switchUser(const QString& user) = 0;
};

class BarHandshake : public QObject {
    Q_OBJECT
public:
    static const QString kSyncRefusal;

    BarHandshake(HandshakeHost& host, BarLink& link, BarTitles titles, QObject* parent = nullptr);

    // Acts on 2024 and 2025; returns the handler's answer (0).
    qlonglong onSyncStarting();
    qlonglong onSyncFinished();

    bool switchPending() const { return m_switchPending; }

private:
    void runSwitch();

    HandshakeHost& m_host;
    BarLink& m_link;
    BarTitles m_titles;
    bool m_switchPending = false;
    QString m_switchTo;
};

} // namespace dockstrip
