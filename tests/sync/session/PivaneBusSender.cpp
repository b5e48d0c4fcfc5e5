// Another program of the suite, as far as Pivane can tell: sends or posts one
// message to a window title over the session bus.
// Usage: PivaneBusSender send|post|exists TITLE [MESSAGE]
// Prints the handler's result for send; exit code 0 when the message was
// delivered (or the title exists), 1 when not, 64 on a usage error.

#include "platform/bus/Bus.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 64;
    const QString verb = args.at(1);
    const QString title = args.at(2);
    if (verb == QLatin1String("exists"))
        return platform::bus::exists(title) ? 0 : 1;
    if (args.size() < 4)
        return 64;
    bool ok = false;
    const quint32 message = args.at(3).toUInt(&ok);
    if (!ok)
        return 64;
    if (verb == QLatin1String("send")) {
        const auto result = platform::bus::send(title, message, 0, 0, std::chrono::seconds(10));
        if (!result)
            return 1;
        std::printf("%lld\n", static_cast<long long>(*result));
        return 0;
    }
    if (verb == QLatin1String("post")) {
        if (!platform::bus::post(title, message))
            return 1;
        // A post is only queued on this program's connection; a round trip to
        // the bus after it makes sure it went out before this program ends.
        platform::bus::exists(title);
        return 0;
    }
    return 64;
}
