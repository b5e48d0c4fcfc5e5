#pragma once
// A simulated handheld on a pseudo-terminal. It answers the PC's commands from
// its own thread (poll() on the master side), so it works in the same process
// as a Qt test without an event loop. The PC opens devicePath() like a serial
// port; it may open and close it as often as it likes.
//
// Every byte both ways goes into a transcript, every command into a decoded
// log, and faults can be armed for a given command or for the next command.

#include "sim/SimApplication.h"
#include "sim/SimCodec.h"
#include "sim/SimDatabase.h"
#include "sim/SimFixture.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Direction { PcToSim, SimToPc };

struct TranscriptEntry {
    Direction direction;
    std::uint8_t byte;
    std::chrono::microseconds at; // since start()
};

struct CommandLogEntry {
    std::string name;      // "SetClock"
    std::string arguments; // decoded request, may be empty
    std::string result;    // what the handheld answered, or the fault that stood in for it
    // "name(arguments) -> result"
    std::string line() const;
};

// What the PC can ask; one value per request shape, not per byte (every
// status byte is Status, for instance).
enum class Command {
    Wake,      // 0x01, sent by the PC while it prepares a session; never answered
    Attention, // 0x03 from the PC (its retry); never answered
    BeginSession,
    BeginSync,
    BeginSystemTransfer,
    BeginRead,
    BeginWrite,
    BeginInstall,
    Ping,
    EndIdReset,
    Status,
    EndToDoSync,
    EndAnniversarySync,
    EndSchedulerSync,
    QueryState,
    SetClock,
    GetOwnerNames,
    EndSession, // the closing bytes that follow the ping byte 0x3A
    OpenDatabase,
    ListRecords,
    ListRecordsWithKey,
    ListArchived,
    ReadRecord, // the plain and the large read alike: the handheld cannot tell them apart
    ReadField,
    DeleteRecord,
    WriteRecord,
    WriteCategory,
    WriteLargeRecord,
    SetNextRecordId,
    SetIdRange,
    CreateDatabase,
    AddDatabaseRecords,
    InstallApplication,
    Unknown,
};

std::string_view commandName(Command command);

// The handheld's phase as the last phase command left it.
enum class Phase { Idle, Session, Sync, SystemTransfer, Read, Write, Install };

// The nine words of the clock exactly as the PC sent them (month 0..11).
struct SimDateTime {
    std::uint16_t reserved0 = 0;
    std::uint16_t second = 0;
    std::uint16_t minute = 0;
    std::uint16_t hour = 0;
    std::uint16_t day = 0;
    std::uint16_t month = 0;
    std::uint16_t year = 0;
    std::uint16_t reserved7 = 0;
    std::uint16_t reserved8 = 0;
    bool operator==(const SimDateTime&) const = default;
};

enum class FaultKind {
    Silence,   // the reply is never sent
    Delay,     // the reply is sent `delay` late
    Refuse,    // `refusal` is sent in place of the reply
    BadLength, // `announcedLength` is sent in place of a reply's true length or count
    CutLink,   // the master side is closed where the reply would go
    DropBlock, // a read block is withheld the first `times` times it is due
    KeepAlive, // `keepAlives` bytes 0x3F, `delay` apart, come before the id-range result
};

// Which reply of a command the fault replaces. Commands with a single reply
// byte treat both points alike. For the owner names, Result is the length
// and names that follow the 5; for the clock, the 5 after the date. The
// record and database commands' points are listed in sim/README.md.
enum class FaultPoint {
    Acknowledge,
    Result,
    Prefix,  // the write's answer to its first 10 bytes
    Lengths, // the write's answer to the field lengths; create's to its length;
             // install's to the sizes
    Header,  // the write's answer to the header; add's (with its header) to the header
    Block,   // a read block, or the answer to a full write or image block (see `block`)
    Name,    // install's answer to the name block
    Data,    // install's answer to the 408-byte block and the rest
};

struct Fault {
    FaultKind kind = FaultKind::Silence;
    FaultPoint point = FaultPoint::Acknowledge;
    std::chrono::milliseconds delay{0};
    std::uint8_t refusal = 0x08;
    std::int32_t announcedLength = 0;
    int block = 0;      // at FaultPoint::Block: which block (0 = the first)
    int times = 1;      // DropBlock: how often the block is withheld
    int keepAlives = 0; // KeepAlive: how many 0x3F bytes
    // Only requests that name this record take the fault (read, write,
    // delete); the others pass it by and leave it armed.
    std::optional<std::uint32_t> recordId;
    // With recordId: only requests on this database take the fault.
    std::string database{};

    static Fault silence(FaultPoint point = FaultPoint::Acknowledge);
    static Fault late(std::chrono::milliseconds delay, FaultPoint point = FaultPoint::Acknowledge);
    static Fault refuse(std::uint8_t byte = 0x08, FaultPoint point = FaultPoint::Result);
    static Fault badLength(std::int32_t announcedLength, FaultPoint point = FaultPoint::Result);
    static Fault cutLink(FaultPoint point = FaultPoint::Acknowledge);
    // Withholds read block `block` the first `times` times; the PC asks for it
    // again with 0x1D.
    static Fault dropBlock(int block, int times = 1);
    static Fault keepAlive(int count, std::chrono::milliseconds interval);
    // The same fault at block `index` (with FaultPoint::Block).
    Fault onBlock(int index) const;
    // The same fault, only for requests that name record `id`. It can stand in
    // only for the replies that come after the id (not the Acknowledge).
    Fault forRecord(std::uint32_t id) const;
    // The same fault, only for requests that name record `id` of database
    // `name` (an id stands in every database).
    Fault forRecord(std::uint32_t id, const std::string& name) const;
};

class SimHandheld {
public:
    SimHandheld();
    ~SimHandheld(); // stops and joins
    SimHandheld(const SimHandheld&) = delete;
    SimHandheld& operator=(const SimHandheld&) = delete;

    // Opens the pseudo-terminal (both sides raw) and starts serving. False
    // with *error set when the terminal cannot be had or it already runs.
    bool start(std::string* error = nullptr);
    // Idempotent; returns once the serving thread has ended.
    void stop();
    bool running() const;
    // The slave device the PC opens; empty before start().
    std::string devicePath() const;
    // A symbolic link that start() points at the device, as udev names a
    // cradle's adapter: the kernel gives a pseudo-terminal's number to
    // whoever opens the next one, so the PC follows the handheld by this name
    // when it is started anew. stop() removes the link while it still leads
    // to this handheld. Empty (the default): no link.
    void setDeviceLink(std::string path);
    std::string deviceLink() const;
    // True once a CutLink fault has closed the master side.
    bool linkCut() const;

    // --- what the handheld holds ---------------------------------------
    // Names in the handheld's text form without terminators. False (and
    // nothing changed) when a name holds a zero byte or the reply would
    // exceed what the PC accepts.
    bool setOwnerNames(std::string firstName, std::string lastName);
    std::string ownerFirstName() const;
    std::string ownerLastName() const;
    // The state the next state query answers. It lasts as a handheld's
    // does: a session that closes leaves the handheld normal, and one that
    // asked the state but never closed leaves it "last session failed".
    void setState(PdaState state);
    // The same, but kept whatever sessions come: only for a test that needs
    // a handheld that never leaves a state, and says why.
    void holdState(PdaState state);
    PdaState state() const;
    // The clock as the PC last set it; nullopt until then.
    std::optional<SimDateTime> clock() const;
    Phase phase() const;

    // Replaces a database of the same name. A handle of 0 is replaced by the
    // handle of the database it replaces, or a fresh one.
    void addDatabase(SimDatabase database);
    // False when there is no such database or the id is taken.
    bool addRecord(const std::string& database, SimRecord record);
    std::optional<SimDatabase> database(const std::string& name) const;
    std::vector<std::string> databaseNames() const;
    void clearDatabases();
    // The handle the open command gives for a database; nullopt when none.
    std::optional<std::uint32_t> databaseHandle(const std::string& name) const;

    // Memory for databases, records and applications, in bytes; nullopt (the
    // default) is no limit. A write that would go beyond it is answered with
    // the memory-full reply of its command.
    void setMemoryCapacity(std::optional<std::size_t> bytes);
    std::size_t memoryUsed() const;
    // How many applications the handheld takes; nullopt (the default) is no limit.
    void setApplicationLimit(std::optional<std::size_t> limit);
    void addApplication(SimApplication application);
    std::vector<SimApplication> applications() const;
    // Deleting, writing, creating and id commands are refused outside the
    // write phase and installs outside the install phase. On by default.
    void setPhaseChecks(bool on);
    // Applies a parsed fixture: its databases and applications replace all
    // databases and applications; owner, state, memory and the application
    // limit change when the fixture names them.
    void applyFixture(const Fixture& fixture);
    // Parses and applies a fixture file; on error nothing changes.
    bool loadFixture(const std::string& path, std::string* error);

    // --- the link -------------------------------------------------------
    // Queues the attention byte 0x03; the serving thread writes it at once.
    void sendAttention();
    // Arms a fault for the next `times` requests of that command (times <= 0:
    // every one until cleared). A command-specific fault is used before a
    // next-command fault.
    void injectFault(Command command, const Fault& fault, int times = 1);
    // Arms a fault for the next answered request, whatever it is (Wake,
    // Attention and unknown bytes are not answered and do not use it).
    void injectNextCommandFault(const Fault& fault);
    // The handheld answers the next `commands` answered requests and then
    // falls silent: every later one gets no reply at all, whatever else is
    // armed, until clearFaults(). The requests are still read and logged.
    void fallSilentAfter(int commands);
    // Disarms every fault, the silence of fallSilentAfter() included.
    void clearFaults();
    // How long a request may take to arrive once its first byte has come;
    // after that the partial request is logged and dropped. Default 5 s.
    void setRequestTimeout(std::chrono::milliseconds timeout);
    // How long the handheld waits for the PC's answer inside a block transfer
    // (the go after a length, a block's acknowledgement, the checksum after a
    // stopped write) before it gives the transfer up. Default 30 s: longer
    // than the PC's own block waits, so a dropped block can be asked for again.
    void setTransferTimeout(std::chrono::milliseconds timeout);

    // The wire's own speed for the replies: each byte the handheld sends is
    // written when the one before it would have left a real line, 10 bits a
    // byte (start, 8 data, stop) at `baudRate`, so the PC receives them one
    // at a time, as from the cradle. nullopt (the default) writes each reply
    // at once, as fast as the pseudo-terminal takes it.
    static constexpr int kDefaultBaudRate = 57600;
    void setReplyPacing(std::optional<int> baudRate);

    // --- what happened ----------------------------------------------------
    // Off: no transcript is kept (its memory grows with every byte); the
    // bytes are still counted and the command log is still kept. On by default.
    void setTranscriptEnabled(bool on);
    // Off: requests are served and counted (waitForCommands still sees them)
    // but not logged, so that a long run keeps no memory per request. On by
    // default.
    void setCommandLogEnabled(bool on);
    struct ByteCounts {
        std::size_t fromPc = 0;
        std::size_t toPc = 0;
    };
    // Bytes each way since start() or clearTranscript(), transcript on or off.
    ByteCounts byteCounts() const;
    std::vector<TranscriptEntry> transcript() const;
    Bytes bytesFromPc() const;
    Bytes bytesToPc() const;
    std::vector<CommandLogEntry> commandLog() const;
    // Checksums the PC sent that did not match their payload.
    int checksumErrors() const;
    void clearTranscript(); // transcript and command log
    // One line per byte: "<seconds.micros> PC>SIM 0x61" / "SIM>PC 0x05".
    std::string formatTranscript() const;
    std::string formatCommandLog() const;
    // Blocks until the command log holds at least `count` entries.
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;
    // Blocks until the handheld has served everything the PC wrote to the
    // line so far and waits for the next request. For a caller whose PC side
    // has stopped writing: true once no request of it can still be answered.
    bool waitUntilIdle(std::chrono::milliseconds timeout) const;
    // Blocks until the handheld has taken in and served everything the PC
    // wrote to the line so far and waits for more: the next request, or the
    // PC's part of an exchange it is in; or until it waits for the PC to
    // read a reply, which nothing but the PC's reading moves on. The log then
    // holds every exchange the PC's bytes finished, the last one's too when
    // its last step was the PC's (an acknowledgement the PC sends and awaits
    // no answer to). True then, or once the line is cut or the handheld
    // stopped.
    bool waitUntilServed(std::chrono::milliseconds timeout) const;
    // Blocks until at least `count` bytes have gone to the PC.
    bool waitForBytesToPc(std::size_t count, std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace sim
