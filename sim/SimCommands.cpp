// The handheld's answers to the PC's commands. Each request is read whole,
// checksum included, before anything is answered.

#include "sim/SimHandheldImpl.h"

#include <array>
#include <cstdio>
#include <string>

namespace sim {

namespace {

using Impl = SimHandheld::Impl;

// kDone acknowledges many of the simple commands and also accepts a new clock; kRefused is the
// other answer to a date, for a bad checksum or a value out of range.
constexpr std::uint8_t kDone = 0x05;
constexpr std::uint8_t kRefused = 0x08;

// Conduit status bytes: done 0x64 + k, failed 0x78 + k, and the two the
// session sends while it identifies the owner.
std::string statusMeaning(std::uint8_t b) {
    // The order is the protocol's: the offset from 0x64 or 0x78 is the index, so 0x66 reads
    // "scheduler done" and 0x7A "scheduler failed".
    static constexpr std::array<const char*, 10> kConduits = {
        "e-mail",      "phonebook", "scheduler", "voice", "to-do",
        "anniversary", "sketch",    "expense",   "memo",  "system"};
    if (b >= 0x64 && b <= 0x6D) {
        return std::string(kConduits[b - 0x64]) + " done";
    }
    if (b >= 0x78 && b <= 0x81) {
        return std::string(kConduits[b - 0x78]) + " failed";
    }
    // Of the opcodes buildTable registers as Status, only 0x8D and 0x8E get this far.
    return "session";
}

// Fills one row per possible opcode, so findCommand can index by the byte itself without a range
// check. Adding a command means adding a row here.
std::array<CommandSpec, 256> buildTable() {
    std::array<CommandSpec, 256> table{};
    for (auto& row : table) {
        // A null handler marks an opcode as unknown, and findCommand turns such a row into a null
        // pointer.
        row.handler = nullptr;
    }
    // A phase is given only for commands that move the handheld into one; without it handleSimple
    // leaves the current phase alone.
    auto simple = [&](std::uint8_t opcode, Command command, std::uint8_t reply,
                      std::optional<Phase> phase = std::nullopt) {
        table[opcode] = {command, &Impl::handleSimple, reply, phase, true};
    };
    auto unanswered = [&](std::uint8_t opcode, Command command) {
        table[opcode] = {command, &Impl::handleUnanswered, 0, std::nullopt, false};
    };
    unanswered(0x01, Command::Wake);
    unanswered(0x03, Command::Attention);
    simple(0x61, Command::BeginSession, kDone, Phase::Session);
    simple(0x62, Command::BeginSync, kDone, Phase::Sync);
    simple(0x63, Command::BeginSystemTransfer, kDone, Phase::SystemTransfer);
    simple(0x43, Command::BeginRead, 0x47, Phase::Read);
    simple(0x44, Command::BeginWrite, 0x48, Phase::Write);
    simple(0x3C, Command::BeginInstall, 0x3D, Phase::Install);
    simple(0x3A, Command::Ping, 0x3B);
    simple(0xB6, Command::EndIdReset, kDone);
    simple(0xAD, Command::EndToDoSync, kDone);
    simple(0xAE, Command::EndAnniversarySync, kDone);
    simple(0xAF, Command::EndSchedulerSync, kDone);
    // Each pass registers a done byte and its failed twin 0x14 higher, so 0x64 pairs with 0x78 and
    // 0x6D with 0x81, the same ranges statusMeaning decodes.
    for (std::uint8_t b = 0x64; b <= 0x6D; ++b) {
        simple(b, Command::Status, kDone);
        simple(static_cast<std::uint8_t>(b + 0x14), Command::Status, kDone);
    }
    simple(0x8D, Command::Status, kDone);
    simple(0x8E, Command::Status, kDone);
    // The reply column is 0 because the handler picks 0xA0 or 0x9F from the handheld's state.
    table[0x9E] = {Command::QueryState, &Impl::handleQueryState, 0, std::nullopt, true};
    table[0x0B] = {Command::SetClock, &Impl::handleSetClock, 0x0C, std::nullopt, true};
    table[0x04] = {Command::GetOwnerNames, &Impl::handleGetOwnerNames, kDone, std::nullopt, true};
    // The closing bytes 0x3A 0x46 0x39 0x60: the first is indistinguishable
    // from a ping and is answered as one; 0x46 starts the rest.
    table[0x46] = {Command::EndSession, &Impl::handleEndSession, 0, std::nullopt, false};

    // The record and database commands; `reply` is the acknowledge byte.
    auto records = [&](std::uint8_t opcode, Command command,
                       void (Impl::*handler)(const CommandSpec&, Exchange&), std::uint8_t ack) {
        table[opcode] = {command, handler, ack, std::nullopt, true};
    };
    // Several opcodes share a handler and differ in command and mostly in acknowledge byte, so a
    // shared handler has to take both from its CommandSpec. 0x25 and 0xAC are both acknowledged
    // with 0x26.
    records(0x11, Command::OpenDatabase, &Impl::handleOpenDatabase, 0x12);
    records(0x15, Command::ListRecords, &Impl::handleListRecords, 0x16);
    records(0xB0, Command::ListRecordsWithKey, &Impl::handleListRecords, 0xB1);
    records(0x51, Command::ListArchived, &Impl::handleListRecords, 0x52);
    records(0x1B, Command::ReadRecord, &Impl::handleReadRecord, 0x1C);
    records(0x9B, Command::ReadField, &Impl::handleReadField, 0x9C);
    records(0x22, Command::DeleteRecord, &Impl::handleDeleteRecord, 0x23);
    records(0x25, Command::WriteRecord, &Impl::handleWriteRecord, 0x26);
    records(0xAA, Command::WriteCategory, &Impl::handleWriteRecord, 0xAB);
    records(0xAC, Command::WriteLargeRecord, &Impl::handleWriteRecord, 0x26);
    records(0xB2, Command::SetNextRecordId, &Impl::handleSetNextRecordId, 0xB3);
    records(0xB4, Command::SetIdRange, &Impl::handleSetIdRange, 0xB5);
    records(0x2D, Command::CreateDatabase, &Impl::handleCreateDatabase, 0x2E);
    records(0xC2, Command::AddDatabaseRecords, &Impl::handleAddDatabaseRecords, 0xC3);
    records(0x31, Command::InstallApplication, &Impl::handleInstallApplication, 0xA1);
    return table;
}

} // namespace

std::string hexByte(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
            // hexByte gives "0x0A" and the first two characters are dropped, so a newline shows as
            // \x0A. Quotes and backslashes are escaped too, which keeps the end of the text
            // unambiguous.
            out += "\\x" + hexByte(b).substr(2);
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::string quoted(const Bytes& s) {
    return quoted(std::string(s.begin(), s.end()));
}

const CommandSpec* findCommand(std::uint8_t opcode) {
    // Built on the first call and kept until the program ends, so returned pointers stay valid.
    // The language makes this initialization happen once even with several threads.
    static const std::array<CommandSpec, 256> table = buildTable();
    const CommandSpec& row = table[opcode];
    return row.handler == nullptr ? nullptr : &row;
}

void Impl::handleUnanswered(const CommandSpec&, Exchange& ex) {
    ex.entry.result = "no reply";
}

// Answers with the one byte from the table row and, where the row names a phase, enters it. Status
// bytes also get their meaning written into the log entry.
void Impl::handleSimple(const CommandSpec& def, Exchange& ex) {
    if (def.command == Command::Status) {
        ex.entry.arguments = hexByte(ex.opcode) + " " + statusMeaning(ex.opcode);
    }
    // A request the handheld does not answer, or refuses, leaves its phase.
    if (def.phase && planned(ex, FaultPoint::Acknowledge) == SendOutcome::Sent) {
        // The lock covers only the assignment and is released before send. The phase changes
        // first, so a PC acting on the reply meets the new phase.
        std::lock_guard lock(mutex);
        phase = *def.phase;
    }
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) == SendOutcome::Sent) {
        // Text already in the result is kept behind the reply byte.
        ex.entry.result =
            hexByte(def.reply) + (ex.entry.result.empty() ? "" : " " + ex.entry.result);
    }
}

// Answers 0xA0 in the normal state and 0x9F in any other. The first query marks the session open;
// if another query comes before handleEndSession has cleared that mark, a Normal state turns into
// FailedLastSession and the answer becomes 0x9F.
void Impl::handleQueryState(const CommandSpec&, Exchange& ex) {
    std::uint8_t reply = 0xA0;
    {
        std::lock_guard lock(mutex);
        // A held state is left as it is, and a Reset state is not overwritten by the failure.
        if (sessionUnclosed && !stateHeld && state == PdaState::Normal) {
            state = PdaState::FailedLastSession;
        }
        if (state != PdaState::Normal) {
            reply = 0x9F;
        }
        // From here on the session counts: only its closing bytes clear it.
        sessionUnclosed = true;
    }
    if (send(ex, Bytes{reply}, FaultPoint::Acknowledge) == SendOutcome::Sent) {
        ex.entry.result = hexByte(reply) + (ex.entry.result.empty() ? "" : " " + ex.entry.result);
    }
}

// Works in two steps: acknowledge the command, then read the date and answer it with kDone or
// kRefused. The clock is changed only by a date that passes both the checksum and the range
// checks.
void Impl::handleSetClock(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return; // the PC gives up without sending the date
    }
    Bytes request;
    // The request is nine 16-bit words, 18 bytes, followed by a 2-byte checksum over those 18.
    if (!readRequest(20, request)) {
        ex.entry.result = "incomplete request (" + std::to_string(request.size()) + " of 20 bytes)";
        return;
    }
    const std::span<const std::uint8_t> date(request.data(), 18);
    SimDateTime t;
    // The array order is the order on the wire: word i is read at offset i * 2, so the hour, at
    // index 3, comes from bytes 6 and 7. Reordering it would store values in the wrong members.
    std::uint16_t* words[9] = {&t.reserved0, &t.second, &t.minute,    &t.hour,     &t.day,
                               &t.month,     &t.year,   &t.reserved7, &t.reserved8};
    for (std::size_t i = 0; i < 9; ++i) {
        *words[i] = readU16(date, i * 2);
    }
    char text[64];
    // The month arrives as 0..11, hence the + 1 for the log and the limit of 11 in the check
    // below.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month + 1u, t.day,
                  t.hour, t.minute, t.second);
    ex.entry.arguments = text;

    const std::uint16_t expected = checksum(date);
    const std::uint16_t got = readU16(request, 18);
    std::string problem;
    // The checksum is judged first, so a damaged date is reported as a mismatch and counted, and
    // its values are not range checked.
    if (got != expected) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "checksum mismatch: got 0x%04X, want 0x%04X", got, expected);
        problem = buf;
        std::lock_guard lock(mutex);
        ++checksumErrors;
    } else if (t.second > 59 || t.minute > 59 || t.hour > 23 || t.day < 1 || t.day > 31 ||
               t.month > 11 || t.year < 1972 || t.year > 2099) {
        problem = "invalid date";
    }
    const std::uint8_t reply = problem.empty() ? kDone : kRefused;
    // A refusal means the clock was not set; a lost or late answer does not
    // undo a clock the handheld has taken.
    if (problem.empty() && planned(ex, FaultPoint::Result) != SendOutcome::Replaced) {
        std::lock_guard lock(mutex);
        clock = t;
    }
    const SendOutcome outcome = send(ex, Bytes{reply}, FaultPoint::Result);
    // With a replaced answer the log entry is left as it stands after send.
    if (outcome == SendOutcome::Replaced) {
        return;
    }
    // Joins the problem, the reply byte if it was sent, and any text already in the entry. A
    // refused date reads like "invalid date, 0x08".
    std::string result = problem.empty() ? "" : problem + ", ";
    if (outcome == SendOutcome::Sent) {
        result += hexByte(reply);
    }
    ex.entry.result = result + (ex.entry.result.empty() ? "" : " " + ex.entry.result);
}

// Acknowledges first, then sends a 4-byte length followed by both names, each ended by a zero
// byte, and zero padding.
void Impl::handleGetOwnerNames(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    std::string first;
    std::string last;
    {
        // The names are copied under the lock so that building and sending the reply need not hold
        // it.
        std::lock_guard lock(mutex);
        first = firstName;
        last = lastName;
    }
    // The PC removes both names and then as many bytes again as the first
    // name has characters, plus 12; the reply carries exactly that much so
    // nothing is left behind in its buffer.
    Bytes payload(first.begin(), first.end());
    payload.push_back(0);
    payload.insert(payload.end(), last.begin(), last.end());
    payload.push_back(0);
    // For "Ann" and "Lee" the names and terminators take 8 bytes and the total is 3 + 1 + 3 + 1 +
    // 3 + 12 = 23, so 15 zeros are added.
    payload.resize(ownerReplyLength(first, last), 0);

    auto length = static_cast<std::uint32_t>(payload.size());
    std::string lengthNote;
    // This fault changes only the announced number; the payload keeps its true size. Resetting it
    // here marks it as used before send runs.
    if (ex.fault && ex.fault->kind == FaultKind::BadLength) {
        length = static_cast<std::uint32_t>(ex.fault->announcedLength);
        lengthNote = " announced length " + std::to_string(ex.fault->announcedLength) + " (fault)";
        ex.fault.reset();
    }
    Bytes reply;
    // The length counts the payload alone, not its own four bytes.
    appendU32(reply, length);
    reply.insert(reply.end(), payload.begin(), payload.end());
    const std::string names =
        quoted(first) + " " + quoted(last) + " (" + std::to_string(payload.size()) + " bytes)";
    const SendOutcome outcome = send(ex, reply, FaultPoint::Result);
    if (outcome == SendOutcome::Sent) {
        ex.entry.result =
            "0x05 " + names + lengthNote + (ex.entry.result.empty() ? "" : " " + ex.entry.result);
    } else {
        ex.entry.result = "0x05 " + ex.entry.result;
    }
}

// Entered on 0x46, it expects 0x39 and 0x60 to follow. Only the full sequence returns the handheld
// to Idle and clears the unclosed-session mark; a timeout or a wrong byte leaves both as they
// were.
void Impl::handleEndSession(const CommandSpec&, Exchange& ex) {
    static constexpr std::uint8_t kRest[] = {0x39, 0x60};
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(mutex);
        timeout = requestTimeout;
    }
    // One deadline covers both bytes, so the second gets only the time the first left over.
    const auto deadline = Clock::now() + timeout;
    for (const std::uint8_t expected : kRest) {
        const auto b = nextByte(deadline);
        if (!b) {
            ex.entry.result = "incomplete closing sequence";
            return;
        }
        if (*b != expected) {
            // Not the closing sequence after all: let the byte start a request.
            input.push_front(*b);
            ex.entry.result = "malformed closing sequence at " + hexByte(*b);
            return;
        }
    }
    ex.entry.result = "closed";
    std::lock_guard lock(mutex);
    phase = Phase::Idle;
    // A session that closed leaves the handheld in its normal state, a
    // reset one too: what it lost has been given back or decided on.
    sessionUnclosed = false;
    // A held state survives the close, matching the check in handleQueryState.
    if (!stateHeld) {
        state = PdaState::Normal;
    }
}

} // namespace sim
