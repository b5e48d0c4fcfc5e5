/*
 * Turns three bus messages into calls on the viewer's window. The two session messages go to the
 * session participant, which works through the private overrides here to ask for open popups and
 * to disable, minimise or reload the window; the launch message is decided in handle itself.
 */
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

// m_session is built from m_titles, so m_titles has to stay declared before it.
Handshake::Handshake(HandshakeHost& host, HandshakeBus& bus, QString launchRefusal,
                     HandshakeTitles titles)
    : m_host(host), m_bus(bus), m_launchRefusal(std::move(launchRefusal)),
      m_titles(std::move(titles)),
      // The bar stepped aside before this viewer was asked: a refusal tells it too.
      m_session(*this, *this, m_titles.pivane, {m_titles.bar}) {
}

std::optional<qlonglong> Handshake::send(const QString& title, quint32 message) {
    m_bus.send(title, message);
    return 0;
}

std::optional<Refusal> Handshake::refusal() const {
    const QList<quint64> popups = m_host.popups();
    if (popups.isEmpty())
        return std::nullopt;
    return Refusal{texts::kSyncRefusal, popups};
}

void Handshake::stepAside() {
    m_host.setEnabled(false);
    if (!m_openingAside)
        m_host.minimise();
}

void Handshake::comeBack() {
    m_host.setEnabled(true);
    m_host.reload();
}

bool Handshake::handle(quint32 message) {
    switch (message) {
    case WM_SYNC_STARTING:
        m_session.onSyncStarting();
        return true;
    case WM_SYNC_FINISHED:
        m_session.onSyncFinished();
        return true;
    case WM_CLOSE_FOR_LAUNCH:
        // An open popup comes first: the launch is refused and the program stays. With no bar on
        // the bus nothing happens, yet the message still counts as handled.
        if (!m_host.popups().isEmpty()) {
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
