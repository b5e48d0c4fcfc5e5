// The programs around the launch bar, as small stand-ins the tests start:
//
//   dockstrip_stub viewer CAPTION BAR_TITLE [--refuse] [--no-window] [--log FILE]
//     a record viewer: its window "Kavri Desktop - CAPTION"; on 2026 it sends
//     2027 to the bar and ends (--refuse: it stays and answers nothing);
//     WM_CLOSE ends it. --no-window: it runs without ever showing a window.
//   dockstrip_stub pivane TITLE LOCK [--hold-ms N] [--log FILE]
//     Pivane: ends at once (status 3) when LOCK is held; otherwise holds it and
//     the title; 2027 (or WM_CLOSE, as Core takes it) gives the title up at
//     once and the lock N ms later, then it ends.
//   dockstrip_stub sender TITLE BAR_TITLE MESSAGE...
//     Pivane sending its session messages: holds TITLE, sends each MESSAGE to
//     the bar in turn and prints "returned MESSAGE" when each send returns;
//     prints "refused" when 2034 arrives. Ends after the last send; a MESSAGE
//     "hold" keeps it running (holding TITLE) until it is killed.
//
// Every start appends "start <kind> <pid>" to the --log file.

#include "platform/bus/Bus.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/Messages.h"
#include "platform/instance/InstanceLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

using namespace platform::bus;

namespace {

void logLine(const QString& path, const QString& line) {
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

QString option(const QStringList& args, const QString& name) {
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString kind = args[1];
    const QString log = option(args, QStringLiteral("--log"));
    logLine(log, QStringLiteral("start %1 %2").arg(kind).arg(QCoreApplication::applicationPid()));

    if (kind == QLatin1String("viewer") && args.size() >= 4) {
        const QString bar = args[3];
        const bool refuse = args.contains(QStringLiteral("--refuse"));
        BusWindow window;
        window.setHandler([&](quint32 message, qlonglong, qlonglong) -> qlonglong {
            if (message == WM_CLOSE_FOR_LAUNCH && !refuse) {
                send(bar, WM_LAUNCH_CONTINUE);
                QTimer::singleShot(0, &app, [] { QCoreApplication::exit(1); });
            } else if (message == WM_CLOSE) {
                QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
            }
            return 0;
        });
        if (!args.contains(QStringLiteral("--no-window")))
            window.setTitle(viewerTitle(args[2]));
        return QCoreApplication::exec();
    }

    if (kind == QLatin1String("pivane") && args.size() >= 4) {
        platform::instance::InstanceLock lock(args[3]);
        if (!lock.tryAcquire(0))
            return 3;
        const int hold = option(args, QStringLiteral("--hold-ms")).toInt();
        BusWindow window;
        window.setHandler([&](quint32 message, qlonglong, qlonglong) -> qlonglong {
            // 2027 makes Pivane quit; WM_CLOSE makes Core (this role too) go.
            if (message == WM_LAUNCH_CONTINUE || message == WM_CLOSE) {
                QTimer::singleShot(0, &app, [&window, &lock, hold] {
                    window.clearTitle();
                    QTimer::singleShot(hold, [&lock] {
                        lock.release();
                        QCoreApplication::exit(0);
                    });
                });
            }
            return 0;
        });
        if (!window.setTitle(args[2]))
            return 4;
        return QCoreApplication::exec();
    }

    if (kind == QLatin1String("sender") && args.size() >= 5) {
        const QString bar = args[3];
        BusWindow window(args[2], [](quint32 message, qlonglong, qlonglong) -> qlonglong {
            if (message == WM_SYNC_REFUSED) {
                std::printf("refused\n");
                std::fflush(stdout);
            }
            return 0;
        });
        QTimer::singleShot(0, &app, [&] {
            for (int i = 4; i < args.size(); ++i) {
                if (args[i] == QLatin1String("hold"))
                    return;
                const auto result = send(bar, args[i].toUInt());
                std::printf("returned %s %s\n", qPrintable(args[i]),
                            result ? "answered" : "unanswered");
                std::fflush(stdout);
            }
            QCoreApplication::exit(0);
        });
        return QCoreApplication::exec();
    }
    return 2;
}
