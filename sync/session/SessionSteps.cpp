#include "sync/session/SessionSteps.h"

#include "sync/session/ui/SessionDlg.h"
#include "sync/profiles/CategorySync.h"
#include "sync/profiles/IdRangeReset.h"
#include "sync/profiles/OwnerMatching.h"

SessionSteps& ActiveSessionSteps() {
    static SessionSteps steps = [] {
        SessionSteps wired;
        WireSessionSteps(wired);
        return wired;
    }();
    return steps;
}

void WireSessionSteps(SessionSteps& steps) {
    // One line per step as it is built; see SessionSteps.h. A step left
    // empty here is skipped by the session as its hook's comment says.
    steps.restoreJotDatabases = [](CSessionDlg& dlg) { return dlg.RestoreJotDatabases(); };
    steps.backupJotDatabases = [](CSessionDlg& dlg) { return dlg.BackupJotDatabases(); };
    steps.installDatabases = [](CSessionDlg& dlg) { return dlg.InstallDatabases(); };
    steps.installApplications = [](CSessionDlg& dlg) { return dlg.InstallApplications(); };
    steps.resetAllSyncMarks = [] { ResetAllSyncMarks(); };
    steps.recomputeNewPcMarks = [] { RecomputeNewPcMarks(); };
    // Runs once in every session before the first conduit: a category
    // deletion queue left by a session that ended early must not reach this one.
    steps.promoteNewPcMarks = [] {
        ClearPdaCategoryDeletions();
        PromoteNewPcMarks();
    };
    steps.syncSystemSettings = [](CSessionDlg& dlg) { return dlg.SyncSystemSettings(); };
    // Owner matching and station (sync/profiles/OwnerMatching.h).
    steps.readPdaSyncId = [] { return ReadPdaSyncIdForSession(); };
    steps.matchOwner = [](CSessionDlg& dlg, QString& first, QString& last, UserDbResult opened) {
        switch (dlg.DecideOwner(first, last, opened)) {
        case OwnerMatch::Matched:
        case OwnerMatch::NewUser:
            return OwnerStepResult::Matched;
        case OwnerMatch::EarlyExit:
            return OwnerStepResult::EarlyExit;
        case OwnerMatch::OrdinaryEnding:
            break;
        }
        return OwnerStepResult::OrdinaryEnding;
    };
    (void)steps;
}
