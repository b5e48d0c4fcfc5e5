#include "sync/session/SessionSteps.h"

#include "sync/conduits/RenumberNotes.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionState.h"
#include "sync/profiles/AppInstall.h"
#include "sync/profiles/CategorySync.h"
#include "sync/profiles/DbInstall.h"
#include "sync/profiles/IdRangeReset.h"
#include "sync/profiles/JotData.h"
#include "sync/profiles/OwnerMatching.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/profiles/SystemSettingsCopy.h"

SessionSteps& ActiveSessionSteps() {
    static SessionSteps steps = [] {
        SessionSteps wired;
        WireSessionSteps(wired);
        return wired;
    }();
    return steps;
}

void WireSessionSteps(SessionSteps& steps) {
    // One line per step; see SessionSteps.h. A step left
    // empty here is skipped by the session as its hook's comment says.
    steps.restoreJotDatabases = RestoreJotDatabases;
    steps.backupJotDatabases = BackupJotDatabases;
    steps.installDatabases = InstallDatabases;
    steps.installApplications = InstallApplications;
    steps.resetAllSyncMarks = [] {
        // A handheld that lost its memory just now: what was noted of the
        // ids of its last memory names records that are gone.
        if (g_bPdaLostStation == 1)
            ForgetAllRenumberings(g_pCurrentDb.get());
        ResetAllSyncMarks();
    };
    steps.recomputeNewPcMarks = [] { RecomputeNewPcMarks(); };
    // Runs once in every session before the first conduit: a category
    // deletion queue left by a session that ended early must not reach this one.
    steps.promoteNewPcMarks = [] {
        ClearPdaCategoryDeletions();
        PromoteNewPcMarks();
    };
    // Carried out whole, every entry the decision moved stands under its new
    // id on both sides: the notes that told a copy left behind are done with.
    steps.decisionCarriedOut = [] {
        DropKeptDecision();
        ForgetAllRenumberings(g_pCurrentDb.get());
    };
    steps.syncSystemSettings = SyncSystemSettings;
    // Owner matching and station (sync/profiles/OwnerMatching.h).
    steps.readPdaSyncId = [] { return ReadPdaSyncIdForSession(); };
    steps.matchOwner = [](SessionHost& dlg, QString& first, QString& last, UserDbResult opened) {
        switch (DecideOwner(dlg, first, last, opened)) {
        case OwnerMatch::Matched:
        case OwnerMatch::NewUser:
            return OwnerStepResult::Matched;
        case OwnerMatch::EarlyExit:
            return OwnerStepResult::EarlyExit;
        case OwnerMatch::EarlyExitLogged:
            return OwnerStepResult::EarlyExitLogged;
        case OwnerMatch::OrdinaryEnding:
            break;
        }
        return OwnerStepResult::OrdinaryEnding;
    };
    (void)steps;
}
