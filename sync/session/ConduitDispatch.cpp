/*
 * Runs one conduit of a session at a time and tells the log and the handheld how it ended. A fixed
 * table gives each conduit its names, status bytes, flags and routines; a changeable copy of the
 * routines is what a dispatch calls. The dispatcher reads the stored option, lets the session's
 * direction override it, runs the matching routine, then either reports a failure or moves the
 * last-sync date and reports success. Conduits that share one OK line also share a count of failed
 * steps taken when their group begins, so they must be dispatched in table order. System follows a
 * path of its own, with backup and restore steps instead of conduit routines.
 */
#include "sync/session/ConduitDispatch.h"

#include "sync/conduits/Anniversary.h"
#include "sync/conduits/Email.h"
#include "sync/conduits/EmailMessage.h"
#include "sync/conduits/Expense.h"
#include "sync/conduits/ExpenseType.h"
#include "sync/conduits/Memo.h"
#include "sync/conduits/Phonebook.h"
#include "sync/conduits/Sketch.h"
#include "sync/conduits/ToDo.h"
#include "sync/conduits/Voice.h"
#include "sync/host/SessionHost.h"
#include "sync/host/SessionOutcome.h"
#include "sync/host/SessionState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/SyncCounter.h"
#include "sync/profiles/MailTurn.h"
#include "sync/profiles/SyncMarks.h"
#include "sync/records/ConduitHelpers.h"
#include "sync/records/FailedSteps.h"
#include "sync/scheduling/RepeatConduits.h"
#include "sync/scheduling/SchedulerConduit.h"
#include "sync/session/SessionSteps.h"

#include <QThread>

using platform::db::DbError;
using platform::db::Recordset;
using platform::db::RecordsetType;

namespace {

ConduitRow row(ConduitId id, const char* logName, const char* failLogName, const char* appDbRow,
               const char* statusText, const char* lastSyncRow, int okByte, int failByte,
               bool logCounts, bool logOk, FailurePing ping = FailurePing::OnePing) {
    // The values are matched to the fields of ConduitRow by position, so the order here must
    // follow the struct. The 2 is the option for a conduit without a row in ApplicationDB:
    // handheld to PC. The flags and routines left empty at the end are filled in by makeTable for
    // the rows that need them.
    ConduitRow r{id,
                 QString::fromLatin1(logName),
                 QString::fromLatin1(failLogName),
                 QString::fromLatin1(appDbRow),
                 QString::fromLatin1(statusText),
                 QString::fromLatin1(lastSyncRow),
                 2,
                 okByte,
                 failByte,
                 logCounts,
                 logOk,
                 ping,
                 false,
                 false,
                 {},
                 false};
    return r;
}

// Rows must stand in the order of the ConduitId values, because the id is used as the index and
// startsGroup looks at the row before. A success byte of 0 means the group goes on: Scheduler and
// Scheduler Repeat have 0, and Scheduler Exception sends 0x66 for all three. Each member of a
// group has the same failure byte, so the handheld can be told of a failure at any of them.
std::array<ConduitRow, kConduitCount> makeTable() {
    const char* scheduler = "Synchronizing Scheduler...";
    const char* expense = "Synchronizing Expense...";
    std::array<ConduitRow, kConduitCount> t{
        row(ConduitId::System, "System", "System", "System", "Restoring System...", "", 0x6D, 0x81,
            false, true),
        row(ConduitId::Scheduler, "Scheduler", "Scheduler", "Scheduler", scheduler, "Scheduler", 0,
            0x7A, true, false),
        row(ConduitId::SchRepeat, "Scheduler Repeat", "Scheduler Repeat", "Scheduler", scheduler,
            "SchRepeat", 0, 0x7A, true, false),
        // The group's last member speaks for the whole group when it succeeds.
        row(ConduitId::SchException, "Scheduler", "Scheduler Exception", "Scheduler", scheduler,
            "SchException", 0x66, 0x7A, false, true),
        row(ConduitId::ExpenseType, "Expense Type", "Expense Type", "Expense", expense,
            "ExpenseTypeNumberName", 0, 0x7F, true, false),
        row(ConduitId::Expense, "Expense", "Expense", "Expense", expense, "Expense", 0x6B, 0x7F,
            true, true),
        row(ConduitId::Anniversary, "Anniversaries", "Anniversaries", "Anniversary",
            "Synchronizing Anniversaries ...", "Anniversary", 0x69, 0x7D, true, true),
        row(ConduitId::Phonebook, "Phonebook", "Phonebook", "Phonebook",
            "Synchronizing PhoneBook...", "Phonebook", 0x65, 0x79, true, true,
            FailurePing::PauseThenAlways),
        row(ConduitId::Email, "Email", "Email", "Email", "Synchronizing E-Mail address book...",
            "Email", 0, 0x78, true, false),
        row(ConduitId::EmailMessage, "EMail Message", "EMail Message", "EmailMessage",
            "Synchronizing E-Mail messages...", "EmailMessage", 0x64, 0x78, true, true),
        row(ConduitId::Memo, "Memo", "Memo", "Memo", "Synchronizing Memo...", "Memo", 0x6C, 0x80,
            true, true, FailurePing::TwoPingsSecondOk),
        row(ConduitId::Sketch, "Sketch", "Sketch", "Sketch", "Synchronizing Sketch...", "Sketch",
            0x6A, 0x7E, true, true),
        row(ConduitId::ToDo, "To Do List", "To Do List", "ToDo", "Synchronizing To Do List...",
            "ToDo", 0x68, 0x7C, true, true),
        row(ConduitId::Voice, "Voice Memo", "Voice Memo", "Voice", "Synchronizing Voice Memo...",
            "Voice", 0x67, 0x7B, true, true, FailurePing::PauseThenAlways),
    };
    // The conduits' own routines; a row without them skips as if its option
    // were 0.
    t[static_cast<std::size_t>(ConduitId::Scheduler)].modes = {
        SyncSchedulerPcToPda, SyncSchedulerPdaToPc, SyncSchedulerTwoWay, {}};
    t[static_cast<std::size_t>(ConduitId::ExpenseType)].modes = {
        SyncExpenseTypePcToPda, SyncExpenseTypePdaToPc, SyncExpenseTypeTwoWay, {}};
    t[static_cast<std::size_t>(ConduitId::Expense)].modes = {
        SyncExpensePcToPda, SyncExpensePdaToPc, SyncExpenseTwoWay, ExpenseConduit().afterSuccess};
    t[static_cast<std::size_t>(ConduitId::SchRepeat)].modes = {
        SyncSchRepeatPcToPda, SyncSchRepeatPdaToPc, SyncSchRepeatTwoWay, {}};
    t[static_cast<std::size_t>(ConduitId::SchException)].modes = {
        SyncSchExceptionPcToPda, SyncSchExceptionPdaToPc, SyncSchExceptionTwoWay, {}};
    t[static_cast<std::size_t>(ConduitId::Anniversary)].modes = {
        SyncAnniversaryPcToPda, SyncAnniversaryPdaToPc, SyncAnniversaryTwoWay,
        AnniversaryConduit().afterSuccess};
    t[static_cast<std::size_t>(ConduitId::ToDo)].modes = {
        SyncToDoPcToPda, SyncToDoPdaToPc, SyncToDoTwoWay, {}};
    t[static_cast<std::size_t>(ConduitId::Phonebook)].modes = {
        SyncPhonebookPcToPda, SyncPhonebookPdaToPc, SyncPhonebookTwoWay, {}};
    t[static_cast<std::size_t>(ConduitId::Email)].modes = {
        SyncEmailPcToPda, SyncEmailPdaToPc, SyncEmailTwoWay, {}};
    auto& mail = t[static_cast<std::size_t>(ConduitId::EmailMessage)];
    mail.modes = {SyncEmailMessagePcToPda, SyncEmailMessagePdaToPc, SyncEmailMessageTwoWay, {}};
    mail.mailTables = true;
    t[static_cast<std::size_t>(ConduitId::Memo)].modes = {
        SyncMemoPcToPda, SyncMemoPdaToPc, SyncMemoTwoWay, MemoConduit().afterSuccess};
    auto& sketch = t[static_cast<std::size_t>(ConduitId::Sketch)];
    sketch.modes = {SyncSketchPcToPda, SyncSketchPdaToPc, SyncSketchTwoWay,
                    SketchConduit().afterSuccess};
    sketch.clearRemaining = true;
    auto& voice = t[static_cast<std::size_t>(ConduitId::Voice)];
    voice.modes = {SyncVoicePcToPda, SyncVoicePdaToPc, SyncVoiceTwoWay, {}};
    voice.clearRemaining = true;
    // Option 3 picks the two-way routine, so Voice without a stored row syncs both ways while the
    // other conduits copy from the handheld.
    voice.missingRowOption = 3;
    voice.directionOnlyBeforeReset = true;
    return t;
}

// The stop test of every dispatcher: false when the session must not go on.
bool sessionGoesOn() {
    return SessionGoesOn();
}

// The option stored for `row`: the missing-row default, or nullopt when
// ApplicationDB cannot be read.
std::optional<int> storedSyncOption(const ConduitRow& row) {
    // An empty result means the option is unknown, which differs from 0, switched off:
    // RunConduitDispatch gives up with 1, while RunSystemStep falls back to the missing-row
    // option.
    if (!g_pAppDb || !g_pAppDb->isOpen())
        return std::nullopt;
    try {
        const Recordset rows = g_pAppDb->openRecordset(
            RecordsetType::Snapshot,
            QStringLiteral("select SyncOption, LastPDA from ApplicationDB where DatabaseName = ?"),
            {row.appDbRow});
        if (rows.isEof())
            return row.missingRowOption;
        const QVariant value = rows.value(0);
        // A Null option reads as 0, as a 32-bit integer field would.
        return value.isNull() ? 0 : static_cast<qint32>(value.toLongLong());
    } catch (const DbError& e) {
        ReportFailedStep(QStringLiteral("Sync option of %1 not read").arg(row.appDbRow), e);
        return std::nullopt;
    }
}

// Directions 1 and 2 have the same meaning as options 1 and 2, so the direction can stand in for
// the option: a stored 3 with direction 1 becomes 1. A stored 0 is replaced too. Any other
// direction leaves the stored option in force, as does an accepted reset for a row with
// directionOnlyBeforeReset.
int applyDirection(const ConduitRow& row, int option) {
    if (g_nSessionDirection != 1 && g_nSessionDirection != 2)
        return option;
    if (row.directionOnlyBeforeReset && g_bResetAccepted)
        return option;
    return g_nSessionDirection;
}

void pauseMs(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

// The counters are shared by the conduits and reset when the next dispatch begins, so these lines
// must be written before that.
void logCounts(SessionHost& dlg, const QString& name) {
    dlg.AppendLog(name + QLatin1Char(' ') + kSyncToPdaText + QStringLiteral(": ") +
                  QString::number(SyncCounter(SyncCounterOp::SentToPda)));
    dlg.AppendLog(name + QLatin1Char(' ') + kSyncToPcText + QStringLiteral(": ") +
                  QString::number(SyncCounter(SyncCounterOp::StoredOnPc)));
}

// The failed steps counted when the running group's first dispatcher began:
// one OK line speaks for a whole group (Scheduler, Expense, E-mail), so a
// step of any of its members that failed keeps it from saying OK.
int s_failedStepsBeforeGroup = 0;

// SchRepeat follows Scheduler, whose success byte is 0, and so continues its group; ExpenseType
// follows SchException with 0x66 and starts a new one. The index test also keeps System from
// reading before the start of the table.
bool startsGroup(ConduitId id) {
    const auto index = static_cast<std::size_t>(id);
    // System is a group of its own; the rest group until a member that sends
    // the success byte for them.
    return index <= 1 || ConduitTable()[index - 1].okByte != 0;
}

// Every step since the group began went through.
bool groupWentThrough() {
    // Valid only if the group's first member was dispatched first, since later members leave the
    // starting count alone.
    return FailedStepCount() == s_failedStepsBeforeGroup;
}

// The line that speaks for a database: "<name> OK" or "<name> Fail". A
// database that failed is told by the session's end too.
void logOutcome(SessionHost& dlg, const QString& name, bool ok) {
    dlg.AppendLog(name + QLatin1Char(' ') + (ok ? kOkText : kFailText));
    if (!ok)
        NoteDatabaseFailed(name);
}

// Anything but 1 and 2 gives the two-way routine, 0 included, so the caller must test for 0
// itself. The pointer leads into `modes`, which has to outlive it.
const ConduitRoutine* routineFor(const ConduitModes& modes, int option) {
    if (option == 1)
        return &modes.pcToPda;
    if (option == 2)
        return &modes.pdaToPc;
    return &modes.twoWay;
}

} // namespace

const std::array<ConduitRow, kConduitCount>& ConduitTable() {
    static const std::array<ConduitRow, kConduitCount> table = makeTable();
    return table;
}

const ConduitRow& ConduitRowOf(ConduitId id) {
    return ConduitTable()[static_cast<std::size_t>(id)];
}

// A copy apart from the constant table: a routine replaced here changes what the dispatcher runs,
// while the table keeps the original wiring. It is filled from the table on first use.
ConduitModeTable& ActiveConduitModes() {
    static ConduitModeTable modes = [] {
        ConduitModeTable wired;
        WireConduitModes(wired);
        return wired;
    }();
    return modes;
}

ConduitModes& ActiveConduitModes(ConduitId id) {
    return ActiveConduitModes()[static_cast<std::size_t>(id)];
}

// Overwrites the entry of each table row, so routines replaced earlier are lost.
void WireConduitModes(ConduitModeTable& modes) {
    for (const ConduitRow& row : ConduitTable())
        modes[static_cast<std::size_t>(row.id)] = row.modes;
}

// Gives -1 when the option cannot be read, to keep that apart from 0. Unlike a dispatch, it does
// not check whether a routine exists or the mail turn can be had.
int ReadSessionSyncOption(const ConduitRow& row) {
    const std::optional<int> stored = storedSyncOption(row);
    if (!stored)
        return -1;
    return applyDirection(row, *stored);
}

// Returns 0 for a conduit that succeeded or was skipped, nonzero otherwise. The early returns of
// 1, for a stopped session or an unreadable option, come before the failure block, so they neither
// ping the handheld nor log anything.
int RunConduitDispatch(SessionHost& dlg, ConduitId id) {
    if (id == ConduitId::System)
        return RunSystemStep(dlg);
    const ConduitRow& row = ConduitRowOf(id);
    if (startsGroup(id))
        s_failedStepsBeforeGroup = FailedStepCount();
    SyncCounter(SyncCounterOp::Reset);
    if (!sessionGoesOn())
        return 1;
    const std::optional<int> stored = storedSyncOption(row);
    if (!stored)
        return 1;
    if (!sessionGoesOn())
        return 1;
    int option = applyDirection(row, *stored);

    // A conduit without the routine skips as if switched off.
    const ConduitModes modes = ActiveConduitModes(id);
    // Points into the local copy, so a change to the active modes while the routine runs does not
    // affect this dispatch.
    const ConduitRoutine* routine = routineFor(modes, option);
    if (option != 0 && !*routine)
        option = 0;
    // Held through the bookkeeping below as well. Without it the conduit is
    // left for the next session as if switched off: the records stay as they
    // are on both sides and its marks do not move (the turn said why).
    std::unique_ptr<MailTurn> mail;
    // The turn is asked for last, so a conduit that is switched off or has no routine never takes
    // it.
    if (option != 0 && row.mailTables && !(mail = TakeMailTurn()))
        option = 0;

    int result = 0;
    if (option != 0) {
        dlg.SetStatus(row.statusText);
        PumpSessionMessages(dlg);
        // Options 1 and 2 copy one way; only the two-way sync needs this preparation, and it must
        // come before the routine.
        if (option != 1 && option != 2)
            BeginTwoWaySync(g_pCurrentDb.get(), row.lastSyncRow);
        result = (*routine)(dlg);
        if (row.clearRemaining)
            dlg.ClearRemaining();
    }
    // A full handheld counts as a failure even when the routine returned 0. The test stands
    // outside the option block, so it covers a skipped conduit as well.
    if (g_bPdaMemoryFull)
        result = 1;

    if (result != 0) {
        bool sendByte = false;
        // The failure byte normally needs an acknowledged ping. With PauseThenAlways the answer is
        // ignored and the byte goes out regardless; with TwoPingsSecondOk only the second answer
        // decides. The log lines below are written in either case, and the last-sync date is not
        // moved.
        switch (row.failurePing) {
        case FailurePing::PauseThenAlways:
            pauseMs(50);
            PdaCmdPing();
            sendByte = true;
            break;
        case FailurePing::TwoPingsSecondOk:
            PdaCmdPing();
            sendByte = PdaCmdPing() == kPdaAcknowledged;
            break;
        case FailurePing::OnePing:
            sendByte = PdaCmdPing() == kPdaAcknowledged;
            break;
        }
        if (sendByte)
            PdaCmdSendStatus(row.failByte);
        if (row.logCounts)
            logCounts(dlg, row.failLogName);
        logOutcome(dlg, row.failLogName, false);
        return result;
    }
    // A skipped conduit ends here, before its last-sync date could move and without a ping or a
    // log line.
    if (option == 0)
        return 0;

    SetLastSyncDate(row.lastSyncRow);
    PdaCmdPing();
    // A member with success byte 0 sends only the ping; the byte is left to the last member of its
    // group.
    if (row.okByte != 0)
        PdaCmdSendStatus(row.okByte);
    if (row.logCounts)
        logCounts(dlg, row.logName);
    // Runs before the outcome line, so a step that fails and is counted here still turns that line
    // into Fail. The return value stays 0 even then.
    if (modes.afterSuccess)
        modes.afterSuccess(dlg);
    if (row.logOk)
        logOutcome(dlg, row.logName, groupWentThrough());
    return 0;
}

int RunSystemStep(SessionHost& dlg) {
    const ConduitRow& row = ConduitRowOf(ConduitId::System);
    s_failedStepsBeforeGroup = FailedStepCount();
    int option = 0;
    // Captures `option` by reference and so sees its value at the time of the call: a stop before
    // the option is read, or with System switched off, sends the failure byte but logs no Fail
    // line.
    const auto fail = [&] {
        if (option != 0)
            logOutcome(dlg, row.logName, false);
        PdaCmdPing();
        PdaCmdSendStatus(row.failByte);
        return 1;
    };
    if (!sessionGoesOn())
        return fail();
    // An unreadable ApplicationDB backs up, as a missing row does: the
    // handheld's data is only ever copied to the PC then.
    option = applyDirection(row, storedSyncOption(row).value_or(row.missingRowOption));
    if (!sessionGoesOn())
        return fail();

    const SessionSteps& steps = ActiveSessionSteps();
    // Any option but 1 picks the backup; 0 does too, but is filtered out below before anything
    // runs. A missing routine counts as switched off, and the success byte is still sent.
    const auto& routine = option == 1 ? steps.restoreJotDatabases : steps.backupJotDatabases;
    if (!routine)
        option = 0;
    if (option == 1) {
        dlg.SetStatus(kRestoringSystemText);
        PumpSessionMessages(dlg);
        routine(dlg);
    } else if (option != 0) {
        dlg.SetStatus(kBackingUpSystemText);
        PumpSessionMessages(dlg);
        routine(dlg);
    }

    PdaCmdPing();
    if (!sessionGoesOn())
        return fail();
    // The routine hands back no result that is looked at, so the outcome rests on the failed steps
    // counted since this step began.
    if (option != 0)
        logOutcome(dlg, row.logName, groupWentThrough());
    PdaCmdSendStatus(row.okByte);
    if (!sessionGoesOn())
        return fail();
    return 0;
}
