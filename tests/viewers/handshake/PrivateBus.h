#pragma once
// A session bus of the test's own, for programs started for real that must
// not meet the windows of the other tests on the shared bus.

#include "platform/bus/Bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QProcess>
#include <optional>

namespace viewertest {

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(30000))
            return;
        QDeadlineTimer deadline(30000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (!m_address.isEmpty())
            m_connection = QDBusConnection::connectToBus(m_address, QStringLiteral("titles"));
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("titles"));
        m_daemon.terminate();
        m_daemon.waitForFinished(30000);
    }
    bool connected() const { return m_connection && m_connection->isConnected(); }
    QString address() const { return m_address; }
    bool holds(const QString& title) const {
        const QDBusReply<bool> reply =
            m_connection->interface()->isServiceRegistered(platform::bus::busNameForTitle(title));
        return reply.isValid() && reply.value();
    }

private:
    QProcess m_daemon;
    QString m_address;
    std::optional<QDBusConnection> m_connection;
};

} // namespace viewertest
