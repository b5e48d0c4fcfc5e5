#include "sync/session/SessionDriver.h"

#include "platform/bus/Bus.h"
#include "platform/db/DatabaseCopy.h"
#include "platform/db/DbError.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/instance/RecoveryTeller.h"
#include "platform/settings/Settings.h"
#include "platform/sound/Sound.h"
#include "platform/ui/Unattended.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/link/ComPort.h"
#include "sync/link/PdaCommand.h"
#include "sync/link/PdaDate.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/PdaText.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/profiles/UserDatabases.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/session/AutoStart.h"
#include "sync/session/ConduitDispatch.h"
#include "sync/session/SessionLog.h"
#include "sync/session/SessionSteps.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

namespace settings = platform::settings;

namespace {

const QString kAppPathValue = QStringLiteral("AppPath");
const QString kLastUserValue = QStringLiteral("LastUser");
constexpr int kEndBeepHz = 500;
constexpr std::chrono::milliseconds kEndBeepLength{500};

// How a run of the session's steps ended.
enum class Ending {
    Ordinary,    // closing bytes and log
    Early,       // neither
    EarlyLogged, // no closing bytes, but the log: ended at a question
};

void pause(int ms) {
    PausePdaLink(std::chrono::milliseconds(ms));
}

// The stop test: false when the session must end (ordinary ending).
bool stopTestPasses() {
    return SessionGoesOn();
}

// The cancel test: false when another program refused the session.
bool cancelTestPasses() {
    return !g_bCancelledByOther;
}

QString ownerName(const QString& first, const QString& last) {
    return first + QLatin1Char(' ') + last;
}

// "PDA user: first last" on the status line, and the owner label.
void showOwner(SessionHost& host, const QString& first, const QString& last) {
    host.m_strPdaUser = kPdaUserLabel + QStringLiteral(": ") + ownerName(first, last);
    host.SetStatus(host.m_strPdaUser);
    host.SetOwnerLabel(ownerName(first, last));
}

// Runs the steps; the caller runs the ending they ask for.
class SessionRun {
public:
    explicit SessionRun(SessionHost& host) : m_dlg(host), m_steps(ActiveSessionSteps()) {}

    Ending Run();
    // The conduits ran and the session reached its closing steps alive.
    bool Finished() const { return m_finished; }
    // No other program refused it at its start: the session began.
    bool Began() const { return m_began; }

private:
    Ending OpenExchange();
    Ending Handshake();
    Ending IdentifyUser();
    Ending OwnUserDecision(QString& first, QString& last, UserDbResult opened);
    Ending ResetDecision(const QString& owner);
    Ending Prepare();
    Ending RunConduits();
    bool RunSystemStepNow();

    SessionHost& m_dlg;
    const SessionSteps& m_steps;
    QDateTime m_start;
    QString m_owner;
    std::optional<Ending> m_decided;
    bool m_finished = false;
    bool m_began = false;
    // For the session and its log: nothing of it reaches out of the program
    // folder through a link planted in it.
    std::optional<platform::files::ScopedProgramFolder> m_confined;
};

Ending SessionRun::Run() {
    g_bUserStopped = 0;
    m_dlg.RaiseSession();
    g_bCancelledByOther = 0;
    g_bPdaMemoryFull = 0;
    g_bPdaSilent = 0;
    g_bDecisionStillOwed = 0;
    g_strSyncId.clear();
    g_pSessionHost = &m_dlg;
    // Dated from the start: a session that ends before the handheld answers
    // (refused, stopped) is told in the log under this line; once the
    // handheld answers the log starts again under the header of its settings.
    m_dlg.AppendLog(CSessionLog::HeaderLine(QDateTime::currentDateTime(), 1, 1));

    if (!g_pszAppPath && ReadAppPath() == 0) {
        // From here on relative names (Program.mdb, the users' folders)
        // resolve in the program folder.
        if (QFileInfo(*g_pszAppPath).isDir())
            QDir::setCurrent(*g_pszAppPath);
    }
    m_confined.emplace(QDir::currentPath());

    g_bSessionRunning = 1;
    if (!cancelTestPasses())
        return Ending::Ordinary;

    SendPdaByte(kPdaWake);
    m_dlg.SetStatus(kInitializingText);
    PumpSessionMessages(m_dlg);

    g_bSessionAlive = 1;
    m_dlg.NotifyDesktopPrograms(platform::bus::WM_SYNC_STARTING);
    if (!cancelTestPasses())
        return Ending::Ordinary;
    // Only now: a session another program refused is over before it began,
    // and its window and its tip would stand over the box in which that
    // program says why, once for every press of the handheld's button.
    m_began = true;
    m_dlg.SetTrayTip(kTrayTipSyncing);
    m_dlg.ShowSession();

    CloseDaoDatabase(g_pProfileDb);
    CloseDaoDatabase(g_pCurrentDb);
    CloseDaoDatabase(g_pArchiveDb);
    CloseDaoDatabase(g_pRecycleDb);
    if (!cancelTestPasses())
        return Ending::Ordinary;

    CheckProfileRestore(m_dlg);

    SendPdaByte(kPdaWake);
    m_dlg.SetStatus(kRequestingOwnerText);
    m_dlg.SetAnimationIdle();
    if (!stopTestPasses())
        return Ending::Ordinary;

    const Ending opened = OpenExchange();
    if (m_decided)
        return opened;
    const Ending identified = IdentifyUser();
    if (m_decided)
        return identified;
    const Ending prepared = Prepare();
    if (m_decided)
        return prepared;
    return RunConduits();
}

// Steps 11 to 14: the handshake, the status bytes and the state query.
Ending SessionRun::OpenExchange() {
    if (Handshake() == Ending::Early) {
        m_decided = Ending::Early;
        return Ending::Early;
    }
    if (PdaCmdSendStatus(kOpeningStatus1) != kPdaAcknowledged) {
        m_decided = Ending::Early;
        return Ending::Early;
    }
    g_nPdaState = PdaCmdQueryState();
    m_dlg.ClearLog();
    m_start = QDateTime::currentDateTime();
    if (PdaCmdSendStatus(kOpeningStatus2) != kPdaAcknowledged) {
        m_decided = Ending::Early;
        return Ending::Early;
    }
    if (!stopTestPasses()) {
        m_decided = Ending::Ordinary;
        return Ending::Ordinary;
    }
    return Ending::Ordinary;
}

Ending SessionRun::Handshake() {
    if (!g_bPcInitiated)
        return PdaCmdBeginSession() == kPdaAcknowledged ? Ending::Ordinary : Ending::Early;
    for (;;) {
        // A missed answer here is asked about below, not as a lost connection.
        g_bShowConnectionLoss = 0;
        const int answer = PdaCmdBeginSession();
        g_bShowConnectionLoss = 1;
        if (!g_bSessionAlive)
            return Ending::Early;
        if (answer == kPdaAcknowledged)
            return Ending::Ordinary;
        SyncBeep(platform::sound::Alert::Exclamation);
        CNoResponseDlg noResponse;
        noResponse.DoModal();
        if (noResponse.m_nResult != 1) {
            NoteSessionOutcome(SessionStatus::NoAnswer,
                               QStringLiteral("the handheld did not answer"));
            return Ending::Early;
        }
        // The failed wait asked for a stop; the retry withdraws it.
        g_bStopRequested = 0;
        PdaCmdAttention();
        pause(100);
        SendPdaByte(kPdaWake);
    }
}

// Steps 15 to 23: the owner, the user's databases, the log header, the user
// decision and the station.
Ending SessionRun::IdentifyUser() {
    pause(100);
    QString first;
    QString last;
    UserDbResult opened = UserDbResult::NoSuchUser;
    if (!IdentifyOwner(m_dlg, m_steps.readPdaSyncId, first, last, opened)) {
        m_decided = Ending::Ordinary;
        return Ending::Ordinary;
    }
    if (opened == UserDbResult::Opened)
        m_dlg.SetUserPath(g_strUserPath);

    int dateFormat = 1;
    int timeFormat = 1;
    if (opened == UserDbResult::Opened) {
        int date = 1;
        int time = 1;
        if (ReadDateTimeFormat(m_dlg.SessionWorkspace(), date, time)) {
            dateFormat = date;
            timeFormat = time;
        }
    }
    m_dlg.AppendLog(CSessionLog::HeaderLine(m_start, dateFormat, timeFormat));

    if (m_steps.matchOwner) {
        switch (m_steps.matchOwner(m_dlg, first, last, opened)) {
        case OwnerStepResult::Matched:
            break;
        case OwnerStepResult::OrdinaryEnding:
            m_decided = Ending::Ordinary;
            return Ending::Ordinary;
        case OwnerStepResult::EarlyExit:
            m_decided = Ending::Early;
            return Ending::Early;
        case OwnerStepResult::EarlyExitLogged:
            m_decided = Ending::EarlyLogged;
            return Ending::EarlyLogged;
        }
    } else {
        const Ending decided = OwnUserDecision(first, last, opened);
        if (m_decided)
            return decided;
    }
    // The matching may have taken another user's folder.
    m_dlg.SetUserPath(g_strUserPath);
    m_owner = ownerName(first, last);
    return Ending::Ordinary;
}

// Steps 20 to 23 through the finer hooks.
Ending SessionRun::OwnUserDecision(QString& first, QString& last, UserDbResult opened) {
    const auto decide = [this](Ending ending) {
        m_decided = ending;
        return ending;
    };
    const QString owner = ownerName(first, last);
    const auto hasSyncId = [this](const QString& who, const QString& id) {
        return m_steps.userHasSyncId ? m_steps.userHasSyncId(who, id) : id.isEmpty();
    };

    bool askUser = false;
    bool nameInUse = false;
    if (opened == UserDbResult::Opened) {
        if (g_nPdaState == kPdaStateNormal) {
            if (!hasSyncId(owner, g_strSyncId)) {
                askUser = true;
                nameInUse = true;
            }
        } else if (g_nPdaState == kPdaStateReset) {
            if (const Ending reset = ResetDecision(owner); reset != Ending::Ordinary)
                return decide(reset);
        }
    } else if (opened == UserDbResult::NoSuchUser) {
        askUser = true;
    } else {
        return decide(Ending::Ordinary);
    }

    if (askUser) {
        SyncBeep(platform::sound::Alert::Question);
        const int chosen =
            m_steps.runUserDialog ? m_steps.runUserDialog(m_dlg, first, last, nameInUse) : 0;
        if (chosen == 0)
            return decide(Ending::Ordinary);
        g_bResetAccepted = 0;
        showOwner(m_dlg, first, last);
        if (OpenUserDatabases(first, last, m_dlg.SessionWorkspace()) != UserDbResult::Opened)
            return decide(Ending::Ordinary);
        m_dlg.SetUserPath(g_strUserPath);
        if (chosen == 1 && g_nPdaState == kPdaStateNormal)
            m_dlg.m_bNewUser = 1;
        if (chosen == 2 || chosen == 3) {
            g_nPdaState = kPdaStateReset;
            g_nSessionDirection = 1;
        }
        if (m_steps.assignSyncId)
            m_steps.assignSyncId(ownerName(first, last));
    }

    const int station =
        m_steps.checkStation ? m_steps.checkStation(m_dlg, ownerName(first, last)) : 0;
    switch (station) {
    case 1:
        g_nSessionDirection = 2;
        break;
    case 2:
        g_nSessionDirection = 1;
        break;
    case 3:
        return decide(Ending::Early);
    default:
        break;
    }
    return Ending::Ordinary;
}

// Step 22: a reset handheld whose user exists.
Ending SessionRun::ResetDecision(const QString& owner) {
    const bool userHasNoSyncId =
        m_steps.userHasSyncId ? m_steps.userHasSyncId(owner, QString()) : true;
    if (!userHasNoSyncId) {
        g_bResetAccepted = 1;
    } else {
        CRestoreFromPcDlg restore(g_nSessionDirection);
        if (restore.DoModal() == kDialogOk) {
            m_dlg.AppendLog(kRestoreFromPcLogText);
            g_bResetAccepted = 1;
        } else {
            CClearPcDlg clear(g_pAppDb.get(), g_nStation);
            if (clear.DoModal() != kDialogOk) {
                NoteEndedAtQuestion(restore.Request().text, clear.AnsweredUnattended());
                m_dlg.AppendLog(SessionHost::kTerminatedByUser);
                return Ending::EarlyLogged;
            }
            g_nSessionDirection = 2;
        }
    }
    if (m_steps.assignSyncId)
        m_steps.assignSyncId(owner);
    return Ending::Ordinary;
}

// Steps 24 to 30: bookkeeping, LastUser, backup, the on-connect program, the
// clock and the start of the synchronisation.
Ending SessionRun::Prepare() {
    const auto decide = [this](Ending ending) {
        m_decided = ending;
        return ending;
    };
    if (g_nPdaState == kPdaStateReset) {
        m_dlg.SetStatus(kPreparingRestoreText);
        if (m_steps.resetAllSyncMarks)
            m_steps.resetAllSyncMarks();
        if (!stopTestPasses())
            return decide(Ending::Ordinary);
    }
    if (m_dlg.m_bNewUser) {
        if (m_steps.recomputeNewPcMarks)
            m_steps.recomputeNewPcMarks();
        g_nSessionDirection = 2;
    }

    m_dlg.RaiseSession();
    m_dlg.m_strUserName = m_owner;
    SaveLastUser(m_owner);

    if (!BackupUserDatabases()) {
        m_dlg.AppendLog(kBackupProblemText);
        CBackupErrorDlg question;
        if (question.DoModal() != kDialogOk) {
            if (question.AnsweredUnattended())
                NoteQuestionWaits(question.Request().text);
            return decide(Ending::Ordinary);
        }
    }

    m_dlg.SetStopEnabled(false);
    RunAutoStart(static_cast<int>(AutoStartType::Connect), m_owner);
    m_dlg.SetStopEnabled(true);

    const QDateTime now = QDateTime::currentDateTime();
    PdaCmdPing();
    if (PdaCmdSetClock(OleDateToPdaDateTime(now)) != kPdaDone)
        return decide(Ending::Ordinary);
    SyncClockRecord();
    if (!stopTestPasses())
        return decide(Ending::Ordinary);

    m_dlg.StartAnimation();
    if (!stopTestPasses())
        return decide(Ending::Ordinary);
    PdaCmdBeginSync();
    if (!stopTestPasses())
        return decide(Ending::Ordinary);
    if (m_steps.promoteNewPcMarks)
        m_steps.promoteNewPcMarks();
    return Ending::Ordinary;
}

// The System step's opening and the step itself; false when it failed.
bool SessionRun::RunSystemStepNow() {
    return RunSystemStep(m_dlg) == 0;
}

// Steps 31 to 35.
Ending SessionRun::RunConduits() {
    if (g_nPdaState == kPdaStateReset) {
        m_dlg.StopAnimation();
        if (!stopTestPasses())
            return Ending::Ordinary;
        PdaCmdPing();
        PdaCmdBeginSystemTransfer();
        if (!RunSystemStepNow()) {
            g_bSessionAlive = 0;
            return Ending::Ordinary;
        }
        if (!stopTestPasses())
            return Ending::Ordinary;
        m_dlg.StartAnimation();
        if (!stopTestPasses())
            return Ending::Ordinary;
        PdaCmdBeginSync();
        if (!stopTestPasses())
            return Ending::Ordinary;
    }

    if (!cancelTestPasses())
        return Ending::Ordinary;
    if (m_steps.syncSystemSettings && m_steps.syncSystemSettings(m_dlg) != 0)
        g_bSessionAlive = 0;
    // System runs around the others and Voice after them, with its own notice.
    for (const ConduitRow& row : ConduitTable()) {
        if (row.id == ConduitId::System || row.id == ConduitId::Voice)
            continue;
        if (!cancelTestPasses())
            return Ending::Ordinary;
        if (RunConduitDispatch(m_dlg, row.id) != 0)
            g_bSessionAlive = 0;
    }
    if (!cancelTestPasses())
        return Ending::Ordinary;
    const int stoppedBefore = g_bUserStopped;
    if (RunConduitDispatch(m_dlg, ConduitId::Voice) != 0)
        g_bSessionAlive = 0;
    if (g_bUserStopped != stoppedBefore) {
        CVoiceSyncDlg voice(g_pAppDb.get());
        voice.DoModal();
    }

    if (!cancelTestPasses())
        return Ending::Ordinary;
    if (m_steps.installDatabases && m_steps.installDatabases(m_dlg) != 0)
        g_bSessionAlive = 0;
    if (m_steps.installApplications && m_steps.installApplications(m_dlg) != 0) {
        g_bSessionAlive = 0;
        return Ending::Ordinary;
    }
    if (!stopTestPasses())
        return Ending::Ordinary;

    if (g_nPdaState != kPdaStateReset) {
        m_dlg.StopAnimation();
        if (!stopTestPasses())
            return Ending::Ordinary;
        PdaCmdPing();
        PdaCmdBeginSystemTransfer();
        if (!cancelTestPasses())
            return Ending::Ordinary;
        if (!RunSystemStepNow())
            g_bSessionAlive = 0;
    }

    m_dlg.SetStopEnabled(false);
    RunAutoStart(static_cast<int>(AutoStartType::Disconnect), m_dlg.m_strUserName);
    m_dlg.SetStopEnabled(true);
    m_dlg.RaiseSession();
    m_dlg.SetStatus(kClosingConnectionText);
    pause(100);
    PumpSessionMessages(m_dlg);
    m_finished = g_bSessionAlive != 0;
    if (m_finished && !g_bDecisionStillOwed && m_steps.decisionCarriedOut)
        m_steps.decisionCarriedOut();
    return Ending::Ordinary;
}

// The program folder of the spell of refusals going on: sessions another
// program refused at their start, one after another (every press of the
// handheld's button while a viewer holds a dialog open). The first of a spell
// is logged; the spell ends with a session that begins. Empty: none.
QString s_refusalSpell;

// Whether a session that ended so is logged, and the spell it leaves.
bool LogsEnding(const SessionRun& run) {
    const QString folder = QDir::currentPath();
    if (run.Began()) {
        s_refusalSpell.clear();
        return true;
    }
    if (!g_bCancelledByOther)
        return true;
    const bool first = s_refusalSpell != folder;
    s_refusalSpell = folder;
    return first;
}

// Why a session that did not reach its end stopped, when nothing more
// particular was noted on the way. `failedStep`: the line of the last step
// that did not go through, which the log may not be there to tell.
void NoteUnfinished(const QString& failedStep) {
    if (g_bPdaSilent) {
        NoteSessionOutcome(SessionStatus::NoAnswer,
                           QStringLiteral("the handheld stopped answering"));
    } else if (g_bUserStopped) {
        NoteSessionOutcome(SessionStatus::Unfinished, QStringLiteral("stopped by the user"));
    } else if (g_bCancelledByOther) {
        NoteSessionOutcome(SessionStatus::Unfinished, QStringLiteral("refused by another program"));
    } else {
        QString reason = QStringLiteral("ended before the synchronisation was complete");
        if (!failedStep.isEmpty())
            reason += QStringLiteral(", after: ") + failedStep;
        NoteSessionOutcome(SessionStatus::Unfinished, reason);
    }
}

} // namespace

bool SaveLastUser(const QString& userName) {
    return settings::writeValue(settings::Hive::CurrentUser, settings::kSharedKey, kLastUserValue,
                                userName);
}

int ReadAppPath() {
    const std::optional<QString> value =
        settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, kAppPathValue);
    if (!value) {
        g_pszAppPath.reset();
        return 1;
    }
    g_pszAppPath = std::make_unique<QString>(*value);
    return 0;
}

int ReadLastUser() {
    const std::optional<QString> value =
        settings::readValue(settings::Hive::CurrentUser, settings::kSharedKey, kLastUserValue);
    return value && !value->isEmpty() ? 0 : 1;
}

int ReadOwnerNames(SessionHost& host, QString& first, QString& last) {
    QByteArray firstBytes;
    QByteArray lastBytes;
    if (PdaCmdGetOwnerNames(&firstBytes, &lastBytes) != kPdaDone) {
        PumpSessionMessages(host);
        return 1;
    }
    first = TextFromPda(firstBytes);
    last = TextFromPda(lastBytes);
    first.squeeze();
    last.squeeze();
    return 0;
}

bool IdentifyOwner(SessionHost& host, const std::function<QString()>& readSyncId, QString& first,
                   QString& last, UserDbResult& opened) {
    if (ReadOwnerNames(host, first, last) != 0) {
        ShowErrorBox(kOwnerNamesUnreadText);
        return false;
    }
    if (!stopTestPasses())
        return false;
    showOwner(host, first, last);

    g_strSyncId = readSyncId ? readSyncId() : QString();
    if (!stopTestPasses())
        return false;
    g_strSyncId = g_strSyncId.left(20);

    opened = OpenUserDatabases(first, last, host.SessionWorkspace());
    return true;
}

void CheckProfileRestore(SessionHost& host) {
    int users = 0;
    if (OpenProfileDatabase(host.SessionWorkspace(), false) == UserDbResult::Opened &&
        g_pProfileDb) {
        try {
            const platform::db::Recordset rows = g_pProfileDb->openRecordset(
                platform::db::RecordsetType::Snapshot, QStringLiteral("Select * From Userdata"));
            users = rows.recordCount();
        } catch (const platform::db::DbError&) {
            users = 0;
        }
    }
    CloseDaoDatabase(g_pProfileDb);

    const QString folder = QDir::currentPath();
    const std::optional<QString> backup =
        platform::files::locate(folder, QStringLiteral("profile.bak"));
    if (!backup || !FileExists(*backup) || users != 0 || ReadLastUser() == 0)
        return;
    CRestorePreviousDataDlg question;
    question.DoModal();
    if (question.m_nResult != 1)
        return;
    const QString profile =
        platform::files::locate(folder, kProfileFile).value_or(QDir(folder).filePath(kProfileFile));
    try {
        platform::db::copyDatabaseFile(*backup, profile);
    } catch (const platform::db::DbError& e) {
        qWarning().noquote() << "Profile not restored:" << e.message();
        ShowErrorBox(kRestoreProblemText);
    }
}

void RunSession(SessionHost& host) {
    ResetSessionOutcome();
    // A question answered without a person (no display) stands in this
    // session's log as well as on the error output.
    std::optional<platform::ui::ScopedUnattendedNoteSink> notes;
    notes.emplace([&host](const QString& line) { host.AppendLog(line); });
    // So does a step that failed without ending the session.
    QString lastFailedStep;
    std::optional<ScopedFailedStepLog> failedSteps;
    failedSteps.emplace([&host, &lastFailedStep](const QString& line) {
        lastFailedStep = line;
        host.AppendLog(line);
    });
    // A restore of the user's folder that the gate went on with, and where
    // the replaced folder went: in the log, the window's status line and on
    // the error output, no box, for the handheld waits on the line meanwhile
    // and a timer's session has nobody to answer one.
    std::optional<platform::instance::ScopedRecoveryTeller> recovery;
    recovery.emplace([&host](const QString& text) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            host.AppendLog(line);
            std::fprintf(stderr, "Pivane: %s\n", line.toLocal8Bit().constData());
        }
        std::fflush(stderr);
        host.SetStatus(text);
    });
    // A file not written is said in the log with why; a full disk once per
    // folder. The record whose file it was stays on the handheld for the next
    // session.
    std::set<QString> fullFolders;
    // So is a folder that leads out of the program folder through a link,
    // where nothing of the session is written.
    std::set<QString> refusedFolders;
    std::optional<platform::files::WriteFailure> lastFailure;
    bool writingLog = false;
    std::optional<platform::files::ScopedWriteFailureSink> writes;
    writes.emplace([&](const platform::files::WriteFailure& failure) {
        lastFailure = failure;
        // The log's own failure is the log's, said once below: no record's
        // file is involved, and the session itself went as it went.
        if (writingLog)
            return;
        if (failure.refused()) {
            // Said once per folder: every file of it is refused alike.
            CountFailedStep();
            const QString folder = QDir::toNativeSeparators(failure.folder());
            if (refusedFolders.insert(folder).second)
                host.AppendLog(QStringLiteral("Refused: ") +
                               QDir::toNativeSeparators(failure.path) + QStringLiteral(": ") +
                               failure.reason());
            return;
        }
        if (!failure.diskFull()) {
            ReportFailedStep(QStringLiteral("File not written"), failure.path, failure.reason());
            return;
        }
        const QString folder = QDir::toNativeSeparators(failure.folder());
        if (fullFolders.insert(folder).second)
            host.AppendLog(QStringLiteral("Disk full: cannot write in ") + folder);
        NoteSessionOutcome(SessionStatus::DiskFull, QStringLiteral("disk full in ") + folder);
    });
    const int failedStepsBefore = FailedStepCount();
    SessionRun run(host);
    const Ending ending = run.Run();
    if (!run.Finished())
        NoteUnfinished(lastFailedStep);
    else
        NoteSessionFinished(FailedStepCount() - failedStepsBefore);

    const bool logged = LogsEnding(run);
    // The session log could not be written for lack of room.
    bool logDiskFull = false;
    if (ending == Ending::Ordinary) {
        host.HideSession();
        PdaCmdEndSession();
    }
    if (ending != Ending::Early && logged) {
        if (g_sessionOutcome.status != SessionStatus::Completed)
            host.AppendLog(SessionOutcomeLine(g_sessionOutcome));
        lastFailure.reset();
        writingLog = true;
        g_sessionOutcome.logWritten = host.WriteLogFile();
        if (!g_sessionOutcome.logWritten) {
            // Nowhere else to say it: the log is where it would have gone.
            QString why = host.LogFileFailure();
            if (why.isEmpty())
                why = lastFailure ? QDir::toNativeSeparators(lastFailure->path) +
                                        QStringLiteral(": ") + lastFailure->reason()
                                  : QStringLiteral("the log file was not written");
            NoteLogNotWritten(why);
            // Said once: where the log failure is the outcome, as the
            // outcome, which a one-shot run does not say again.
            const QString line = g_sessionOutcome.status == SessionStatus::LogNotWritten
                                     ? SessionOutcomeLine(g_sessionOutcome)
                                     : QStringLiteral("the session log was not written: ") + why;
            std::fprintf(stderr, "Pivane: %s\n", line.toLocal8Bit().constData());
            std::fflush(stderr);
            logDiskFull = lastFailure && lastFailure->diskFull();
        }
    }
    writes.reset();
    recovery.reset();
    failedSteps.reset();
    notes.reset();
    // Told once, each failure as what it was: the log is where the rest
    // would have been read.
    QStringList fullDisk;
    if (g_sessionOutcome.status == SessionStatus::DiskFull && !fullFolders.empty())
        fullDisk.append(QStringLiteral("Disk full: ") + *fullFolders.begin() +
                        QStringLiteral("\n\nRecords whose files could not be written stay on "
                                       "the handheld for the next session."));
    if (logDiskFull) {
        fullDisk.append(QStringLiteral("Disk full: the session log was not written: ") +
                        g_sessionOutcome.logFailure);
        if (g_sessionOutcome.status != SessionStatus::LogNotWritten)
            fullDisk.append(SessionOutcomeLine(g_sessionOutcome));
    }
    if (!fullDisk.isEmpty())
        ShowErrorBox(fullDisk.join(QStringLiteral("\n\n")));

    // The common tail of every ending.
    g_RxBuffer.Reset();
    if (g_bAlertSound)
        platform::sound::beep(kEndBeepHz, kEndBeepLength);
    CloseSessionDatabases();
    SetReceiveCallback(IdleReceiveCallback);
    g_bSessionAlive = 0;
    g_bSessionRunning = 0;
    g_nSessionDirection = 0;
    g_bPdaLostStation = 0;
    g_strDecisionDoneTables.clear();
    g_strDecisionBegunTables.clear();
    g_bPcInitiated = 1;
    if (run.Began())
        host.SetTrayTip(SessionHost::kTrayTipIdle);
    // Also after a refusal: whoever stepped aside before it comes back.
    host.NotifyDesktopPrograms(platform::bus::WM_SYNC_FINISHED);
    g_pSessionHost = nullptr;
    host.SessionEnded();
}
