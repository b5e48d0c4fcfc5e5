#pragma once
// The messages the suite's programs send each other and the window titles they
// look for. Numbers and titles cross process boundaries, so they are fixed here
// once and never renumbered.

#include <QString>
#include <QtGlobal>

namespace platform::bus {

// Plain numbers, as the programs have always used them: no registered messages.
inline constexpr quint32 WM_CLOSE = 0x0010;
inline constexpr quint32 WM_SYNC_STARTING = 2024;    // a session is starting
inline constexpr quint32 WM_SYNC_FINISHED = 2025;    // the session ended; also a viewer's refusal
inline constexpr quint32 WM_CLOSE_FOR_LAUNCH = 2026; // the bar asks the running viewer to close
inline constexpr quint32 WM_LAUNCH_CONTINUE = 2027;  // to the bar: start the waiting program;
                                                     // to Pivane: quit
inline constexpr quint32 WM_SYNC_REFUSED = 2034;     // to Pivane: cancel the running session

// Titles other programs look for. The session dialog's title is looked for by
// Pivane alone.
inline const QString kTitlePivaneControl = QStringLiteral("Pivane");
inline const QString kTitleSessionDialog = QStringLiteral("Pi-Vane");
inline const QString kTitleAgent = QStringLiteral("Pi-Vane Agent");
inline const QString kTitleLogViewer = QStringLiteral("Pi-Vane Logfile");
inline const QString kTitleDockstrip = QStringLiteral("Kavri Desktop - Dockstrip");

// "Kavri Desktop - " followed by the program's word from the program list.
inline QString viewerTitle(const QString& programCaption) {
    return QStringLiteral("Kavri Desktop - ") + programCaption;
}
// The same viewer while it shows its archive.
inline QString viewerArchiveTitle(const QString& programCaption) {
    return viewerTitle(programCaption) + QStringLiteral(" (Archive)");
}

} // namespace platform::bus
