// The handheld's side of the commands that change what it holds: the three
// record writes, database creation, adding records to a new database and
// application installs. Each step's checksum is verified; a step that fails
// gets the refusal byte that the PC expects at that point, and nothing is
// stored unless the whole exchange was sound.

#include "sim/SimHandheldImpl.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

using Impl = SimHandheld::Impl;

constexpr std::uint8_t kDone = 0x05;
constexpr std::uint8_t kRefused = 0x08;
constexpr std::uint8_t kNoRecord = 0x1D;
constexpr std::uint8_t kGo = 0x3F;
constexpr std::uint8_t kMemoryFull = 0x28;

// Field lengths above this are invalid on the handheld.
constexpr std::uint32_t kMaxFieldLength = 0x700000;
// Far beyond any record or application the handheld holds; a PC announcing
// more is out of step, and the simulator will not wait for it.
constexpr std::uint64_t kMaxBody = 0x1000000;
// The rest of an application package header: at most 1000 - 52 bytes.
constexpr std::uint32_t kMaxPackageRest = 948;
constexpr std::size_t kAppBlockSize = 408;
constexpr std::size_t kAppNameSize = 20;
constexpr std::size_t kMaxNameLength = 255;

std::size_t groupsOf(std::uint32_t length) {
    std::size_t n = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++n;
    }
    return n;
}

// The body must be exactly each field's prefix and bytes, in order.
std::optional<std::vector<Bytes>> splitByLengths(const Bytes& body,
                                                 const std::vector<std::uint32_t>& lengths) {
    std::vector<Bytes> fields;
    std::size_t at = 0;
    for (const std::uint32_t length : lengths) {
        const Bytes prefix = encodeFieldLength(length);
        if (body.size() - at < prefix.size() + length ||
            !std::equal(prefix.begin(), prefix.end(),
                        body.begin() + static_cast<std::ptrdiff_t>(at))) {
            return std::nullopt;
        }
        at += prefix.size();
        fields.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(at),
                            body.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    if (at != body.size()) {
        return std::nullopt;
    }
    return fields;
}

// Walks `count` length-prefixed fields; what follows them is padding.
bool splitByCount(const Bytes& body, std::size_t count, std::vector<Bytes>& fields,
                  Bytes& padding) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        int shift = 0;
        bool ended = false;
        for (int k = 0; k < 4 && at < body.size(); ++k) {
            const std::uint8_t b = body[at++];
            length |= static_cast<std::uint32_t>(b >> 1) << shift;
            shift += 7;
            if ((b & 0x01) != 0) {
                ended = true;
                break;
            }
        }
        if (!ended || length > kMaxFieldLength || body.size() - at < length) {
            return false;
        }
        fields.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(at),
                            body.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    padding.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.end());
    return true;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// ---------------------------------------------------------------------------
// Record writes: 0x25 (ack 0x26), the category write 0xAA (ack 0xAB) and the
// large write 0xAC (ack 0x26).
//   0x41, handle, id, field count            -> 5 (the PC does not look)
//   the field lengths, checksum of both      -> 0x26 go, 0x08 refused,
//                                               0x1D no such handle, 0x28 memory full
//   0x29, the header, its checksum           -> 0x3F go, 0x08 refused
//   the body; the large write in 2048-byte blocks, each full block answered
//   with 5 (go on) or 8 (stop)
//   the body's checksum                      -> 0x3F written, 0x08 refused

void Impl::handleWriteRecord(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    const bool large = def.command == Command::WriteLargeRecord;
    const bool category = def.command == Command::WriteCategory;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes prefix;
    if (!readSubCommand(ex, 0x41) || !readPart(ex, 10, prefix, "handle, id and field count")) {
        return;
    }
    const std::uint32_t handle = readU32(prefix, 0);
    const std::uint32_t id = readU32(prefix, 4);
    const std::uint16_t fieldCount = readU16(prefix, 8);
    ex.entry.arguments = hex32(handle) + ", " + hex32(id) + ", " + std::to_string(fieldCount) +
                         (fieldCount == 1 ? " field" : " fields");
    takeRecordFault(ex, id, handle);
    if (send(ex, Bytes{kDone}, FaultPoint::Prefix) == SendOutcome::Withheld) {
        return;
    }

    Bytes lengthBytes;
    Bytes sum;
    if (!readPart(ex, std::size_t{fieldCount} * 4, lengthBytes, "field lengths") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const bool lengthsOk = checksumMatches(ex, concat(prefix, lengthBytes), sum, "lengths");
    std::vector<std::uint32_t> lengths;
    std::uint64_t bodySize = 0;
    bool fieldTooLong = false;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const std::uint32_t length = readU32(lengthBytes, i * 4);
        lengths.push_back(length);
        fieldTooLong = fieldTooLong || length > kMaxFieldLength;
        bodySize += length + groupsOf(length);
    }

    std::uint8_t verdict = 0x26;
    std::string why;
    {
        std::lock_guard lock(mutex);
        SimDatabase* db = databaseByHandle(handle);
        const SimRecord* old = db != nullptr ? db->find(id) : nullptr;
        if (!lengthsOk) {
            verdict = kRefused;
        } else if (!inPhaseLocked(Phase::Write)) {
            verdict = kRefused;
            why = "not in the write phase";
        } else if (db == nullptr) {
            verdict = kNoRecord;
            why = "no such handle";
        } else if (category && !isCategoryId(id)) {
            verdict = kRefused;
            why = "not a category id";
        } else if (fieldTooLong || bodySize > kMaxBody) {
            verdict = kRefused;
            why = "field too long";
        } else if (!fitsLocked(kRecordOverhead + static_cast<std::size_t>(bodySize),
                               old != nullptr ? old->storageSize() : 0)) {
            verdict = kMemoryFull;
            why = "memory full";
        }
    }
    if (send(ex, Bytes{verdict}, FaultPoint::Lengths) != SendOutcome::Sent) {
        return;
    }
    if (verdict != 0x26) {
        note(ex, hexByte(verdict) + " " + why);
        return;
    }

    Bytes header;
    if (!readSubCommand(ex, 0x29) || !readPart(ex, 16, header, "header") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    bool headerOk = checksumMatches(ex, header, sum, "header");
    if (headerOk && readU32(header, 4) != id) {
        headerOk = false;
        note(ex, "header names " + hex32(readU32(header, 4)));
    }
    if (send(ex, Bytes{headerOk ? kGo : kRefused}, FaultPoint::Header) != SendOutcome::Sent) {
        return;
    }
    if (!headerOk) {
        note(ex, "0x08 after the header");
        return;
    }

    const auto size = static_cast<std::size_t>(bodySize);
    Bytes body;
    bool stopped = false;
    int block = 0;
    while (body.size() < size) {
        const std::size_t n = std::min(kBlockSize, size - body.size());
        Bytes part;
        if (!readPart(ex, n, part, "body")) {
            return;
        }
        body.insert(body.end(), part.begin(), part.end());
        if (large && n == kBlockSize) {
            if (send(ex, Bytes{kDone}, FaultPoint::Block, block) != SendOutcome::Sent) {
                // The PC ends its block loop and goes straight to the checksum.
                stopped = true;
                note(ex, "after block " + std::to_string(block));
                break;
            }
        }
        ++block;
    }
    const bool sumRead = stopped ? readPartPatiently(ex, 2, sum, "body checksum")
                                 : readPart(ex, 2, sum, "body checksum");
    if (!sumRead) {
        return;
    }
    const bool bodyOk = checksumMatches(ex, body, sum, "body");
    const auto fields = stopped ? std::nullopt : splitByLengths(body, lengths);
    if (!stopped && bodyOk && !fields) {
        note(ex, "body does not match the field lengths");
    }
    const bool good = bodyOk && fields.has_value();
    bool stored = false;
    if (good && planned(ex, FaultPoint::Result) != SendOutcome::Replaced) {
        std::lock_guard lock(mutex);
        if (SimDatabase* db = databaseByHandle(handle)) {
            SimRecord record;
            record.id = id;
            record.date = readU32(header, 8);
            record.category = header[14];
            record.flags = header[15];
            record.fields = *fields;
            record.announcedBodyLength = readU32(header, 0);
            record.announcedFieldCount = readU16(header, 12);
            if (const SimRecord* old = db->find(id)) {
                record.key = old->key; // the day key is the handheld's own
            } else if (db->name == kSchedulerDatabase && !record.fields.empty() &&
                       record.fields[0].size() == 3) {
                // A new day's key is its date, as the handheld makes it.
                const Bytes& day = record.fields[0];
                record.key = std::uint32_t{day[0]} | std::uint32_t{day[1]} << 8 |
                             std::uint32_t{day[2]} << 16;
            }
            db->put(std::move(record));
            stored = true;
        }
    }
    const std::uint8_t result = good ? kGo : kRefused;
    if (send(ex, Bytes{result}, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, hexByte(result) + (stored ? " written, " + std::to_string(size) + "-byte body"
                                           : " not written"));
    }
}

// ---------------------------------------------------------------------------
// Create: 0x2D, ack 0x2E; 0x2F, a length and its checksum -> 5; then the
// name, 0x00, two info bytes, the second text, 0x00 and a checksum that runs
// on from the length's. The length counts all of that. Reply 0x2E created,
// 0x30 failed, 0xBC not enough space, 0xBD already there.

void Impl::handleCreateDatabase(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes lengthBytes;
    Bytes sum;
    if (!readSubCommand(ex, 0x2F) || !readPart(ex, 4, lengthBytes, "length") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const bool lengthSumOk = checksumMatches(ex, lengthBytes, sum, "length");
    if (send(ex, Bytes{kDone}, FaultPoint::Lengths) != SendOutcome::Sent) {
        return;
    }
    Bytes name;
    Bytes info;
    Bytes text;
    if (!readText(ex, kMaxNameLength, name, "name") || !readPart(ex, 2, info, "info") ||
        !readText(ex, kMaxNameLength, text, "text") || !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    char infoText[16];
    std::snprintf(infoText, sizeof infoText, "0x%04X", readU16(info, 0));
    ex.entry.arguments = quoted(name) + ", " + infoText + ", " + quoted(text);
    const bool sumOk =
        checksumMatches(ex, concat(concat(concat(lengthBytes, name), info), text), sum, "request");
    const std::uint32_t length = readU32(lengthBytes, 0);
    const bool lengthOk = length == name.size() + text.size() + 6;
    if (!lengthOk) {
        note(ex, "length " + std::to_string(length) + " where " +
                     std::to_string(name.size() + text.size() + 6) + " belongs");
    }

    std::uint8_t reply = 0x2E;
    std::string why;
    {
        std::lock_guard lock(mutex);
        const std::string dbName(name.begin(), name.end());
        if (!lengthSumOk || !sumOk || !lengthOk) {
            reply = 0x30;
        } else if (name.empty()) {
            reply = 0x30;
            why = " no name";
        } else if (!inPhaseLocked(Phase::Write)) {
            reply = 0x30;
            why = " not in the write phase";
        } else if (databases.count(dbName) != 0) {
            reply = 0xBD;
            why = " already there";
        } else if (!fitsLocked(kDatabaseOverhead)) {
            reply = 0xBC;
            why = " not enough space";
        } else if (planned(ex, FaultPoint::Result) != SendOutcome::Replaced) {
            SimDatabase db;
            db.name = dbName;
            db.text.assign(text.begin(), text.end());
            db.handle = takeHandleLocked();
            // The information block: the handle for record writes at 4-7 and
            // the creator's info value at 8-9; the rest is the handheld's.
            db.info.assign(kDatabaseOverhead, 0);
            db.info[4] = static_cast<std::uint8_t>(db.handle);
            db.info[5] = static_cast<std::uint8_t>(db.handle >> 8);
            db.info[6] = static_cast<std::uint8_t>(db.handle >> 16);
            db.info[7] = static_cast<std::uint8_t>(db.handle >> 24);
            db.info[8] = info[0];
            db.info[9] = info[1];
            why = " created, handle " + hex32(db.handle);
            databases.emplace(dbName, std::move(db));
        }
    }
    if (send(ex, Bytes{reply}, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, hexByte(reply) + why);
    }
}

// ---------------------------------------------------------------------------
// Add records: 0xC2, ack 0xC3; 0xC4, handle, header, checksum -> 0xC3 (or
// 0xC6) and the handheld's version of the header, 0xC5 refused, 0xC7 memory
// full; then as many body bytes as that header's length says and a checksum
// that runs on from the first -> 0xC3 stored, 0xC5 refused. A record sent
// with id 0 gets the database's next id.

void Impl::handleAddDatabaseRecords(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes handleBytes;
    Bytes header;
    Bytes sum;
    if (!readSubCommand(ex, 0xC4) || !readPart(ex, 4, handleBytes, "handle") ||
        !readPart(ex, 16, header, "header") || !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const std::uint32_t handle = readU32(handleBytes, 0);
    const std::uint32_t bodyLength = readU32(header, 0);
    const std::uint32_t id = readU32(header, 4);
    const std::uint16_t fieldCount = readU16(header, 12);
    ex.entry.arguments =
        hex32(handle) + ", " + hex32(id) + ", " + std::to_string(bodyLength) + "-byte body";
    const Bytes covered = concat(handleBytes, header);
    const bool headerOk = checksumMatches(ex, covered, sum, "header");

    std::uint8_t verdict = 0xC3;
    std::string why;
    std::uint32_t assigned = id;
    {
        std::lock_guard lock(mutex);
        SimDatabase* db = databaseByHandle(handle);
        const SimRecord* old = db != nullptr ? db->find(id) : nullptr;
        if (!headerOk) {
            verdict = 0xC5;
        } else if (!inPhaseLocked(Phase::Write)) {
            verdict = 0xC5;
            why = " not in the write phase";
        } else if (db == nullptr) {
            verdict = 0xC5;
            why = " no such handle";
        } else if (bodyLength > kMaxBody) {
            verdict = 0xC5;
            why = " body too long";
        } else if (!fitsLocked(kRecordOverhead + bodyLength,
                               old != nullptr ? old->storageSize() : 0)) {
            verdict = 0xC7;
            why = " memory full";
        } else if (id == 0) {
            assigned = db->nextRecordId();
        }
    }
    if (verdict != 0xC3) {
        if (send(ex, Bytes{verdict}, FaultPoint::Header) == SendOutcome::Sent) {
            note(ex, hexByte(verdict) + why);
        }
        return;
    }
    Bytes version = header;
    version[4] = static_cast<std::uint8_t>(assigned);
    version[5] = static_cast<std::uint8_t>(assigned >> 8);
    version[6] = static_cast<std::uint8_t>(assigned >> 16);
    version[7] = static_cast<std::uint8_t>(assigned >> 24);
    if (ex.fault && ex.fault->kind == FaultKind::BadLength &&
        ex.fault->point == FaultPoint::Header) {
        const auto asked = static_cast<std::uint32_t>(ex.fault->announcedLength);
        version[0] = static_cast<std::uint8_t>(asked);
        version[1] = static_cast<std::uint8_t>(asked >> 8);
        version[2] = static_cast<std::uint8_t>(asked >> 16);
        version[3] = static_cast<std::uint8_t>(asked >> 24);
        note(ex, "asks for " + std::to_string(ex.fault->announcedLength) + " body bytes (fault)");
        ex.fault.reset();
    }
    // 0xC6 is the other answer that lets the PC go on.
    std::uint8_t go = 0xC3;
    if (ex.fault && ex.fault->kind == FaultKind::Refuse && ex.fault->point == FaultPoint::Header &&
        ex.fault->refusal == 0xC6) {
        go = 0xC6;
        note(ex, "0xC6 (fault)");
        ex.fault.reset();
    }
    if (send(ex, concat(Bytes{go}, version), FaultPoint::Header) != SendOutcome::Sent) {
        return;
    }
    const std::uint32_t asked = readU32(version, 0);
    if (asked > kMaxBody) {
        note(ex, "no body awaited for an announced " + std::to_string(asked) + " bytes");
        return;
    }
    Bytes body;
    while (body.size() < asked) {
        Bytes part;
        if (!readPart(ex, std::min<std::size_t>(kBlockSize, asked - body.size()), part, "body")) {
            return;
        }
        body.insert(body.end(), part.begin(), part.end());
    }
    if (!readPart(ex, 2, sum, "body checksum")) {
        return;
    }
    const bool bodyOk = checksumMatches(ex, concat(covered, body), sum, "body");
    std::vector<Bytes> fields;
    Bytes padding;
    const bool decoded = splitByCount(body, fieldCount, fields, padding);
    if (bodyOk && !decoded) {
        note(ex, "body does not hold " + std::to_string(fieldCount) + " fields");
    }
    const bool good = bodyOk && decoded;
    bool stored = false;
    if (good && planned(ex, FaultPoint::Result) != SendOutcome::Replaced) {
        std::lock_guard lock(mutex);
        if (SimDatabase* db = databaseByHandle(handle)) {
            SimRecord record;
            record.id = assigned;
            record.date = readU32(header, 8);
            record.category = header[14];
            record.flags = header[15];
            record.fields = std::move(fields);
            record.padding = std::move(padding);
            record.announcedBodyLength = bodyLength;
            record.announcedFieldCount = fieldCount;
            if (id == 0 && db->nextId) {
                db->nextId = assigned + 1;
            }
            db->put(std::move(record));
            stored = true;
        }
    }
    const std::uint8_t result = good ? 0xC3 : 0xC5;
    if (send(ex, Bytes{result}, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, hexByte(result) + (stored ? " stored as " + hex32(assigned) : " not stored"));
    }
}

// ---------------------------------------------------------------------------
// Install: 0x31 -> 0xA1, or 0x28 when the application limit is reached.
//   the 20-byte name block and its checksum         -> 5, or 8 already installed
//   image size, image words at 4 and 24, the word at
//   20 minus the word at 8, rest size, 2 info bytes,
//   one checksum                                    -> 5, or 8 not enough space
//   the 408-byte block, the rest, one checksum      -> 5, or 8
//   the image in 2048-byte blocks, each full block  -> 5, or 8
//   the image's checksum                            -> 5 installed, 8 not installed

void Impl::handleInstallApplication(const CommandSpec& def, Exchange& ex) {
    ex.singleReply = false;
    bool limitReached = false;
    {
        std::lock_guard lock(mutex);
        limitReached = applicationLimit && applications.size() >= *applicationLimit;
    }
    if (limitReached) {
        if (send(ex, Bytes{kMemoryFull}, FaultPoint::Acknowledge) == SendOutcome::Sent) {
            note(ex, "0x28 application limit reached");
        }
        return;
    }
    if (send(ex, Bytes{def.reply}, FaultPoint::Acknowledge) != SendOutcome::Sent) {
        return;
    }
    Bytes nameBlock;
    Bytes sum;
    if (!readPart(ex, kAppNameSize, nameBlock, "name block") || !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const auto nameEnd = std::find(nameBlock.begin(), nameBlock.end(), 0);
    const std::string name(nameBlock.begin(), nameEnd);
    ex.entry.arguments = quoted(name);
    const bool nameOk = checksumMatches(ex, nameBlock, sum, "name");
    std::uint8_t reply = kDone;
    std::string why;
    {
        std::lock_guard lock(mutex);
        if (!nameOk) {
            reply = kRefused;
        } else if (!inPhaseLocked(Phase::Install)) {
            reply = kRefused;
            why = " not in the install phase";
        } else if (std::any_of(applications.begin(), applications.end(),
                               [&](const SimApplication& a) { return a.name == name; })) {
            reply = kRefused;
            why = " already installed";
        }
    }
    if (send(ex, Bytes{reply}, FaultPoint::Name) != SendOutcome::Sent) {
        return;
    }
    if (reply != kDone) {
        note(ex, "0x08 after the name" + why);
        return;
    }

    Bytes sizes;
    if (!readPart(ex, 22, sizes, "sizes") || !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    const bool sizesOk = checksumMatches(ex, sizes, sum, "sizes");
    const std::uint32_t imageSize = readU32(sizes, 0);
    const std::uint32_t restSize = readU32(sizes, 16);
    SimApplication app;
    app.name = name;
    app.info = readU16(sizes, 20);
    {
        std::lock_guard lock(mutex);
        if (!sizesOk) {
            reply = kRefused;
        } else if (imageSize > kMaxBody || restSize > kMaxPackageRest) {
            reply = kRefused;
            why = " sizes out of range";
        } else if (!fitsLocked(kAppBlockSize + restSize + imageSize)) {
            reply = kRefused;
            why = " not enough space";
        }
    }
    if (send(ex, Bytes{reply}, FaultPoint::Lengths) != SendOutcome::Sent) {
        return;
    }
    if (reply != kDone) {
        note(ex, "0x08 after the sizes" + why);
        return;
    }

    Bytes data;
    if (!readPart(ex, kAppBlockSize + restSize, data, "block and rest") ||
        !readPart(ex, 2, sum, "checksum")) {
        return;
    }
    reply = checksumMatches(ex, data, sum, "block and rest") ? kDone : kRefused;
    if (send(ex, Bytes{reply}, FaultPoint::Data) != SendOutcome::Sent) {
        return;
    }
    if (reply != kDone) {
        note(ex, "0x08 after the block and rest");
        return;
    }
    app.block.assign(data.begin(), data.begin() + kAppBlockSize);
    app.rest.assign(data.begin() + kAppBlockSize, data.end());

    int block = 0;
    while (app.image.size() < imageSize) {
        const std::size_t n = std::min<std::size_t>(kBlockSize, imageSize - app.image.size());
        Bytes part;
        if (!readPart(ex, n, part, "image")) {
            return;
        }
        app.image.insert(app.image.end(), part.begin(), part.end());
        if (n == kBlockSize) {
            if (send(ex, Bytes{kDone}, FaultPoint::Block, block) != SendOutcome::Sent) {
                note(ex, "after image block " + std::to_string(block));
                return; // the PC gives the install up
            }
        }
        ++block;
    }
    if (!readPart(ex, 2, sum, "image checksum")) {
        return;
    }
    bool good = checksumMatches(ex, app.image, sum, "image");
    // The sizes step announced words of the image; they must be the image's.
    if (good && app.image.size() >= 28) {
        const std::uint32_t span = readU32(app.image, 20) - readU32(app.image, 8);
        if (readU32(sizes, 4) != readU32(app.image, 4) ||
            readU32(sizes, 8) != readU32(app.image, 24) || readU32(sizes, 12) != span) {
            good = false;
            note(ex, "announced image words do not match the image");
        }
    }
    bool installed = false;
    if (good && planned(ex, FaultPoint::Result) != SendOutcome::Replaced) {
        std::lock_guard lock(mutex);
        applications.push_back(std::move(app));
        installed = true;
    }
    const std::uint8_t result = good ? kDone : kRefused;
    if (send(ex, Bytes{result}, FaultPoint::Result) == SendOutcome::Sent) {
        note(ex, hexByte(result) + (installed
                                        ? " installed, " + std::to_string(imageSize) + "-byte image"
                                        : " not installed"));
    }
}

} // namespace sim
