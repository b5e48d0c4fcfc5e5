#pragma once
// The steps of a session that the session driver does not carry itself: the
// owner matching and station, the bookkeeping passes, the system settings copy,
// the handwriting data of the System step and the installations. The driver
// reaches each one through a hook of SessionSteps; a hook that is empty is
// skipped as its comment says (as if the step had run and found nothing to
// do), which lets tests run the driver with only the steps they look at.
//
// To wire a step: add one line to WireSessionSteps() in SessionSteps.cpp, e.g.
//     steps.installDatabases = InstallDatabases;
// The library is static, so a step is wired there and nowhere else: a
// registration object in the step's own file would be dropped by the linker.
// Tests replace single hooks through SessionStepsOverride.

#include "sync/profiles/UserDatabases.h"

#include <QString>
#include <functional>

class SessionHost;

// How the owner matching and station check ended.
enum class OwnerStepResult : int {
    Matched = 0,         // go on with the session: databases open, station known
    OrdinaryEnding = 1,  // end with the closing bytes and the log
    EarlyExit = 2,       // end without closing bytes and without log
    EarlyExitLogged = 3, // end without closing bytes, with the log
};

struct SessionSteps {
    // --- owner, user and station ------------------------------------------------
    // The SyncID the handheld holds; empty when unknown. Empty hook: empty text.
    std::function<QString()> readPdaSyncId;

    // The whole user decision from the opened databases to the station check
    // (user dialog, reset handling, AssignSyncId, CheckStation). `first` and
    // `last` are the handheld's owner names and come back as the user chose
    // them; `opened` is what OpenUserDatabases gave. On Matched it has set
    // g_nPdaState, g_nSessionDirection, g_bResetAccepted, g_nStation,
    // dlg.m_bNewUser, dlg.m_strPdaUser and the user's databases are open.
    // Empty hook: the driver runs these steps itself through the finer hooks
    // below.
    std::function<OwnerStepResult(SessionHost& dlg, QString& first, QString& last,
                                  UserDbResult opened)>
        matchOwner;

    // The finer hooks the driver's own user decision uses when matchOwner is
    // empty.
    // True when the user named `owner` has this SyncID. Empty hook: true for
    // an empty `syncId` only (no SyncID known yet on either side).
    std::function<bool(const QString& owner, const QString& syncId)> userHasSyncId;
    // The user dialog for an owner that is unknown or whose name is in use
    // under another SyncID: 0 Cancel, 1 new user created, 2 existing user
    // selected, 3 user duplicated; the chosen names come back in first/last.
    // Empty hook: 0 (no user can be created yet, the session ends).
    std::function<int(SessionHost& dlg, QString& first, QString& last, bool nameInUse)>
        runUserDialog;
    // Gives the user and the handheld one SyncID. Empty hook: nothing.
    std::function<void(const QString& owner)> assignSyncId;
    // 0 nothing to change, 1 direction 2, 2 direction 1, 3 Cancel (early
    // exit). Empty hook: 0, and g_nStation stays as it is.
    std::function<int(SessionHost& dlg, const QString& owner)> checkStation;

    // --- record-id bookkeeping (void passes; empty hook: nothing) ---------------
    std::function<void()> resetAllSyncMarks;   // after a handheld reset
    std::function<void()> recomputeNewPcMarks; // a new user on a handheld not reset
    std::function<void()> promoteNewPcMarks;   // every session, before the conduits
    // The session carried out to its end what it decided on how the sides
    // meet: that decision is no longer kept for a later session.
    std::function<void()> decisionCarriedOut;

    // --- steps of the session: 0 success, nonzero failure ----------------------
    // Empty hook: 0 without touching the handheld.
    std::function<int(SessionHost&)> syncSystemSettings;
    // The System step's two routines; their result is not used (failures reach
    // the session through the flags). Empty hook: the System step skips as if
    // its option were 0 (no status line, no log line; the byte 0x6D is sent).
    std::function<int(SessionHost&)> restoreJotDatabases;
    std::function<int(SessionHost&)> backupJotDatabases;
    // Empty hooks: 0 without touching the handheld.
    std::function<int(SessionHost&)> installDatabases;
    std::function<int(SessionHost&)> installApplications;
};

// The steps the running program uses. Wired once, on first use.
SessionSteps& ActiveSessionSteps();

// Fills `steps` with every step the program runs.
void WireSessionSteps(SessionSteps& steps);

// For tests: replaces the active steps for its lifetime, then puts the
// previous ones back.
class SessionStepsOverride {
public:
    explicit SessionStepsOverride(SessionSteps steps) : m_saved(ActiveSessionSteps()) {
        ActiveSessionSteps() = std::move(steps);
    }
    ~SessionStepsOverride() { ActiveSessionSteps() = std::move(m_saved); }
    SessionStepsOverride(const SessionStepsOverride&) = delete;
    SessionStepsOverride& operator=(const SessionStepsOverride&) = delete;

private:
    SessionSteps m_saved;
};
