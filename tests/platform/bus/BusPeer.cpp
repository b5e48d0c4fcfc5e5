// The other program in the bus tests: holds one title and answers the messages
// of PeerProtocol.h. Usage: BusPeer TITLE PARTNER [RENAME_TO]
// Prints "ready" once its title is reachable; WM_CLOSE ends it.

#include "PeerProtocol.h"

#include <unistd.h>
#include "platform/bus/Bus.h"
#include "platform/bus/BusWindow.h"
#include "platform/bus/Messages.h"

#include <QCoreApplication>
#include <cstdio>

using namespace platform::bus;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name counts as the first argument, so three entries mean that TITLE and PARTNER
    // are both there. RENAME_TO may be absent, and value(3) then yields an empty string.
    if (args.size() < 3)
        return 64;
    const QString title = args.at(1);
    const QString partner = args.at(2);
    const QString renameTo = args.value(3);

    BusWindow window;
    window.setHandler([&](quint32 message, qlonglong wParam, qlonglong lParam) -> qlonglong {
        switch (message) {
        case bus_test::kEcho:
            return wParam + lParam;
        case bus_test::kSendBack: {
            // The partner is itself still waiting for the answer to kSendBack, so this nested send
            // completes only if a waiting sender goes on serving incoming sends. When the partner
            // answers 70, this returns 71; the added 1 shows that the value came through here.
            const auto answer = send(partner, bus_test::kAnswer, wParam);
            return answer ? *answer + 1 : -1;
        }
        case bus_test::kRename:
            return window.setTitle(renameTo) ? 1 : 0;
        case bus_test::kPostBack:
            post(partner, bus_test::kPostedBack, wParam);
            return 0;
        case bus_test::kPostThenSendBack: {
            // The post has to leave before the send, because the test checks that the partner
            // handles the later send first.
            post(partner, bus_test::kPostedBack, wParam);
            const auto answer = send(partner, bus_test::kAnswer, wParam);
            return answer ? *answer : -1;
        }
        case bus_test::kPostBackAndDie:
            post(partner, bus_test::kPostedBack, wParam);
            // _exit skips the flushing of stdio buffers, so it is done by hand. It also skips
            // destructors and the event loop, so nothing after the post can help to deliver it.
            std::fflush(stdout);
            ::_exit(0);
        case bus_test::kUnregister:
            window.clearTitle();
            return 1;
        case WM_CLOSE:
            QCoreApplication::quit();
            return 0;
        default:
            return -1;
        }
    });
    // The title is claimed before the ready line is printed, so whoever reads that line can send
    // at once. The flush is needed because stdout is buffered when it is a pipe.
    if (!window.setTitle(title))
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
