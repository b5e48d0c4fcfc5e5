#include "SessionProtocol.h"

#include "Messages.h"

#include <algorithm>

namespace platform::bus {

SessionSender::SessionSender(Peers& peers, std::function<bool()> refused)
    : m_peers(&peers), m_refused(std::move(refused)) {
}

QStringList SessionSender::start(const QStringList& titles) {
    m_steppedAside.clear();
    QStringList told;
    for (const QString& title : titles) {
        if (m_refused())
            break;
        m_peers->send(title, WM_SYNC_STARTING);
        told << title;
        // A program that did not answer may still act on the message later:
        // it is told of the end like the others.
        if (m_refused())
            break;
        m_steppedAside << title;
    }
    return told;
}

QStringList SessionSender::finish(const QStringList& titles) {
    QStringList recipients = m_steppedAside;
    if (!m_refused()) {
        for (const QString& title : titles) {
            if (!recipients.contains(title))
                recipients << title;
        }
    }
    QStringList told;
    for (const QString& title : recipients) {
        if (!m_peers->exists(title))
            continue;
        m_peers->send(title, WM_SYNC_FINISHED);
        told << title;
    }
    return told;
}

SessionParticipant::SessionParticipant(Host& host, Peers& peers, QString pivane,
                                       QStringList toldOfRefusal)
    : m_host(host), m_peers(peers), m_pivane(std::move(pivane)),
      m_toldOfRefusal(std::move(toldOfRefusal)) {
}

void SessionParticipant::refuse(const Refusal& why, bool tellBar) {
    if (tellBar) {
        for (const QString& title : m_toldOfRefusal) {
            if (m_peers.exists(title))
                m_peers.send(title, WM_SYNC_FINISHED);
        }
    }
    if (m_peers.exists(m_pivane))
        m_peers.send(m_pivane, WM_SYNC_REFUSED);
    // The user has not yet closed the last notice: it still says this.
    if (m_noticeOpen)
        return;
    const bool saidForOneOpen = std::any_of(why.dialogs.begin(), why.dialogs.end(),
                                            [this](quint64 d) { return m_saidFor.contains(d); });
    if (saidForOneOpen)
        return;
    m_noticeOpen = true;
    m_saidFor = why.dialogs;
    m_host.showRefusal(why.text);
}

void SessionParticipant::onSyncStarting() {
    if (!m_peers.exists(m_pivane))
        return;
    // Told over the bus: its 2025 ends it, whatever the lock does.
    m_byLock = false;
    m_lockEnding = false;
    if (m_inSession)
        return;
    if (const std::optional<Refusal> why = m_host.refusal()) {
        refuse(*why, true);
        return;
    }
    m_inSession = true;
    m_host.stepAside();
}

void SessionParticipant::onSyncFinished() {
    m_inSession = false;
    m_byLock = false;
    m_lockEnding = true;
    m_host.comeBack();
}

void SessionParticipant::onSenderGone() {
    if (!m_inSession)
        return;
    m_inSession = false;
    m_byLock = false;
    m_host.comeBack();
}

void SessionParticipant::onSessionLockHeld() {
    if (m_inSession || m_lockEnding)
        return;
    if (const std::optional<Refusal> why = m_host.refusal()) {
        // Said once for as long as this lock is held. (The bar stepped aside
        // for a session it was told of; Pivane's end of the refused session
        // tells it, as it tells all that did.)
        if (!m_lockRefused) {
            m_lockRefused = true;
            refuse(*why, false);
        }
        return;
    }
    // Nothing keeps it any longer (the edit closed while Pivane still waits
    // for the programs holding the folder): it steps aside.
    m_inSession = true;
    m_byLock = true;
    m_host.stepAside();
}

void SessionParticipant::onSessionLockFree() {
    m_lockRefused = false;
    m_lockEnding = false;
    if (!m_inSession || !m_byLock)
        return;
    m_inSession = false;
    m_byLock = false;
    m_host.comeBack();
}

} // namespace platform::bus
