#pragma once
// Tells the launch bar and the open viewer that a session starts (2024) or has
// ended (2025), and closes the log viewer, whose text is about to change. The
// open viewer is found through the program list (ProgramInfo in Program.mdb):
// the first row whose program has a window titled "Kavri Desktop - " + its
// caption, or the same with " (Archive)", gets the message, and no other.
// Who is told when, and who hears of the end, follows the session rules of
// platform/bus/SessionProtocol.h; one notifier serves one session.

#include "platform/bus/Messages.h"
#include "platform/bus/SessionProtocol.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace platform::db {
class Workspace;
}

// The windows reached besides the viewers. Only tests, which share one bus
// with other tests, name others.
struct NotifyTitles {
    QString bar = platform::bus::kTitleDockstrip;
    QString logViewer = platform::bus::kTitleLogViewer;
};

struct NotifyResult {
    bool programListRead = false; // false: only programs that stepped aside were told
    QStringList sentTo;           // titles, in the order they got the message
    QString viewerPath;           // ProgramPath of the viewer that got it, if any
    bool logViewerClosed = false;
};

class CProgramNotifier {
public:
    // `refused` tells whether another program refused the session (2034); by
    // default the session's own flag. `peers` stands for the bus in tests.
    explicit CProgramNotifier(NotifyTitles titles = {}, std::function<bool()> refused = {},
                              platform::bus::Peers* peers = nullptr);

    // Sends `message` (synchronously, so each program has acted on it before
    // the session goes on). Program.mdb is looked for in `programFolder`
    // whatever the case of its name. 2024 is sent only when the list can be
    // read, as no program could be told consistently otherwise, and to no one
    // after a refusal; 2025 reaches every program that stepped aside for this
    // session, whatever the ending, and, unless the session was refused, the
    // bar and the first open viewer as well.
    NotifyResult Notify(quint32 message, const platform::db::Workspace& workspace,
                        const QString& programFolder);

    const NotifyTitles& Titles() const { return m_titles; }

private:
    NotifyTitles m_titles;
    platform::bus::Peers* m_peers;
    platform::bus::SessionSender m_sender;
};
