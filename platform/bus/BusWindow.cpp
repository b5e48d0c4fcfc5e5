#include "BusWindow.h"

#include "Bus.h"
#include "Dispatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>

namespace platform::bus {

namespace {

// The object other programs call. Its slots are the bus methods; the one object
// is exported under every title the window holds during a title change.
class WindowEndpoint : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kavri.Window")
public:
    explicit WindowEndpoint(BusWindow* window) : m_window(window) {}

public slots:
    qlonglong Deliver(uint message, qlonglong wParam, qlonglong lParam) {
        return m_window ? m_window->deliver(message, wParam, lParam) : 0;
    }
    Q_NOREPLY void Post(uint message, qlonglong wParam, qlonglong lParam) {
        if (m_window)
            detail::dispatchPosted(m_window, message, wParam, lParam);
    }

private:
    QPointer<BusWindow> m_window;
};

} // namespace

BusWindow::BusWindow(QObject* parent)
    : QObject(parent), m_endpoint(std::make_unique<WindowEndpoint>(this)) {
}

BusWindow::BusWindow(const QString& title, Handler handler, QObject* parent) : BusWindow(parent) {
    m_handler = std::move(handler);
    setTitle(title);
}

BusWindow::~BusWindow() {
    if (m_claimed)
        release(m_title);
}

bool BusWindow::setTitle(const QString& title) {
    if (!title.isEmpty() && title == m_title && m_claimed)
        return isReachable();
    const QString old = m_title;
    const bool oldClaimed = m_claimed;
    m_title = title.isEmpty() ? QString() : title;
    Claim claimed;
    if (!m_title.isNull())
        claimed = claim(m_title);
    m_claimed = claimed.held;
    if (oldClaimed)
        release(old);
    return claimed.primary;
}

bool BusWindow::isReachable() const {
    if (!m_claimed)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(busNameForTitle(m_title));
    return owner.isValid() && owner.value() == bus.baseService();
}

qlonglong BusWindow::deliver(quint32 message, qlonglong wParam, qlonglong lParam) {
    return m_handler ? m_handler(message, wParam, lParam) : 0;
}

BusWindow::Claim BusWindow::claim(const QString& title) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return {};
    // The object goes up before the name, so the first caller finds it there.
    // The path is taken when another window of this program has the title.
    if (!bus.registerObject(objectPathForTitle(title), m_endpoint.get(),
                            QDBusConnection::ExportAllSlots))
        return {};
    // Two programs may give a window one title; the second takes over when the
    // first lets it go.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(busNameForTitle(title),
                                         QDBusConnectionInterface::QueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        bus.unregisterObject(objectPathForTitle(title));
        return {};
    }
    return {true, reply.value() == QDBusConnectionInterface::ServiceRegistered};
}

void BusWindow::release(const QString& title) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return;
    bus.interface()->unregisterService(busNameForTitle(title));
    bus.unregisterObject(objectPathForTitle(title));
}

} // namespace platform::bus

#include "BusWindow.moc"
