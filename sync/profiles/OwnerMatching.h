#pragma once
// Which desktop user the handheld in the cradle belongs to. Runs inside the
// session once it has read the owner's names and SyncID and opened the user's
// databases (IdentifyOwner, sync/session/SessionDriver.h): asks with dialog
// 180 when no user matches (creating, selecting or duplicating one), settles the SyncID and
// checks the station. It ends with the user's databases open and
// g_strSyncId, g_nPdaState, g_nSessionDirection, g_bResetAccepted and
// g_nStation set, or with the ending the session must take.

#include "platform/ui/Prompter.h"
#include "sync/profiles/UserDatabases.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace platform::db {
class Workspace;
}

inline const QString kPdaUserText = QStringLiteral("PDA user");
// The log's line after Yes to dialog 176 over a handheld that said it was
// reset.
inline const QString kResetAcceptedLogText =
    QStringLiteral("PDA has been reset, all records from PC will transfer to PDA");

enum class OwnerMatch : int {
    Matched = 0,        // an existing user; go on with the session
    NewUser = 1,        // a user was created for a handheld in the normal state
    OrdinaryEnding = 2, // end the session with the closing bytes and the log
    EarlyExit = 3,      // end it without closing bytes and without the log
    // End it without closing bytes, but with the log: the person asked how
    // the two sides meet ended the session there, and the log says so.
    EarlyExitLogged = 4,
};

// What the matching shows on the session's window while it runs.
struct OwnerMatchHooks {
    // The owner's names as the status line ("PDA user: first last") and the
    // owner label ("first last") show them.
    std::function<void(const QString& first, const QString& last)> showOwner;
    std::function<void(const QString& line)> appendLog;
};

// The decision, once the session has read the owner's names and the SyncID
// (g_strSyncId) and opened the databases: `opened` is what OpenUserDatabases
// gave. `first` and `last` come back as the user chose them in dialog 180.
OwnerMatch DecideOwner(const platform::db::Workspace& workspace, QString& first, QString& last,
                       UserDbResult opened, const OwnerMatchHooks& hooks,
                       platform::ui::Prompter& prompter = platform::ui::prompter());

// The handheld's SyncID cut to 20 characters, for the session. When it cannot
// be read (SySetupDatabase would not open, the link was lost) the session is
// ended here, as for a lost link, and the empty text returned: an unknown
// SyncID must not be taken for a missing one.
QString ReadPdaSyncIdForSession();

// --- the session's side: the same through the session host ------------------
class SessionHost;
// The session's decision (the step it wires): the same through the host, which
// shows the owner, takes the log lines and, for a new user, m_bNewUser.
OwnerMatch DecideOwner(SessionHost& host, QString& first, QString& last, UserDbResult opened);
// 0 nothing changed, 1 this PC took a station, 2 the handheld got the PC's
// station back, 3 cancelled (early exit), 4 not readable (ordinary ending).
int CheckStation(SessionHost& host, const QString& userName);
