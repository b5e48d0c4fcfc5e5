#include "viewers/common/Handshake.h"

#include "platform/bus/Bus.h"
#include "viewers/common/RecordProgram.h"

namespace viewer {

using namespace platform::bus;

bool PlatformHandshakeBus::exists(const QString& title) {
    return platform::bus::exists(title);
}

void PlatformHandshakeBus::send(const QString& title, quint32 message) {
    platform::bus::send(title, message);
}

Handshake::Handshake(HandshakeHost& host, HandshakeBus& bus, QString launchRefusal,
                     HandshakeTitles titles)
    : m_host(host), m_bus(bus), m_launchRefusal(std::move(launchRefusal)),
      m_titles(std::move(titles)) {
}

bool Handshake::handle(quint32 message) {
    switch (message) {
    case WM_SYNC_STARTING:
        if (!m_bus.exists(m_titles.pivane))
            return true;
        if (m_host.popupOpen()) {
            // Both programs learn of the refusal before the user answers the box.
            if (m_bus.exists(m_titles.bar))
                m_bus.send(m_titles.bar, WM_SYNC_FINISHED);
            m_bus.send(m_titles.pivane, WM_SYNC_REFUSED);
            m_host.showRefusal(texts::kSyncRefusal);
        } else {
            m_host.setEnabled(false);
            m_host.minimise();
        }
        return true;
    case WM_SYNC_FINISHED:
        m_host.setEnabled(true);
        m_host.reload();
        return true;
    case WM_CLOSE_FOR_LAUNCH:
        if (m_host.popupOpen()) {
            m_host.showRefusal(m_launchRefusal);
        } else if (m_bus.exists(m_titles.bar)) {
            m_bus.send(m_titles.bar, WM_LAUNCH_CONTINUE);
            m_host.quit(1);
        }
        return true;
    default:
        return false;
    }
}

} // namespace viewer
