#pragma once
// One dispatcher per handheld database, and the System step. A dispatcher
// reads the database's sync option, lets the session-wide direction override
// it, runs one of the conduit's three mode routines, then tells the handheld
// how it went with a status byte and the log with the record counts.
//
// The dispatchers differ only in data, so they are rows of one table, in the
// order the session runs them (makeTable() in ConduitDispatch.cpp); the driver
// loops over it. A row names its conduit's three mode routines, e.g.
//     t[Memo].modes = {SyncMemoPcToPda, SyncMemoPdaToPc, SyncMemoTwoWay, {}};
// A row without them skips as if its option were 0. The routines are looked
// up at dispatch time in ActiveConduitModes(), which tests replace.
// The System step takes its two routines from SessionSteps (SessionSteps.h).

#include <QString>
#include <array>
#include <cstddef>
#include <functional>

class SessionHost;

// In the order the session runs them (System runs first after a reset and
// last otherwise).
enum class ConduitId : int {
    System,
    Scheduler,
    SchRepeat,
    SchException,
    ExpenseType,
    Expense,
    Anniversary,
    Phonebook,
    Email,
    EmailMessage,
    Memo,
    Sketch,
    ToDo,
    Voice,
};
inline constexpr std::size_t kConduitCount = 14;

// What a dispatcher does when its conduit failed, before the failure byte.
enum class FailurePing : int {
    OnePing,          // ping; the byte only when the ping was answered
    PauseThenAlways,  // 50 ms, ping, the byte whatever the ping gave
    TwoPingsSecondOk, // ping twice; the byte when the second was answered
};

// A mode routine: 0 success, nonzero failure or stop.
using ConduitRoutine = std::function<int(SessionHost&)>;

struct ConduitModes {
    ConduitRoutine pcToPda; // option 1: the desktop overrides the handheld
    ConduitRoutine pdaToPc; // option 2: the handheld overrides the desktop
    ConduitRoutine twoWay;  // any other option
    // Runs after the count lines of a success, before its OK line (the
    // expense currencies), so that a step of it that fails is not followed by
    // an OK.
    std::function<void(SessionHost&)> afterSuccess;
};

struct ConduitRow {
    ConduitId id;
    QString logName;      // names the count lines and the OK line
    QString failLogName;  // names the failure lines
    QString appDbRow;     // ApplicationDB.DatabaseName holding the option
    QString statusText;   // shown before the mode routine (System: option 1)
    QString lastSyncRow;  // the table's bookkeeping row: two-way and LastDate
    int missingRowOption; // the option when the row is missing
    int okByte;           // 0: a group member that is not the group's last
    int failByte;
    bool logCounts; // the two count lines on success
    bool logOk;     // the OK line on success
    FailurePing failurePing;
    bool clearRemaining;           // Sketch and Voice keep a remaining count
    bool directionOnlyBeforeReset; // Voice: an accepted restore keeps its option
    ConduitModes modes;            // the conduit's own routines
    // The conduit writes the user's mail tables, which the mailer writes too:
    // it runs in the mail's turn (sync/profiles/MailTurn.h), or not at all.
    bool mailTables = false;
};

// The fourteen rows, System first, in ConduitId order.
const std::array<ConduitRow, kConduitCount>& ConduitTable();
const ConduitRow& ConduitRowOf(ConduitId id);

// The log texts.
inline const QString kSyncToPdaText = QStringLiteral("Sync to PDA");
inline const QString kSyncToPcText = QStringLiteral("Sync To PC");
inline const QString kOkText = QStringLiteral("OK");
inline const QString kFailText = QStringLiteral("Fail");
inline const QString kRestoringSystemText = QStringLiteral("Restoring System...");
inline const QString kBackingUpSystemText = QStringLiteral("Backing up System...");

// The routines the running program uses, by ConduitId: the rows' own, taken
// once, on first use.
using ConduitModeTable = std::array<ConduitModes, kConduitCount>;
ConduitModeTable& ActiveConduitModes();
ConduitModes& ActiveConduitModes(ConduitId id);
void WireConduitModes(ConduitModeTable& modes);

// For tests: replaces the active routines for its lifetime.
class ConduitModesOverride {
public:
    explicit ConduitModesOverride(ConduitModeTable modes) : m_saved(ActiveConduitModes()) {
        ActiveConduitModes() = std::move(modes);
    }
    ~ConduitModesOverride() { ActiveConduitModes() = std::move(m_saved); }
    ConduitModesOverride(const ConduitModesOverride&) = delete;
    ConduitModesOverride& operator=(const ConduitModesOverride&) = delete;

private:
    ConduitModeTable m_saved;
};

// The sync option of `row` for this session: the ApplicationDB row's value
// (missing row: the table's default), replaced by g_nSessionDirection when it
// is 1 or 2. -1 when ApplicationDB cannot be read.
int ReadSessionSyncOption(const ConduitRow& row);

// Runs one conduit's dispatcher: 0 success or skipped, nonzero failure. A
// success whose steps did not all go through (FailedSteps.h: since the first
// dispatcher of its group began; a record that did not cross counts) logs
// "Fail" where it would log "OK". Each "Fail" is noted for the session's end
// (NoteDatabaseFailed).
int RunConduitDispatch(SessionHost& dlg, ConduitId id);
// The System step.
int RunSystemStep(SessionHost& dlg);
