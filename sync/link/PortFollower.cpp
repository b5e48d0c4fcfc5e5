#include "sync/link/PortFollower.h"

#include "platform/serial/PortNames.h"
#include "platform/serial/SerialDevice.h"
#include "sync/link/ComPort.h"
#include "sync/link/LinkState.h"

namespace serial = platform::serial;

namespace {

const QString kHungUp = QStringLiteral("the line hung up");

} // namespace

PortFollower::PortFollower(CComPort& port, std::function<void(const QString&)> gone,
                           std::function<void(const QString&)> back)
    : m_port(port), m_goneHandler(std::move(gone)), m_backHandler(std::move(back)) {
    m_timer.setInterval(kCheckInterval);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Check(); });
    // The read that finds the line hung up may be deep in a session's wait:
    // the check comes from the event loop, right after.
    m_port.SetLineLostHandler([this] { QTimer::singleShot(0, &m_timer, [this] { Check(); }); });
}

PortFollower::~PortFollower() {
    m_port.SetLineLostHandler(nullptr);
}

void PortFollower::Start() {
    m_timer.start();
}

QString PortFollower::FollowedPort() const {
    return QStringLiteral("COM%1").arg(m_portNumber);
}

QString PortFollower::GoneLine() const {
    if (!m_gone)
        return QString();
    return QStringLiteral("%1 (%2) is gone: %3").arg(FollowedPort(), m_device, m_reason);
}

void PortFollower::Lost(const QString& reason) {
    m_gone = true;
    m_portNumber = m_port.OpenPort();
    m_device = m_port.DevicePath();
    m_reason = reason;
    const std::optional<quint64> number = m_port.DeviceNumber();
    m_lostTerminal = number && serial::isPseudoTerminal(*number);
    m_lostThrough = m_port.OpenedThrough();
    m_notTaken.clear();
    m_refusedAt.reset();
    if (m_goneHandler)
        m_goneHandler(GoneLine() + QStringLiteral("; waiting for it to come back"));
}

bool PortFollower::RePointed(const QString& path) const {
    const std::optional<serial::PathMark> now = serial::pathMarkOf(path);
    return now && now->isLink && now != m_lostThrough;
}

PortFollower::Look PortFollower::LookAt(const QString& path) {
    return {path, serial::pathMarkOf(path), serial::nodeMarkOf(path)};
}

void PortFollower::NotTaken(const QString& reason) {
    if (reason == m_notTaken)
        return;
    m_notTaken = reason;
    if (m_goneHandler && !reason.isEmpty())
        m_goneHandler(GoneLine() + QStringLiteral("; ") + reason +
                      QStringLiteral("; still waiting"));
}

bool PortFollower::Reopen() {
    const QString path = serial::devicePathForPort(m_portNumber);
    if (m_lostTerminal && path == m_device && !RePointed(path)) {
        // Whatever has the number now is somebody else's.
        NotTaken(serial::deviceNumberOf(path)
                     ? QStringLiteral("another pseudo-terminal has its number now, not taken (a "
                                      "link pointed anew, or COM%1 mapped anew, is followed)")
                           .arg(m_portNumber)
                     : QString());
        return false;
    }
    // Looked at before the open: a change between the two makes the next
    // check open it again, never keeps a refusal of what is no longer there.
    const Look look = LookAt(path);
    if (m_refusedAt == look)
        return false;
    m_port.m_nPort = m_portNumber;
    if (m_port.Open() != 1) {
        if (serial::refusedAsTerminal(m_port.LastCause()))
            m_refusedAt = look;
        else
            m_refusedAt.reset();
        // A device not there (yet) is what the waiting is for.
        NotTaken(m_port.LastCause() == serial::kNoSuchDeviceReason ? QString()
                                                                   : m_port.LastCause());
        return false;
    }
    m_refusedAt.reset();
    m_notTaken.clear();
    // A line is judged by whether it answers, not by its number: one that
    // hangs up as soon as it is opened has nobody at its other end yet.
    if (m_port.HungUp()) {
        m_port.Close();
        return false;
    }
    return true;
}

void PortFollower::Check() {
    ++m_checks;
    if (!m_gone) {
        // Closed on purpose (a step that lets the port go for a while):
        // nothing to follow.
        if (!m_port.IsOpen())
            return;
        if (m_port.HungUp()) {
            Lost(kHungUp);
        } else {
            // While a session talks over the port it is not second-guessed:
            // a line that still answers is used to the end.
            if (g_bSessionRunning)
                return;
            const QString mapped = serial::devicePathForPort(m_port.OpenPort());
            QString reason;
            if (mapped != m_port.DevicePath())
                Lost(QStringLiteral("COM%1 now names %2").arg(m_port.OpenPort()).arg(mapped));
            else if (!m_port.StillOnDevice(&reason))
                Lost(reason);
            else
                return;
        }
    }
    if (g_bSessionRunning)
        return;
    // The dead device is let go at once: a USB adapter plugged in again gets
    // its old name back only once nobody holds the old one.
    m_port.Close();
    if (!Reopen())
        return;
    m_gone = false;
    if (m_backHandler)
        m_backHandler(QStringLiteral("%1 is back (%2)").arg(FollowedPort(), m_port.DevicePath()));
}
