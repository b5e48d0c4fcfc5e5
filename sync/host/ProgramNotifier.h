#pragma once
// Tells the launch bar and the open viewer that a session starts (2024) or has
// ended (2025), and closes the log viewer, whose text is about to change. The
// open viewer is found through the program list (ProgramInfo in Program.mdb):
// the first row whose program has a window titled "Kavri Desktop - " + its
// caption, or the same with " (Archive)", gets the message, and no other.

#include "platform/bus/Messages.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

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
    bool programListRead = false; // false: nothing was sent, nothing closed
    QStringList sentTo;           // titles, in the order they got the message
    QString viewerPath;           // ProgramPath of the viewer that got it, if any
    bool logViewerClosed = false;
};

class CProgramNotifier {
public:
    explicit CProgramNotifier(NotifyTitles titles = {}) : m_titles(std::move(titles)) {}

    // Sends `message` (synchronously, so each program has acted on it before
    // the session goes on). Program.mdb is looked for in `programFolder`
    // whatever the case of its name; when it or its list cannot be read no
    // program is told anything, as none could be told consistently.
    NotifyResult Notify(quint32 message, const platform::db::Workspace& workspace,
                        const QString& programFolder) const;

    const NotifyTitles& Titles() const { return m_titles; }

private:
    NotifyTitles m_titles;
};
