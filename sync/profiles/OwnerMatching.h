#pragma once
// Which desktop user the handheld in the cradle belongs to. Runs inside the
// session right after the handheld's state query: reads the owner's names and
// SyncID, opens the user's databases, asks with dialog 180 when no user
// matches (creating, selecting or duplicating one), settles the SyncID and
// checks the station. It ends with the user's databases open and
// g_strSyncId, g_nPdaState, g_nSessionDirection, g_bResetAccepted and
// g_nStation set, or with the ending the session must take.

#include "platform/ui/Prompter.h"
#include "sync/profiles/UserDatabases.h"

#include <QString>
#include <functional>

namespace platform::db {
class Workspace;
}

inline const QString kOwnerNameProblemText = QStringLiteral("Problem with PDA's user name!");
inline const QString kPdaUserText = QStringLiteral("PDA user");
inline const QString kResetAcceptedLogText =
    QStringLiteral("PDA has been reset, all records from PC will transfer to PDA");

enum class OwnerMatch : int {
    Matched = 0,        // an existing user; go on with the session
    NewUser = 1,        // a user was created for a handheld in the normal state
    OrdinaryEnding = 2, // end the session with the closing bytes and the log
    EarlyExit = 3,      // end it without closing bytes and without the log
};

// What the matching shows on the session's window while it runs.
struct OwnerMatchHooks {
    // The owner's names as the status line ("PDA user: first last") and the
    // owner label ("first last") show them.
    std::function<void(const QString& first, const QString& last)> showOwner;
    std::function<void(const QString& line)> appendLog;
    // The session log's first line, once the user's databases were opened
    // (or not: the result tells).
    std::function<void(UserDbResult opened)> writeLogHeader;
};

struct OwnerMatchResult {
    OwnerMatch ending = OwnerMatch::OrdinaryEnding;
    // The matched user's name: first name, a blank, last name, trailing
    // blanks removed.
    QString owner;
};

OwnerMatchResult MatchOwner(const platform::db::Workspace& workspace, const OwnerMatchHooks& hooks,
                            platform::ui::Prompter& prompter = platform::ui::prompter());

// The decision alone, for a driver that has read the owner's names and the
// SyncID (g_strSyncId) and opened the databases itself: `opened` is what
// OpenUserDatabases gave. `first` and `last` come back as the user chose them
// in dialog 180. writeLogHeader is not called.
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
// The whole owner matching: the owner's names and SyncID from the handheld,
// the user's databases opened (then `writeLogHeader` runs), dialog 180 where
// no user matches, the SyncID settled and the station checked. `owner`
// receives the matched user's name. Sets the host's owner line, status and,
// for a new user, m_bNewUser.
OwnerMatch MatchOwner(SessionHost& host, const std::function<void(UserDbResult)>& writeLogHeader,
                      QString& owner);
// The same from the opened databases on, for a driver that read the names and
// SyncID and opened the databases itself; `first` and `last` come back as the
// user chose them.
OwnerMatch DecideOwner(SessionHost& host, QString& first, QString& last, UserDbResult opened);
// 0 nothing changed, 1 this PC took a station, 2 the handheld got the PC's
// station back, 3 cancelled (early exit), 4 not readable (ordinary ending).
int CheckStation(SessionHost& host, const QString& userName);
