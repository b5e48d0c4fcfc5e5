#include "SessionProtocol.h"

#include "Messages.h"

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

void SessionParticipant::onSyncStarting() {
    if (!m_peers.exists(m_pivane))
        return;
    if (const std::optional<QString> why = m_host.refusal()) {
        for (const QString& title : m_toldOfRefusal) {
            if (m_peers.exists(title))
                m_peers.send(title, WM_SYNC_FINISHED);
        }
        m_peers.send(m_pivane, WM_SYNC_REFUSED);
        // The user has not yet closed the last notice: it still says this.
        if (!m_noticeOpen) {
            m_noticeOpen = true;
            m_host.showRefusal(*why);
        }
        return;
    }
    m_inSession = true;
    m_host.stepAside();
}

void SessionParticipant::onSyncFinished() {
    m_inSession = false;
    m_host.comeBack();
}

void SessionParticipant::onSenderGone() {
    if (!m_inSession)
        return;
    m_inSession = false;
    m_host.comeBack();
}

} // namespace platform::bus
