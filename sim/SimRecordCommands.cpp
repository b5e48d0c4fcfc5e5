// The handheld's side of the commands that open databases, list, read and
// delete records and set record-id counters. Every request is read whole and
// its checksum verified before anything is answered; a request the handheld
// cannot honour gets the command's own refusal byte.

#include "sim/SimHandheldImpl.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

using Impl = SimHandheld::Impl;

constexpr std::uint8_t kRefused = 0x08;
constexpr std::uint8_t kNoRecord = 0x1D;
constexpr std::uint8_t kGo = 0x3F;
constexpr std::uint8_t kBlockDone = 0x05;
constexpr std::uint8_t kDone = 0x1E;

// Database names the PC sends are short; anything longer is a PC out of step.
constexpr std::size_t kMaxNameLength = 255;

std::string plural(std::size_t n, const char* one, const char* many = nullptr) {
    if (n == 1) {
        return "1 " + std::string(one);
    }
    return std::to_string(n) + " " + (many != nullptr ? many : std::string(one) + "s");
}

// The bytes a reply with a length carries after its payload: a word the PC
// passes over and the checksum of the payload.
void appendTrailer(Bytes& out, std::uint32_t word, std::span<const std::uint8_t> payload) {
    appendU32(out, word);
    appendU16(out, checksum(payload));
}

// The announced length, or the fault's in its place.
std::uint32_t announced(Exchange& ex, FaultPoint point, std::uint32_t trueLength) {
    if (ex.fault && ex.fault->kind == FaultKind::BadLength && ex.fault->point == point) {
        const auto value = static_cast<std::uint32_t>(ex.fault->announcedLength);
        Impl::note(ex, "announces " + std::to_string(ex.fault->announcedLength) + " for " +
                           std::to_string(trueLength) + " (fault)");
        ex.fault.reset();
        return value;
    }
    return trueLength;
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers

void Impl::note(Exchange& ex, const std::string& text) {
    if (!ex.entry.result.empty()) {
        ex.entry.result += " ";
    }
    ex.entry.result += text;
}

bool Impl::readPart(Exchange& ex, std::size_t count, Bytes& out, const char* what) {
    out.clear();
    if (readRequest(count, out)) {
        return true;
    }
    note(ex, std::string("incomplete request: ") + what + " (" + std::to_string(out.size()) +
                 " of " + std::to_string(count) + " bytes)");
    return false;
}

bool Impl::readPartPatiently(Exchange& ex, std::size_t count, Bytes& out, const char* what) {
    out.clear();
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(mutex);
        timeout = transferTimeout;
    }
    const auto deadline = Clock::now() + timeout;
    while (out.size() < count) {
        const auto b = nextByte(deadline);
        if (!b) {
            note(ex, std::string("incomplete request: ") + what + " (" +
                         std::to_string(out.size()) + " of " + std::to_string(count) + " bytes)");
            return false;
        }
        out.push_back(*b);
    }
    return true;
}

bool Impl::readText(Exchange& ex, std::size_t max, Bytes& out, const char* what) {
    out.clear();
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(mutex);
        timeout = requestTimeout;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto b = nextByte(deadline);
        if (!b) {
            note(ex, std::string("incomplete request: ") + what + " without its zero byte (" +
                         std::to_string(out.size()) + " bytes)");
            return false;
        }
        if (*b == 0) {
            return true;
        }
        if (out.size() == max) {
            note(ex, std::string("malformed request: ") + what + " longer than " +
                         std::to_string(max) + " bytes");
            return false;
        }
        out.push_back(*b);
    }
}

bool Impl::readSubCommand(Exchange& ex, std::uint8_t expected) {
    Bytes sub;
    if (!readPart(ex, 1, sub, "sub-command")) {
        return false;
    }
    if (sub[0] == expected) {
        return true;
    }
    input.push_front(sub[0]);
    note(ex, "malformed request: sub-command " + hexByte(sub[0]) + " where " + hexByte(expected) +
                 " belongs");
    return false;
}

bool Impl::checksumMatches(Exchange& ex, std::span<const std::uint8_t> covered, const Bytes& sum,
                           const char* what) {
    const std::uint16_t expected = checksum(covered);
    const std::uint16_t got = readU16(sum, 0);
    if (got == expected) {
        return true;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s checksum mismatch: got 0x%04X, want 0x%04X", what, got,
                  expected);
    note(ex, buf);
    std::lock_guard lock(mutex);
    ++checksumErrors;
    return false;
}

std::optional<std::uint8_t> Impl::awaitPc(Exchange& ex, std::initializer_list<std::uint8_t> wanted,
                                          const std::string& what) {
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(mutex);
        timeout = transferTimeout;
    }
    const auto b = nextByte(Clock::now() + timeout);
    if (!b) {
        note(ex, "no answer from the PC " + what + ", transfer given up");
        return std::nullopt;
    }
    if (std::find(wanted.begin(), wanted.end(), *b) != wanted.end()) {
        return b;
    }
    // The PC has moved on: what it sent is its next request.
    input.push_front(*b);
    note(ex, "PC sent " + hexByte(*b) + " " + what + ", transfer given up");
    return std::nullopt;
}

SimDatabase* Impl::databaseByHandle(std::uint32_t handle) {
    for (auto& [name, db] : databases) {
        if (db.answersTo(handle)) {
            return &db;
        }
    }
    return nullptr;
}

std::size_t Impl::usedMemoryLocked() const {
    std::size_t used = 0;
    for (const auto& [name, db] : databases) {
        used += db.storageSize();
    }
    for (const SimApplication& app : applications) {
        used += app.storageSize();
    }
    return used;
}

bool Impl::fitsLocked(std::size_t more, std::size_t freed) const {
    if (!memoryCapacity) {
        return true;
    }
    const std::size_t used = usedMemoryLocked() - std::min(freed, usedMemoryLocked());
    return used + more <= *memoryCapacity;
}

bool Impl::inPhaseLocked(Phase wanted) const {
    return !phaseChecks || phase == wanted;
}

std::uint32_t Impl::takeHandleLocked() {
    for (;;) {
        const std::uint32_t h = nextHandle;
        nextHandle += 0x10;
        const bool taken = std::any_of(databases.begin(), databases.end(),
                                       [h](const auto& entry) { return entry.second.handle == h; });
        if (!taken) {
            return h;
        }
    }
}

// ---------------------------------------------------------------------------
// Open: 0x11, ack 0x12, then 0x13, the name, 0x00 and the name's checksum.
// Reply 0x14, a length, the handle, the information block and a trailer; or
// 0x08 when there is no such database.

void Impl::handleOpenDatabase(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes name;
    Bytes sum;
    if (!readSubCommand(ex, 0x13) || !readText(ex, kMaxNameLength, name, "name") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    ex.entry.arguments = quoted(name);
    const bool sumOk = checksumMatches(ex, name, sum, "name");

    Bytes payload; // handle, then the information block
    std::uint32_t recordCount = 0;
    bool found = false;
    {
        std::lock_guard lock(mutex);
        const auto it = databases.find(std::string(name.begin(), name.end()));
        if (it != databases.end()) {
            found = true;
            appendU32(payload, it->second.handle);
            payload.insert(payload.end(), it->second.info.begin(), it->second.info.end());
            recordCount = static_cast<std::uint32_t>(it->second.records.size());
        }
    }
    if (!sumOk || !found) {
        if (send(ex, Bytes{kRefused}, FaultPoint::Result) == SendOutcome::Sent) {
            note(ex, hexByte(kRefused) + (found ? "" : " no such database"));
        }
        return;
    }
    // The PC reads the handle and the information block, and passes over the
    // six trailer bytes that the length also counts.
    const auto trueLength = static_cast<std::uint32_t>(payload.size() + 6);
    const std::uint32_t length = announced(ex, FaultPoint::Result, trueLength);
    Bytes reply{0x14};
    appendU32(reply, length);
    reply.insert(reply.end(), payload.begin(), payload.end());
    appendTrailer(reply, recordCount, payload);
    if (send(ex, reply, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, "0x14 handle " + hex32(readU32(payload, 0)) + ", info " +
                     plural(payload.size() - 4, "byte"));
    }
}

// ---------------------------------------------------------------------------
// Listings. Plain (0x15/0x16) and keyed (0xB0/0xB1) take the sub-command
// 0x17 and answer 0x18; the archived listing (0x51/0x52) takes 0x53 and
// answers 0x54. Each sends the count, the 16-byte headers and their checksum;
// the keyed one then the 4-byte keys and their checksum. 0x08 for a handle
// that names no database.

void Impl::handleListRecords(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    const bool archived = def.command == Command::ListArchived;
    const bool keyed = def.command == Command::ListRecordsWithKey;
    const std::uint8_t sub = archived ? 0x53 : 0x17;
    const std::uint8_t answer = archived ? 0x54 : 0x18;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes handleBytes;
    Bytes sum;
    if (!readSubCommand(ex, sub) || !readPart(ex, 4, handleBytes, "handle") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const std::uint32_t handle = readU32(handleBytes, 0);
    ex.entry.arguments = hex32(handle);
    const bool sumOk = checksumMatches(ex, handleBytes, sum, "handle");

    Bytes headers;
    Bytes keys;
    std::size_t count = 0;
    bool found = false;
    {
        std::lock_guard lock(mutex);
        if (const SimDatabase* db = databaseByHandle(handle)) {
            found = true;
            const auto listed = archived ? db->archivedListing() : db->plainListing();
            count = listed.size();
            for (const SimRecord* r : listed) {
                const Bytes h = r->header();
                headers.insert(headers.end(), h.begin(), h.end());
                appendU32(keys, r->key.value_or(0));
            }
        }
    }
    if (!sumOk || !found) {
        if (send(ex, Bytes{kRefused}, FaultPoint::Result) == SendOutcome::Sent) {
            note(ex, hexByte(kRefused) + (found ? "" : " no such handle"));
        }
        return;
    }
    Bytes reply{answer};
    appendU32(reply, announced(ex, FaultPoint::Result, static_cast<std::uint32_t>(count)));
    reply.insert(reply.end(), headers.begin(), headers.end());
    appendU16(reply, checksum(headers));
    if (keyed) {
        reply.insert(reply.end(), keys.begin(), keys.end());
        appendU16(reply, checksum(keys));
    }
    if (send(ex, reply, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, hexByte(answer) + " " + plural(count, "entry", "entries"));
    }
}

// ---------------------------------------------------------------------------
// Read: 0x1B, ack 0x1C, then 0x3E, handle, id and checksum. Reply 0x1E and
// the total length L of header and body, or 0x1D when there is no such
// record. The PC answers the length with 0x3F (go) or 0x1D (declined); then
// the header and body follow in blocks of 2048 bytes, each answered by the
// PC with 5 (next), 0x1D (send it again) or 8 (stop).

void Impl::handleReadRecord(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes request;
    Bytes sum;
    if (!readSubCommand(ex, 0x3E) || !readPart(ex, 8, request, "handle and id") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const std::uint32_t handle = readU32(request, 0);
    const std::uint32_t id = readU32(request, 4);
    ex.entry.arguments = hex32(handle) + ", " + hex32(id);
    takeRecordFault(ex, id, handle);
    const bool sumOk = checksumMatches(ex, request, sum, "request");

    Bytes data; // header and body, as they travel
    {
        std::lock_guard lock(mutex);
        if (const SimDatabase* db = databaseByHandle(handle)) {
            if (const SimRecord* r = db->find(id)) {
                data = r->header();
                const Bytes body = r->body();
                data.insert(data.end(), body.begin(), body.end());
            }
        }
    }
    if (!sumOk || data.empty()) {
        if (send(ex, Bytes{kNoRecord}, FaultPoint::Result) == SendOutcome::Sent) {
            note(ex, hexByte(kNoRecord) + (sumOk ? " no such record" : ""));
        }
        return;
    }
    const auto length = static_cast<std::int32_t>(
        announced(ex, FaultPoint::Result, static_cast<std::uint32_t>(data.size())));
    Bytes reply{kDone};
    appendU32(reply, static_cast<std::uint32_t>(length));
    if (send(ex, reply, FaultPoint::Result) != SendOutcome::Sent) {
        return;
    }
    note(ex, "0x1E " + std::to_string(length) + " bytes");
    const auto go = awaitPc(ex, {kGo, kNoRecord, kRefused}, "after the length");
    if (!go) {
        return;
    }
    if (*go != kGo) {
        note(ex, "declined by the PC with " + hexByte(*go));
        return;
    }
    if (length < 0) {
        note(ex, "PC went on after a negative length");
        return;
    }

    // The transfer runs on the announced length; what the record does not
    // have is simply not sent.
    std::optional<Fault> drop;
    if (ex.fault && ex.fault->kind == FaultKind::DropBlock) {
        drop = ex.fault;
        ex.fault.reset();
    } else if (ex.fault && ex.fault->kind == FaultKind::Silence &&
               ex.fault->point == FaultPoint::Block) {
        drop = Fault::dropBlock(ex.fault->block, -1); // every time
        ex.fault.reset();
    }
    int dropsLeft = drop ? drop->times : 0;
    const auto total = static_cast<std::size_t>(length);
    std::size_t offset = 0;
    int block = 0;
    int resent = 0;
    while (offset < total) {
        const std::size_t size = std::min(kBlockSize, total - offset);
        const std::size_t from = std::min(offset, data.size());
        const std::size_t to = std::min(offset + size, data.size());
        const Bytes bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                          data.begin() + static_cast<std::ptrdiff_t>(to));
        for (;;) {
            if (drop && drop->block == block && dropsLeft != 0) {
                if (dropsLeft > 0) {
                    --dropsLeft;
                }
                note(ex, "block " + std::to_string(block) + " dropped (fault)");
            } else {
                send(ex, bytes, FaultPoint::Block, block);
            }
            const auto answer = awaitPc(ex, {kBlockDone, kNoRecord, kRefused},
                                        "after block " + std::to_string(block));
            if (!answer) {
                return;
            }
            if (*answer == kBlockDone) {
                break;
            }
            if (*answer == kRefused) {
                note(ex, "stopped by the PC after block " + std::to_string(block));
                return;
            }
            ++resent;
            note(ex, "block " + std::to_string(block) + " asked again");
        }
        offset += size;
        ++block;
    }
    note(ex, "sent in " + plural(static_cast<std::size_t>(block), "block") +
                 (resent > 0 ? ", " + std::to_string(resent) + " sent again" : ""));
}

// ---------------------------------------------------------------------------
// Field read: 0x9B, ack 0x9C, then handle and id, the field index (2 bytes
// the checksum does not cover) and the checksum of handle and id. Reply 0x9D,
// a length, the field's bytes and a six-byte trailer; 0x1D when there is no
// such record. A field the record does not have comes back empty.

void Impl::handleReadField(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes request;
    Bytes index;
    Bytes sum;
    if (!readPart(ex, 8, request, "handle and id") || !readPart(ex, 2, index, "field index") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const std::uint32_t handle = readU32(request, 0);
    const std::uint32_t id = readU32(request, 4);
    const std::uint16_t field = readU16(index, 0);
    ex.entry.arguments = hex32(handle) + ", " + hex32(id) + ", field " + std::to_string(field);
    const bool sumOk = checksumMatches(ex, request, sum, "request");

    bool found = false;
    Bytes value;
    {
        std::lock_guard lock(mutex);
        if (const SimDatabase* db = databaseByHandle(handle)) {
            if (const SimRecord* r = db->find(id)) {
                found = true;
                if (field < r->fields.size()) {
                    value = r->fields[field];
                }
            }
        }
    }
    if (!sumOk || !found) {
        if (send(ex, Bytes{kNoRecord}, FaultPoint::Result) == SendOutcome::Sent) {
            note(ex, hexByte(kNoRecord) + (sumOk ? " no such record" : ""));
        }
        return;
    }
    const auto trueLength = static_cast<std::uint32_t>(value.size() + 6);
    Bytes reply{0x9D};
    appendU32(reply, announced(ex, FaultPoint::Result, trueLength));
    reply.insert(reply.end(), value.begin(), value.end());
    appendTrailer(reply, id, value);
    if (send(ex, reply, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, "0x9D " + plural(value.size(), "byte"));
    }
}

// ---------------------------------------------------------------------------
// Delete: 0x22, ack 0x23, then handle, id and checksum. Reply 0x23 deleted,
// 0x1D no such record, 0x08 refused (outside the write phase, a handle that
// names no database, a bad checksum).

void Impl::handleDeleteRecord(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes request;
    Bytes sum;
    if (!readPart(ex, 8, request, "handle and id") || !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const std::uint32_t handle = readU32(request, 0);
    const std::uint32_t id = readU32(request, 4);
    ex.entry.arguments = hex32(handle) + ", " + hex32(id);
    takeRecordFault(ex, id, handle);
    const bool sumOk = checksumMatches(ex, request, sum, "request");

    std::uint8_t reply = 0x23;
    std::string why;
    {
        std::lock_guard lock(mutex);
        SimDatabase* db = databaseByHandle(handle);
        if (!sumOk) {
            reply = kRefused;
        } else if (!inPhaseLocked(Phase::Write)) {
            reply = kRefused;
            why = " not in the write phase";
        } else if (db == nullptr) {
            reply = kRefused;
            why = " no such handle";
        } else if (db->find(id) == nullptr) {
            reply = kNoRecord;
            why = " no such record";
        } else if (planned(ex, FaultPoint::Result) != SendOutcome::Replaced) {
            db->remove(id);
            why = " deleted";
        }
    }
    if (send(ex, Bytes{reply}, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, hexByte(reply) + why);
    }
}

// ---------------------------------------------------------------------------
// Next record id: 0xB2, ack 0xB3, then handle, id and checksum; 0x1E set,
// 0x1D refused.

void Impl::handleSetNextRecordId(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes request;
    Bytes sum;
    if (!readPart(ex, 8, request, "handle and id") || !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const std::uint32_t handle = readU32(request, 0);
    const std::uint32_t next = readU32(request, 4);
    ex.entry.arguments = hex32(handle) + ", " + std::to_string(next);
    const bool sumOk = checksumMatches(ex, request, sum, "request");

    std::uint8_t reply = kDone;
    std::string why;
    {
        std::lock_guard lock(mutex);
        SimDatabase* db = databaseByHandle(handle);
        if (!sumOk) {
            reply = kNoRecord;
        } else if (!inPhaseLocked(Phase::Write)) {
            reply = kNoRecord;
            why = " not in the write phase";
        } else if (db == nullptr) {
            reply = kNoRecord;
            why = " no such handle";
        } else if (planned(ex, FaultPoint::Result) != SendOutcome::Replaced) {
            db->nextId = next;
        }
    }
    if (send(ex, Bytes{reply}, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, hexByte(reply) + why);
    }
}

// ---------------------------------------------------------------------------
// Id range: 0xB4, ack 0xB5, then handle, first id, value and checksum. The
// handheld renumbers for a while and says so with 0x3F, then answers 0x1E
// (done) or 0x1D (refused).

void Impl::handleSetIdRange(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes request;
    Bytes sum;
    if (!readPart(ex, 12, request, "handle, first id and value") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const std::uint32_t handle = readU32(request, 0);
    const SimIdRange range{readU32(request, 4), readU32(request, 8)};
    ex.entry.arguments =
        hex32(handle) + ", first " + std::to_string(range.firstId) + ", " + hex32(range.value);
    const bool sumOk = checksumMatches(ex, request, sum, "request");

    // One keep-alive by default, so that a PC that cannot take them shows.
    int keepAlives = 1;
    std::chrono::milliseconds interval{0};
    if (ex.fault && ex.fault->kind == FaultKind::KeepAlive) {
        keepAlives = ex.fault->keepAlives;
        interval = ex.fault->delay;
        note(ex, plural(static_cast<std::size_t>(keepAlives), "keep-alive") + " " +
                     std::to_string(interval.count()) + " ms apart (fault)");
        ex.fault.reset();
    }
    for (int i = 0; i < keepAlives; ++i) {
        waitFor(interval);
        write(Bytes{kGo});
    }

    std::uint8_t reply = kDone;
    std::string why;
    {
        std::lock_guard lock(mutex);
        SimDatabase* db = databaseByHandle(handle);
        if (!sumOk) {
            reply = kNoRecord;
        } else if (!inPhaseLocked(Phase::Write)) {
            reply = kNoRecord;
            why = " not in the write phase";
        } else if (db == nullptr) {
            reply = kNoRecord;
            why = " no such handle";
        } else if (planned(ex, FaultPoint::Result) != SendOutcome::Replaced) {
            db->idRange = range;
        }
    }
    if (send(ex, Bytes{reply}, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, hexByte(reply) + why);
    }
}

} // namespace sim
