/*
 * Mediates between bus messages, the session object and the bar's host. Session messages go to
 * m_session, whose callbacks refuse a session, disable the bar or bring it back; notices, user
 * switches and exits are queued, so the message handler can return first. closeViewers() instead
 * runs synchronously and shares m_closing and m_agreed with onMessage(), which records a viewer's
 * answer while the request is still being sent.
 */
#include "dock/dockstrip/BarHandshake.h"

#include "dock/dockstrip/ViewerWindows.h"

#include <QPointer>

namespace dockstrip {

namespace bus = platform::bus;

QString BarHandshake::stayedText(const QString& title) {
    return QStringLiteral("ERROR: \"%1\" did not close: a dialog of it is open. Finish or close "
                          "that dialog, then try again.")
        .arg(title);
}

BarHandshake::BarHandshake(HandshakeHost& host, BarLink& link, BarTitles titles, QObject* parent)
    : QObject(parent), m_host(host), m_link(link), m_titles(std::move(titles)),
      m_session(*this, m_link, m_titles.pivane) {
}

qlonglong BarHandshake::onMessage(quint32 message) {
    switch (message) {
    case bus::WM_SYNC_STARTING:
        m_session.onSyncStarting();
        return 0;
    case bus::WM_SYNC_FINISHED:
        m_session.onSyncFinished();
        return 0;
    case bus::WM_LAUNCH_CONTINUE:
        // A viewer agreeing to close inside the bar's request; otherwise the
        // go-ahead of a launch.
        if (m_closing) {
            m_agreed = true;
            return 0;
        }
        return m_host.launchContinue();
    default:
        return 0;
    }
}

void BarHandshake::requestExit() {
    if (m_session.inSession()) {
        m_exitHeld = true;
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { m_host.exitRequested(); }, Qt::QueuedConnection);
}

bool BarHandshake::closeViewers(const QStringList& titles) {
    for (const QString& title : titles) {
        if (!m_link.exists(title))
            continue;
        // Must be set before the send: a viewer agrees by sending WM_LAUNCH_CONTINUE back while
        // send() is still running, and onMessage() tells that answer from a launch's go-ahead by
        // this field alone.
        m_closing = title;
        m_agreed = false;
        m_link.send(title, bus::WM_CLOSE_FOR_LAUNCH);
        // The result of send() is not used, so a request that fails or gets no agreement counts as
        // a viewer that stayed.
        const bool agreed = m_agreed;
        m_closing.reset();
        if (!agreed) {
            m_host.showRefusal(stayedText(title));
            return false;
        }
    }
    return true;
}

std::optional<bus::Refusal> BarHandshake::refusal() const {
    if (const QList<quint64> popups = m_host.popups(); !popups.isEmpty())
        return bus::Refusal{kSyncRefusal, popups};
    if (m_host.launching() || m_closing || m_switchPending)
        return bus::Refusal{kBusyRefusal};
    return std::nullopt;
}

void BarHandshake::stepAside() {
    m_host.setBarEnabled(false);
}

void BarHandshake::comeBack() {
    m_host.setBarEnabled(true);
    const QString user = m_host.readLastUser();
    if (user != m_host.currentUser()) {
        m_switchTo = user;
        // One queued runSwitch() is enough: it reads m_switchTo when it runs and so uses the
        // newest name.
        if (!m_switchPending) {
            m_switchPending = true;
            QMetaObject::invokeMethod(this, &BarHandshake::runSwitch, Qt::QueuedConnection);
        }
    }
    // Posted after any switch queued above, so the switch is delivered first.
    if (m_exitHeld) {
        m_exitHeld = false;
        QMetaObject::invokeMethod(
            this, [this] { m_host.exitRequested(); }, Qt::QueuedConnection);
    }
}

void BarHandshake::showRefusal(const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // The box runs its own event loop: the bar may be gone when it returns.
            const QPointer<BarHandshake> alive(this);
            m_host.showSyncRefusal(text);
            if (alive)
                m_session.onNoticeClosed();
        },
        Qt::QueuedConnection);
}

void BarHandshake::runSwitch() {
    // The viewers of the user the bar leaves are asked like at the exit; one
    // with an edit open keeps the bar on its user.
    const bool closed = closeViewers(ViewerWindows::open(m_link, m_host.programs()));
    // Cleared only after the viewers have been asked, so refusal() answers busy during that whole
    // exchange.
    m_switchPending = false;
    if (closed)
        m_host.switchUser(m_switchTo);
}

} // namespace dockstrip
