#include "Bus.h"

#include "BusWindow.h"
#include "Dispatch.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <limits>

namespace platform::bus {

namespace {

const QString kNamePrefix = QStringLiteral("org.kavri.Window.");
const QString kPathPrefix = QStringLiteral("/org/kavri/Window/");
constexpr int kMaxBusNameLength = 255;

// The last element of the name and path: "x" + hex of the UTF-8 title, or "h" +
// its SHA-256 when that would not fit. The letter keeps the element from
// starting with a digit, which bus names forbid.
QString titleElement(const QString& title) {
    const QByteArray utf8 = title.toUtf8();
    const QString hex = QString::fromLatin1(utf8.toHex());
    if (kNamePrefix.size() + 1 + hex.size() <= kMaxBusNameLength)
        return QLatin1Char('x') + hex;
    return QLatin1Char('h') +
           QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
}

struct HeldPost {
    QPointer<BusWindow> window;
    quint32 message;
    qlonglong wParam;
    qlonglong lParam;
};

int g_sendDepth = 0;

std::deque<HeldPost>& heldPosts() {
    static std::deque<HeldPost> posts;
    return posts;
}

void flushHeldPosts() {
    while (g_sendDepth == 0 && !heldPosts().empty()) {
        const HeldPost post = heldPosts().front();
        heldPosts().pop_front();
        if (post.window)
            post.window->deliver(post.message, post.wParam, post.lParam);
    }
}

// Held posts run from the event loop once the outermost send is over, not from
// inside the send's return path.
class SendDepth {
public:
    SendDepth() { ++g_sendDepth; }
    ~SendDepth() {
        if (--g_sendDepth == 0 && !heldPosts().empty() && QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), &flushHeldPosts);
    }
    SendDepth(const SendDepth&) = delete;
    SendDepth& operator=(const SendDepth&) = delete;
};

QDBusMessage makeCall(const QString& title, const QString& method, quint32 message,
                      qlonglong wParam, qlonglong lParam) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        busNameForTitle(title), objectPathForTitle(title), detail::kInterface, method);
    call << message << wParam << lParam;
    // A title nobody holds must fail, never start a service that claims it.
    call.setAutoStartService(false);
    return call;
}

} // namespace

QString busNameForTitle(const QString& title) {
    return kNamePrefix + titleElement(title);
}

QString objectPathForTitle(const QString& title) {
    return kPathPrefix + titleElement(title);
}

bool exists(const QString& title) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(busNameForTitle(title));
    return reply.isValid() && reply.value();
}

std::optional<qlonglong> send(const QString& title, quint32 message, qlonglong wParam,
                              qlonglong lParam, std::chrono::milliseconds timeout) {
    if (!QCoreApplication::instance())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;

    const int timeoutMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        timeout.count(), 1, std::numeric_limits<int>::max()));
    const QDBusPendingCall pending =
        bus.asyncCall(makeCall(title, detail::kDeliverMethod, message, wParam, lParam), timeoutMs);
    QDBusPendingCallWatcher watcher(pending);

    if (!watcher.isFinished()) {
        // A blocking call would stop this thread from answering a receiver that
        // sends back to us before it replies; the local loop keeps serving.
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(timeoutMs);
        SendDepth depth;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    // The loop also ends early when the program is quitting: that send fails.
    if (!watcher.isFinished() || watcher.isError())
        return std::nullopt;
    const QDBusPendingReply<qlonglong> reply = watcher;
    if (!reply.isValid())
        return std::nullopt;
    return reply.value();
}

bool post(const QString& title, quint32 message, qlonglong wParam, qlonglong lParam) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !exists(title))
        return false;
    if (!bus.send(makeCall(title, detail::kPostMethod, message, wParam, lParam)))
        return false;
    // send() only queues the message on this connection; a program that posts
    // and then ends at once would lose it. The bus daemon handles one
    // connection's messages in order, so its answer to a round trip means the
    // post has been routed to the receiver.
    exists(title);
    return true;
}

int pendingSendDepth() {
    return g_sendDepth;
}

void detail::dispatchPosted(BusWindow* window, quint32 message, qlonglong wParam,
                            qlonglong lParam) {
    heldPosts().push_back({window, message, wParam, lParam});
    flushHeldPosts();
}

} // namespace platform::bus
