#include "dock/dockstrip/BarHandshake.h"

#include "dock/dockstrip/ViewerWindows.h"

namespace dockstrip {

namespace bus = platform::bus;

const QString BarHandshake::kSyncRefusal =
    QStringLiteral("ERROR: Please close any popup before performing Pivane-Synchronization.");

BarHandshake::BarHandshake(HandshakeHost& host, BarLink& link, BarTitles titles, QObject* parent)
    : QObject(parent), m_host(host), m_link(link), m_titles(std::move(titles)) {
}

qlonglong BarHandshake::onSyncStarting() {
    if (!m_link.exists(m_titles.pivane))
        return 0;
    if (m_host.popupOpen()) {
        // Pivane learns of the refusal before the user reads it.
        m_link.send(m_titles.pivane, bus::WM_SYNC_REFUSED);
        QMetaObject::invokeMethod(
            this, [this] { m_host.showRefusal(kSyncRefusal); }, Qt::QueuedConnection);
        return 0;
    }
    m_host.setBarEnabled(false);
    return 0;
}

qlonglong BarHandshake::onSyncFinished() {
    m_host.setBarEnabled(true);
    const QString user = m_host.readLastUser();
    if (user == m_host.currentUser())
        return 0;
    ViewerWindows::close(m_link, ViewerWindows::open(m_link, m_host.programs()));
    m_switchTo = user;
    if (!m_switchPending) {
        m_switchPending = true;
        QMetaObject::invokeMethod(this, &BarHandshake::runSwitch, Qt::QueuedConnection);
    }
    return 0;
}

void BarHandshake::runSwitch() {
    m_switchPending = false;
    m_host.switchUser(m_switchTo);
}

} // namespace dockstrip
