#pragma once
// Program-wide state of the one session that can run at a time. Plain values:
// everything that reads or writes them runs on the user-interface thread.

#include "platform/db/Database.h"
#include "sync/link/LinkState.h"

#include <QString>
#include <QStringList>
#include <memory>

// --- The session's user: its databases and folders ---------------------------

// This PC's station for the matched user: 2 when it took station 2, 1 or 0
// otherwise (0 until a user was matched). PC-made record ids count down from
// the station's top.
extern int g_nStation;

// The profile database and the four databases of the session's user. Null
// when not created; each session closes and resets them at its end.
extern std::unique_ptr<platform::db::Database> g_pProfileDb;
extern std::unique_ptr<platform::db::Database> g_pAppDb;
extern std::unique_ptr<platform::db::Database> g_pCurrentDb;
extern std::unique_ptr<platform::db::Database> g_pArchiveDb;
extern std::unique_ptr<platform::db::Database> g_pRecycleDb;

// The user's folder as the profile stores it, relative to the program folder
// and ending in a backslash ("3\").
extern QString g_strUserPath;
// The program folder: an absolute path ending in '/'.
extern QString g_strProgramFolder;
// The user's folder: an absolute path below the program folder, ending in '/'.
// Empty until a user's databases were opened. They all keep the values of the
// last session.
extern QString g_strUserFolder;

// --- Owner matching and station (sync/profiles/OwnerMatching.cpp) ---------------

// The handheld's state as the state query gave it: 0x9F reset or last session
// failed, 0xA0 normal, 3 no answer (kPdaState* of PdaProtocol.h). Normal
// until the first session asks.
extern int g_nPdaState;
// 0 each database follows its own sync option, 1 the PC overrides the
// handheld for every database, 2 the handheld overrides the PC.
extern int g_nSessionDirection;
// The restore of a reset handheld from the PC was accepted.
extern int g_bResetAccepted;
// The handheld showed no station: it lost its memory (a hard reset), and
// every record it holds was made since, numbered anew from the bottom of its
// range. An id the PC holds may so name another entry there. 1 when this
// session found it so, 2 when it carries on the decision a session cut short
// made on it (what that session noted of it still holds).
extern int g_bPdaLostStation;
// The tables whose part of the decision this session carries on (from a
// session cut short) those sessions committed, and those whose part they
// began, as the decision kept them.
extern QStringList g_strDecisionDoneTables;
extern QStringList g_strDecisionBegunTables;
// Something the session's decision asked could not be carried out (a record
// the handheld overriding could not move to Recycle.mdb): the session counts
// as failed, and the decision stays kept for the next one to carry out.
extern int g_bDecisionStillOwed;
// The session's SyncID: read from the handheld, at most 20 characters.
extern QString g_strSyncId;

// --- Session driver and conduit dispatch (sync/session/SessionDriver.cpp) -----

class SessionHost;

// The tray menu's alert sound: beep at the start and end of sessions and in
// the session's questions.
extern int g_bAlertSound;
// Another program refused the running session.
extern int g_bCancelledByOther;

// The running session's host; null between sessions.
extern SessionHost* g_pSessionHost;
// The settings value AppPath, read once (ReadAppPath); null until read or
// when it is missing.
extern std::unique_ptr<QString> g_pszAppPath;
