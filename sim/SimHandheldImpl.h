#pragma once
// Private to the simulator: the state behind SimHandheld and the serving
// thread's machinery. Command handlers live in SimCommands.cpp (and, as the
// simulator grows, in further files of handlers) and register in one table.

#include "sim/PtyLink.h"
#include "sim/SimHandheld.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <thread>

namespace sim {

// Thrown inside the serving thread when it must stop (stop() or a cut link);
// caught at the top of the thread.
struct LinkClosed {};

// One request in progress: the fault it may use and what the log will say.
struct Exchange {
    Command command = Command::Unknown;
    std::uint8_t opcode = 0;
    std::optional<Fault> fault;
    bool singleReply = true;
    CommandLogEntry entry;
};

// What became of a reply the handler asked to send.
enum class SendOutcome {
    Sent,     // as asked (possibly late)
    Replaced, // a refusal byte went in its place
    Withheld, // silence
};

struct CommandSpec;

struct SimHandheld::Impl {
    using Clock = std::chrono::steady_clock;

    // --- shared with the caller's thread; guarded by mutex -----------------
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string firstName = "Kavri";
    std::string lastName = "Owner";
    PdaState state = PdaState::Normal;
    // A session asked the state and has not closed yet: should it never
    // close, the next session hears "last session failed".
    bool sessionUnclosed = false;
    // The state stays as set, whatever sessions come (holdState).
    bool stateHeld = false;
    std::optional<SimDateTime> clock;
    Phase phase = Phase::Idle;
    std::map<std::string, SimDatabase> databases;
    std::uint32_t nextHandle = 0x00A10010;
    std::optional<std::size_t> memoryCapacity;
    std::optional<std::size_t> applicationLimit;
    std::vector<SimApplication> applications;
    bool phaseChecks = true;
    std::vector<TranscriptEntry> transcript;
    bool transcriptEnabled = true;
    std::size_t bytesToPc = 0;
    std::size_t bytesFromPc = 0;
    std::optional<std::chrono::nanoseconds> byteTime; // reply pacing
    std::vector<CommandLogEntry> log;
    bool commandLogEnabled = true;
    std::size_t unloggedCommands = 0; // served while the log was off
    // A reply went out whose exchange is not in the log yet: the PC may
    // already act on it, so a look at the log waits for the entry.
    std::atomic<bool> replyUnlogged{false};
    // Keeps the entry, or with the log off only counts it. Under the mutex.
    void note(CommandLogEntry entry) {
        if (commandLogEnabled) {
            log.push_back(std::move(entry));
        } else {
            ++unloggedCommands;
        }
    }
    int checksumErrors = 0;
    struct ArmedFault {
        Command command;
        Fault fault;
        int remaining; // <= 0: until cleared
    };
    std::vector<ArmedFault> commandFaults;
    std::optional<Fault> nextFault;
    // Answered requests still served before the handheld falls silent.
    std::optional<int> repliesLeft;
    int attentionRequests = 0;
    // The serving thread waits for the next request with nothing of the
    // PC's taken in and unserved; cleared before it reads the line.
    bool awaitingRequest = false;
    // The same inside an exchange too: it waits for any of the PC's bytes
    // (a request, or the PC's part of the exchange it is in) with all it took
    // in served; cleared before it reads the line.
    bool waitingForPc = false;
    // It waits for room on the line for a reply the PC does not read: nothing
    // it could serve moves until the PC reads.
    bool waitingForRoom = false;
    // Bytes the PC wrote that the serving thread has not read. Asked of the
    // line's poll, which also sees bytes the kernel is still handing over
    // (FIONREAD does not).
    bool unreadFromPc() const;
    std::chrono::milliseconds requestTimeout{5000};
    std::chrono::milliseconds transferTimeout{30000};
    bool cut = false;
    std::string devicePath;
    std::string deviceLink;

    // --- owned by start()/stop(); used by the serving thread ----------------
    std::unique_ptr<PtyLink> link;
    UniqueFd wake; // eventfd that interrupts poll()
    std::thread thread;
    std::atomic<bool> stopping{false};
    Clock::time_point started;

    // --- serving thread only ----------------------------------------------
    std::deque<std::uint8_t> input;
    Clock::time_point lineFreeAt; // when the last paced byte has left

    void serve();
    void poke();
    // Waits for input, requests or the deadline, whichever comes first.
    void pump(std::optional<Clock::time_point> deadline);
    std::optional<std::uint8_t> nextByte(std::optional<Clock::time_point> deadline);
    // Reads the rest of a request; false when it did not all come in time.
    bool readRequest(std::size_t count, Bytes& out);
    void write(const Bytes& bytes);
    void writeNow(const std::uint8_t* bytes, std::size_t count);
    void record(Direction direction, const std::uint8_t* bytes, std::size_t count);
    void unrecordTail(std::size_t count);
    void waitFor(std::chrono::milliseconds delay);
    void cutLink();

    void dispatch(std::uint8_t opcode);
    std::optional<Fault> takeFault(Command command, bool answered);
    // Once a request's record id is known: a fault armed for that record (and
    // that command) is taken, unless the request already has one.
    void takeRecordFault(Exchange& ex, std::uint32_t id, std::uint32_t handle);
    // What send() will do with a reply at `point`, without doing it: state
    // changes are made before the reply goes out, so a PC that has the reply
    // already sees them.
    SendOutcome planned(const Exchange& ex, FaultPoint point, int block = 0) const;
    // Sends a reply unless the exchange's fault stands in for it at `point`
    // (and, at FaultPoint::Block, for block `block`).
    SendOutcome send(Exchange& ex, const Bytes& bytes, FaultPoint point, int block = 0);
    void finish(Exchange& ex);

    // --- helpers of the record and database handlers (SimRecordCommands.cpp)
    // Appends to the log entry's result, blank-separated.
    static void note(Exchange& ex, const std::string& text);
    // Reads `count` further request bytes into `out` (replacing it); on a
    // time-out notes what was missing and returns false.
    bool readPart(Exchange& ex, std::size_t count, Bytes& out, const char* what);
    // The same with the transfer time-out: for what the PC sends after it has
    // waited on the handheld itself.
    bool readPartPatiently(Exchange& ex, std::size_t count, Bytes& out, const char* what);
    // Reads up to and including a zero byte; `out` gets the bytes before it.
    bool readText(Exchange& ex, std::size_t max, Bytes& out, const char* what);
    // Reads one byte and checks it is the expected sub-command; a wrong byte
    // is put back so that it can start the next request.
    bool readSubCommand(Exchange& ex, std::uint8_t expected);
    // Compares the PC's two checksum bytes with the sum of `covered`; a
    // mismatch is counted and noted.
    bool checksumMatches(Exchange& ex, std::span<const std::uint8_t> covered, const Bytes& sum,
                         const char* what);
    // Waits (transfer time-out) for one of `wanted` from the PC. Anything else
    // is put back to start the next request, and nullopt comes back.
    std::optional<std::uint8_t> awaitPc(Exchange& ex, std::initializer_list<std::uint8_t> wanted,
                                        const std::string& what);
    // Caller holds the mutex.
    SimDatabase* databaseByHandle(std::uint32_t handle);
    std::size_t usedMemoryLocked() const;
    bool fitsLocked(std::size_t more, std::size_t freed = 0) const;
    bool inPhaseLocked(Phase wanted) const;
    std::uint32_t takeHandleLocked();

    // Handlers (SimCommands.cpp).
    void handleSimple(const CommandSpec& def, Exchange& ex);
    void handleQueryState(const CommandSpec& def, Exchange& ex);
    void handleSetClock(const CommandSpec& def, Exchange& ex);
    void handleGetOwnerNames(const CommandSpec& def, Exchange& ex);
    void handleEndSession(const CommandSpec& def, Exchange& ex);
    void handleUnanswered(const CommandSpec& def, Exchange& ex);
    // SimRecordCommands.cpp
    void handleOpenDatabase(const CommandSpec& def, Exchange& ex);
    void handleListRecords(const CommandSpec& def, Exchange& ex);
    void handleReadRecord(const CommandSpec& def, Exchange& ex);
    void handleReadField(const CommandSpec& def, Exchange& ex);
    void handleDeleteRecord(const CommandSpec& def, Exchange& ex);
    void handleSetNextRecordId(const CommandSpec& def, Exchange& ex);
    void handleSetIdRange(const CommandSpec& def, Exchange& ex);
    // SimWriteCommands.cpp
    void handleWriteRecord(const CommandSpec& def, Exchange& ex);
    void handleCreateDatabase(const CommandSpec& def, Exchange& ex);
    void handleAddDatabaseRecords(const CommandSpec& def, Exchange& ex);
    void handleInstallApplication(const CommandSpec& def, Exchange& ex);
};

// One row of the command table: what an opcode is and who answers it.
struct CommandSpec {
    Command command;
    void (SimHandheld::Impl::*handler)(const CommandSpec&, Exchange&);
    std::uint8_t reply = 0;     // the single reply byte, where there is one
    std::optional<Phase> phase; // the phase a phase command enters
    bool answered = true;       // false: the handheld never replies
};

// nullptr for bytes that start no request.
const CommandSpec* findCommand(std::uint8_t opcode);

std::string hexByte(std::uint8_t b);
std::string hex32(std::uint32_t v);
// A handheld text for the log: printable ASCII as is, the rest as \xHH.
std::string quoted(const std::string& s);
std::string quoted(const Bytes& s);

// Record bodies travel in blocks of this size.
inline constexpr std::size_t kBlockSize = 2048;

} // namespace sim
