#include "OwnerMatching.h"

#include "MailTurn.h"
#include "OwnerBackup.h"
#include "OwnerRecord.h"
#include "SyncMarks.h"
#include "UserDialogs.h"
#include "platform/db/Workspace.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionPrompts.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaText.h"

#include <QDir>
#include <cstdio>

namespace {

QString OwnerName(const QString& first, const QString& last) {
    return first + QLatin1Char(' ') + last;
}

QString DirectionText(int direction) {
    return direction == 1 ? QStringLiteral("all records from PC will transfer to PDA")
                          : QStringLiteral("all records from PDA will transfer to PC");
}

QString DecidedText(const QDateTime& decided) {
    return decided.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// What the session does with the direction it has: one side overrides the
// other, or neither does.
QString CourseText(int direction) {
    return direction == 1 || direction == 2
               ? DirectionText(direction)
               : QStringLiteral("each database is synchronised as its own setting says");
}

// The answer to dialog 176 (with 179's OK after its No) that takes `direction`.
QString AnswerText(int direction) {
    return direction == 1 ? QStringLiteral("Yes") : QStringLiteral("No, then OK");
}

// Which answer to dialog 176 repeats a decision of `direction`, and what the
// other one does instead.
QString AnswersText(int direction) {
    const QString yes = AnswerText(1) + QStringLiteral(", the default,");
    const QString no = AnswerText(2) + QLatin1Char(',');
    const bool toPda = direction == 1;
    return QStringLiteral("%1 repeats it; %2 does the opposite: %3.")
        .arg(toPda ? yes : no, toPda ? no : yes, DirectionText(toPda ? 2 : 1));
}

// The same for dialog 179, which only 176's No leads to: its OK lets the
// handheld override the PC, its Cancel leaves the decision for the next
// session to ask about.
QString ClearAnswersText(int direction) {
    const QString ok = direction == 2 ? QStringLiteral("OK repeats it")
                                      : QStringLiteral("OK does the opposite: ") + DirectionText(2);
    return ok + QStringLiteral("; Cancel ends the session, and the next one asks again.");
}

// Why the station check decides `direction`, giving the handheld `station`:
// it gives a handheld that lost its memory its station back (the PC then
// restores it), or this PC takes a station of the handheld's (which then
// overrides the PC). `past` for a session before this one.
QString StationCheckWhy(int direction, const QString& station, bool past) {
    if (direction == 1)
        return past ? QStringLiteral("the PDA showed no station, it had lost its memory")
                    : QStringLiteral("the PDA shows no station, it lost its memory");
    return (past ? QStringLiteral("this PC took station %1 on the PDA")
                 : QStringLiteral("this PC takes station %1 on the PDA"))
        .arg(station);
}

// The answer to the question how the sides meet (`answered`, a direction),
// which the station check replaced with `direction`.
QString AnswerReplacedText(int answered, int direction, const QString& station, bool past) {
    return QStringLiteral("the answer %1 (%2) %3 replaced by the station check: %4, so %5")
        .arg(AnswerText(answered), DirectionText(answered),
             past ? QStringLiteral("was") : QStringLiteral("is"),
             StationCheckWhy(direction, station, past), DirectionText(direction));
}

// What a kept decision was, for a line that names it: what an unfinished
// session decided, and when; where its station check replaced the person's
// answer, that answer and why, for the decision was not the person's.
QString KeptDecisionText(const KeptDecision& kept) {
    const QString when =
        kept.decided.isValid() ? QStringLiteral(" on ") + DecidedText(kept.decided) : QString();
    if (kept.answered != 0 && kept.answered != kept.direction && !kept.station.isEmpty())
        return QStringLiteral("In an unfinished session%1, %2")
            .arg(when, AnswerReplacedText(kept.answered, kept.direction, kept.station, true));
    return QStringLiteral("An unfinished session decided%1: %2")
        .arg(when, DirectionText(kept.direction));
}

// A kept decision this session does not carry out: what it was, why not
// (`why`) and what the session does instead (`direction`).
QString ReplacedText(const KeptDecision& kept, const QString& why, int direction) {
    return QStringLiteral("%1. It is replaced: %2, so %3.")
        .arg(KeptDecisionText(kept), why, CourseText(direction));
}

// The station the handheld showed to the station check (`found`).
QString ShowsText(const QString& found) {
    return found.isEmpty() ? QStringLiteral("the PDA shows no station")
                           : QStringLiteral("the PDA shows station %1").arg(found);
}

// What is said above dialogs 176 and 179 when they are asked again.
struct Preface {
    QString before176;
    QString before179;
};

struct Matching {
    const platform::db::Workspace& workspace;
    const OwnerMatchHooks& hooks;
    platform::ui::Prompter& prompter;
    QString first;
    QString last;
    // The handheld said it was reset (or its last session failed), as it
    // told the session before any decision took it for reset.
    bool reportedReset = false;
    bool newUser = false;
    // This session decided how the sides meet; what an earlier one kept is
    // replaced by it.
    bool decidedHere = false;
    // What the decision taken up again says the PC's restore has done.
    bool numbersMoved = false;
    // Its direction and the tables whose part of it was done: kept with the
    // decision only while it is repeated.
    int takenUpDirection = 0;
    QStringList doneTables = {};
    QStringList begunTables = {};
    // What the person asked how the sides meet answered in this session, as
    // a direction (1 Yes, 2 No then OK); 0 while nobody was asked.
    int answered = 0;

    void ShowOwner() const {
        if (hooks.showOwner)
            hooks.showOwner(first, last);
    }
    void Log(const QString& line) const {
        if (hooks.appendLog)
            hooks.appendLog(line);
    }
    // In the log and on the error output: a kept decision this session does
    // not carry out, which nobody may be watching the window for.
    void Say(const QString& line) const {
        Log(line);
        std::fprintf(stderr, "Pivane: %s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }

    // The station check decides how the sides meet (`direction`, with the
    // station `station` the handheld is given; `found`: the one it showed)
    // in place of what an earlier session kept: said, and the check's
    // decision kept.
    bool KeepFromStationCheck(int direction, const QString& station, const QString& found) {
        KeptDecision kept;
        if (!decidedHere && ReadKeptDecision(kept) == KeptDecisionRead::Kept)
            Say(ReplacedText(kept, ShowsText(found), direction));
        // The person who answered must not find the other side's records
        // taken over without a word about it.
        if (answered != 0 && answered != direction) {
            QString line = AnswerReplacedText(answered, direction, station, false);
            line[0] = line[0].toUpper();
            Log(line + QLatin1Char('.'));
        }
        return Keep(direction, station);
    }

    // Keeps the direction just decided before the handheld hears anything of
    // it. False when it could not be kept: the session must then end before
    // it tells the handheld.
    bool Keep(int direction, const QString& station = {}) {
        KeptDecision decision;
        decision.direction = direction;
        decision.station = station;
        decision.restore = g_nPdaState == kPdaStateReset;
        decision.resetAccepted = g_bResetAccepted != 0;
        decision.decided = QDateTime::currentDateTime();
        decision.numbersMoved = numbersMoved;
        decision.answered = answered;
        if (direction == takenUpDirection) {
            decision.doneTables = doneTables;
            decision.begunTables = begunTables;
        }
        if (!KeepDecision(decision))
            return false;
        decidedHere = true;
        g_strDecisionDoneTables = decision.doneTables;
        g_strDecisionBegunTables = decision.begunTables;
        return true;
    }

    // A decision an earlier session kept and did not carry out to its end is
    // asked again, unless this session made one of its own or the handheld
    // does not show the station it was to be given with it (`station`: the
    // one the check found). What stands on either side may have changed
    // since, and no record's date tells that for certain: the question says
    // what was decided and when, and the answer replaces it. nullopt to go
    // on, else the session's ending.
    std::optional<OwnerMatch> TakeUpKeptDecision(const QString& station) {
        if (decidedHere)
            return std::nullopt;
        KeptDecision kept;
        QString why;
        switch (ReadKeptDecision(kept, &why)) {
        case KeptDecisionRead::None:
            return std::nullopt;
        case KeptDecisionRead::Unreadable: {
            const QString file =
                g_pAppDb ? QDir::toNativeSeparators(g_pAppDb->path()) : QStringLiteral("AppDB.mdb");
            const QString reason =
                QStringLiteral("What an unfinished session decided cannot be read from %1: %2.")
                    .arg(file, why);
            Log(reason);
            return AskHowTheSidesMeet({reason, reason}, station);
        }
        case KeptDecisionRead::Kept:
            break;
        }
        if (!kept.station.isEmpty() && kept.station != station) {
            Say(ReplacedText(kept,
                             ShowsText(station) +
                                 QStringLiteral(", not the station %1 that session was to give it")
                                     .arg(kept.station),
                             g_nSessionDirection));
            return std::nullopt;
        }
        if (kept.restore)
            g_nPdaState = kPdaStateReset;
        // A restore the station check decided gave the handheld its station
        // back because it showed none: it had lost its memory, and what it
        // holds of its own was made since, whatever station it shows now.
        if (kept.direction == 1 && !kept.station.isEmpty())
            g_bPdaLostStation = 2;
        numbersMoved = kept.numbersMoved;
        takenUpDirection = kept.direction;
        doneTables = kept.doneTables;
        begunTables = kept.begunTables;
        const QString decided = KeptDecisionText(kept) + QStringLiteral(". ");
        const Preface preface{decided + AnswersText(kept.direction),
                              decided + ClearAnswersText(kept.direction)};
        Log(preface.before176);
        return AskHowTheSidesMeet(preface, station);
    }

    // Dialog 176, and 179 after its No: how the sides meet, kept with
    // `station` before the handheld hears of it. `preface`, when given, is
    // said before each question. nullopt to go on, else the session's ending.
    std::optional<OwnerMatch> AskHowTheSidesMeet(const Preface& preface,
                                                 const QString& station = {}) {
        CRestoreFromPcDlg restore(g_nSessionDirection);
        restore.m_strReason = preface.before176;
        if (restore.DoModal(prompter) == kDialogOk) {
            // Only a handheld that says so was reset: one in its normal state
            // is asked because of what an earlier session kept.
            Log(reportedReset ? kResetAcceptedLogText
                              : QStringLiteral("As answered, ") + DirectionText(1));
            g_bResetAccepted = 1;
            answered = 1;
            if (!Keep(1, station))
                return OwnerMatch::OrdinaryEnding;
            return std::nullopt;
        }
        // Clearing resets the mailbox's counters too: not while the mailer
        // writes them.
        const std::unique_ptr<MailTurn> mail = TakeMailTurnOrEnd();
        if (!mail)
            return OwnerMatch::OrdinaryEnding;
        // Cleared back to the marks of the station this PC holds for the user,
        // known from its bookkeeping, also before the station check runs.
        CClearPcDlg clear(g_pAppDb.get(), StationFromBookkeeping());
        clear.m_strReason = preface.before179;
        if (clear.DoModal(prompter) != kDialogOk) {
            NoteEndedAtQuestion(restore.Request().text, clear.AnsweredUnattended());
            Log(SessionHost::kTerminatedByUser);
            return OwnerMatch::EarlyExitLogged;
        }
        g_nSessionDirection = 2;
        g_bResetAccepted = 0;
        answered = 2;
        if (!Keep(2, station))
            return OwnerMatch::OrdinaryEnding;
        return std::nullopt;
    }

    // Dialog 180. nullopt when the session goes on to the station check,
    // else its ending.
    std::optional<OwnerMatch> AskForUser(bool nameInUse) {
        CUserNotFoundDlg dialog;
        dialog.m_strFirstName = first;
        dialog.m_strLastName = last;
        dialog.m_bNameInUse = nameInUse ? 1 : 0;
        SyncBeep(platform::sound::Alert::Question);
        const int result = dialog.DoModal(prompter);
        if (dialog.m_bCancelledUnattended)
            NoteQuestionWaits(dialog.Request().text);
        if (result == CUserNotFoundDlg::Cancelled || !SessionGoesOn())
            return OwnerMatch::OrdinaryEnding;
        first = dialog.m_strFirstName;
        last = dialog.m_strLastName;
        g_bResetAccepted = 0;
        ShowOwner();
        if (OpenUserDatabases(first, last, workspace, prompter) != UserDbResult::Opened)
            return OwnerMatch::OrdinaryEnding;
        if (result == CUserNotFoundDlg::Created && g_nPdaState == kPdaStateNormal)
            newUser = true;
        if (result == CUserNotFoundDlg::Selected || result == CUserNotFoundDlg::Duplicated) {
            g_nPdaState = kPdaStateReset;
            g_nSessionDirection = 1;
            if (!Keep(1))
                return OwnerMatch::OrdinaryEnding;
        }
        return SettleSyncId();
    }

    // A reset handheld and a known user. nullopt to go on.
    std::optional<OwnerMatch> AcceptReset() {
        const QString owner = OwnerName(first, last);
        if (!UserHasSyncId(owner, QString())) {
            g_bResetAccepted = 1;
            return SettleSyncId();
        }
        if (const std::optional<OwnerMatch> ending = AskHowTheSidesMeet({}))
            return ending;
        return SettleSyncId();
    }

    std::optional<OwnerMatch> SettleSyncId() {
        AssignSyncId(OwnerName(first, last));
        if (!SessionGoesOn())
            return OwnerMatch::OrdinaryEnding;
        return std::nullopt;
    }

    OwnerMatch CheckStation() {
        QString found;
        const StationDecided keep = [this, &found](StationCheck result, const QString& station) {
            return KeepFromStationCheck(result == StationCheck::TookStation ? 2 : 1, station,
                                        found);
        };
        switch (CheckStationFor(OwnerName(first, last), prompter, keep, &found)) {
        case StationCheck::TookStation:
            g_nSessionDirection = 2;
            break;
        case StationCheck::GaveBack:
            g_nSessionDirection = 1;
            g_bPdaLostStation = 1;
            break;
        case StationCheck::Cancelled:
            return OwnerMatch::EarlyExit;
        case StationCheck::Unknown:
            return OwnerMatch::OrdinaryEnding;
        case StationCheck::Unchanged:
            break;
        }
        if (const std::optional<OwnerMatch> ending = TakeUpKeptDecision(found))
            return *ending;
        return newUser ? OwnerMatch::NewUser : OwnerMatch::Matched;
    }

    OwnerMatch Decide(UserDbResult opened) {
        reportedReset = g_nPdaState == kPdaStateReset;
        std::optional<OwnerMatch> ending;
        switch (opened) {
        case UserDbResult::Opened:
            if (g_nPdaState == kPdaStateNormal) {
                if (!UserHasSyncId(OwnerName(first, last), g_strSyncId))
                    ending = AskForUser(true);
            } else if (g_nPdaState == kPdaStateReset) {
                ending = AcceptReset();
            }
            break;
        case UserDbResult::NoSuchUser:
            ending = AskForUser(false);
            break;
        default:
            return OwnerMatch::OrdinaryEnding;
        }
        if (ending)
            return *ending;
        return CheckStation();
    }
};

} // namespace

OwnerMatch DecideOwner(const platform::db::Workspace& workspace, QString& first, QString& last,
                       UserDbResult opened, const OwnerMatchHooks& hooks,
                       platform::ui::Prompter& prompter) {
    Matching matching{workspace, hooks, prompter, first, last};
    const OwnerMatch ending = matching.Decide(opened);
    first = matching.first;
    last = matching.last;
    return ending;
}

QString ReadPdaSyncIdForSession() {
    const std::optional<QString> syncId = ReadPdaSyncId();
    if (!syncId) {
        g_bSessionAlive = 0;
        return {};
    }
    return syncId->left(kSyncIdLength);
}

// --- the session dialog's side ------------------------------------------------

namespace {

OwnerMatchHooks SessionHooks(SessionHost& dlg) {
    OwnerMatchHooks hooks;
    hooks.showOwner = [&dlg](const QString& first, const QString& last) {
        dlg.m_strPdaUser = kPdaUserText + QStringLiteral(": ") + OwnerName(first, last);
        dlg.SetStatus(dlg.m_strPdaUser);
        dlg.SetOwnerLabel(OwnerName(first, last));
    };
    hooks.appendLog = [&dlg](const QString& line) { dlg.AppendLog(line); };
    return hooks;
}

} // namespace

OwnerMatch DecideOwner(SessionHost& host, QString& first, QString& last, UserDbResult opened) {
    const OwnerMatch ending =
        DecideOwner(host.SessionWorkspace(), first, last, opened, SessionHooks(host));
    if (ending == OwnerMatch::NewUser)
        host.m_bNewUser = 1;
    return ending;
}

int CheckStation(SessionHost&, const QString& userName) {
    return static_cast<int>(CheckStationFor(userName));
}
