#pragma once
// What the session's steps and conduits use of the running session, apart
// from any window: the message pump, the status and remaining-record lines,
// the log, the workspace that holds the user's databases and the user. The
// session dialog implements it; tests may implement it without a window.
//
// The second group is what the session driver asks of whatever shows the
// session (show, hide, the Stop button, the transfer pictures, the other
// programs); a host without a window can leave those as they are.

#include "sync/host/ProgramNotifier.h"

#include <QString>
#include <vector>

namespace platform::db {
class Workspace;
}

// What the user chose in the conflict question; the conduits compare with
// these numbers.
inline constexpr int kConflictPcOverrides = 4;
inline constexpr int kConflictPdaOverrides = 1;
inline constexpr int kConflictDoNotSync = 3;

// One row of the conflict question: its label and the two sides' values.
struct ConflictRow {
    QString label;
    QString pcValue;
    QString pdaValue;
    int heightTwips = 280;
};

class SessionHost {
public:
    static inline const QString kTerminatedByUser = QStringLiteral("Terminated by user");
    static inline const QString kTrayTipIdle = QStringLiteral("Pi-Vane: Idle");

    virtual ~SessionHost() = default;

    // --- what the steps and conduits use ---------------------------------------
    // Serves the events waiting right now, while the session is alive: the Stop
    // button, other programs' messages, serial data.
    virtual void Pump() = 0;
    virtual void SetStatus(const QString& text) = 0;
    virtual QString Status() const = 0;
    // "Remain: n rec"; ClearRemaining empties it.
    virtual void SetRemaining(int count) = 0;
    virtual void ClearRemaining() = 0;
    // The remaining-record line of the conduits that count down: a routine
    // stores its total in m_nRemaining and shows it (nothing shows for 0 or
    // less, so a routine with nothing to do never shows the line); each record
    // handled counts down by one, and the line never shows less than 0.
    void ShowRemaining(int count);
    void CountDownRemaining();
    virtual void AppendLog(const QString& line) = 0;
    // The workspace the user's databases are opened in.
    virtual platform::db::Workspace& SessionWorkspace() = 0;
    // The handheld owner's line ("PDA user: first last") and its label.
    virtual void SetOwnerLabel(const QString& text) = 0;
    // A record changed on both sides: one of the kConflict answers;
    // `applyToAll` tells whether the answer holds for the rest of the routine.
    virtual int AskConflict(const std::vector<ConflictRow>& rows, bool* applyToAll) = 0;

    // --- what the session driver asks of the host --------------------------------
    virtual void ShowSession() {}
    virtual void HideSession() {}
    virtual void RaiseSession() {}
    virtual void SetStopEnabled(bool) {}
    virtual void StartAnimation() {}
    virtual void StopAnimation() {}
    virtual void SetAnimationIdle() {}
    virtual void ClearLog() = 0;
    // Into the user's folder (the program folder while no user is known).
    virtual bool WriteLogFile() = 0;
    // Why the last WriteLogFile failed: the file and the reason.
    virtual QString LogFileFailure() const { return {}; }
    // The user's stored folder ("3\"), empty while no user is known.
    virtual void SetUserPath(const QString& userPath) = 0;
    virtual NotifyResult NotifyDesktopPrograms(quint32 message) = 0;
    // The tray icon's tip while the session runs and after it.
    virtual void SetTrayTip(const QString&) {}
    // The session's very end (the tray window then forgets the session).
    virtual void SessionEnded() {}

    // --- the user ----------------------------------------------------------------
    // "PDA user: first last" as the status line showed it.
    QString m_strPdaUser;
    // The matched user's name ("first last").
    QString m_strUserName;
    // The matching made a new user for a handheld that was not reset.
    int m_bNewUser = 0;
    // The last remaining-record count shown.
    int m_nRemaining = 0;
};

// Serves the events waiting right now through the host. Always 0.
int PumpSessionMessages(SessionHost& host);

// One line for the running session's log (g_pSessionHost), for code that is
// not handed the session; also a warning, which is all it is where no session
// runs.
void LogSessionLine(const QString& line);
