/*
 * Stores records in insertion order and derives from them what the handheld sends: record headers
 * and bodies, listings, new ids and memory use. Lookups and listings hand out pointers into the
 * records vector, so adding or removing records can invalidate them. Sizes are computed anew on
 * each call, so nothing has to be kept in step when a record changes.
 */
#include "sim/SimDatabase.h"

#include <algorithm>

namespace sim {

Bytes SimRecord::body() const {
    Bytes out = encodeBody(fields);
    out.insert(out.end(), padding.begin(), padding.end());
    return out;
}

Bytes SimRecord::header() const {
    Bytes out;
    // An announced length wins even where it differs from the real body. The fields written here
    // add up to 4 + 4 + 4 + 2 + 1 + 1 = 16 bytes.
    appendU32(out, announcedBodyLength.value_or(static_cast<std::uint32_t>(body().size())));
    appendU32(out, id);
    appendU32(out, date);
    appendU16(out, announcedFieldCount.value_or(static_cast<std::uint16_t>(fields.size())));
    out.push_back(category);
    out.push_back(flags);
    return out;
}

std::size_t SimRecord::storageSize() const {
    // Counts the real body, padding included, not the announced length.
    return kRecordOverhead + body().size();
}

const SimRecord* SimDatabase::find(std::uint32_t id) const {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [id](const SimRecord& r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

SimRecord* SimDatabase::find(std::uint32_t id) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [id](const SimRecord& r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

bool SimDatabase::remove(std::uint32_t id) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [id](const SimRecord& r) { return r.id == id; });
    if (it == records.end()) {
        return false;
    }
    records.erase(it);
    return true;
}

void SimDatabase::put(SimRecord record) {
    // Overwriting in place keeps the record's position in the listings.
    if (SimRecord* existing = find(record.id)) {
        *existing = std::move(record);
    } else {
        records.push_back(std::move(record));
    }
}

std::vector<const SimRecord*> SimDatabase::plainListing() const {
    std::vector<const SimRecord*> out;
    for (const SimRecord& r : records) {
        if ((r.flags & kFlagArchive) != 0) {
            continue;
        }
        if (isCategoryId(r.id) && !categoriesInPlainListing) {
            continue;
        }
        // This id lies above kLastCategoryId, so the category test does not catch it. Other
        // databases may list a record with the same id.
        if (r.id == kMailFolderCounterId && name == kMailboxDatabase) {
            continue;
        }
        out.push_back(&r);
    }
    return out;
}

std::vector<const SimRecord*> SimDatabase::archivedListing() const {
    std::vector<const SimRecord*> out;
    for (const SimRecord& r : records) {
        if (r.markedForArchiving() || isCategoryId(r.id)) {
            out.push_back(&r);
        }
    }
    return out;
}

std::uint32_t SimDatabase::nextRecordId() const {
    // An explicit next id is returned as it is, without a look at the records.
    if (nextId) {
        return *nextId;
    }
    std::uint32_t next = kFirstHandheldId;
    for (const SimRecord& r : records) {
        // Ids from the PC's ranges are skipped: with records 1005 and 0x40000001 the next id is
        // 1006.
        if (r.id < kHandheldIdLimit && r.id >= next) {
            next = r.id + 1;
        }
    }
    return next;
}

std::optional<std::uint32_t> SimDatabase::infoHandle() const {
    if (info.size() < 8) {
        return std::nullopt;
    }
    return readU32(info, 4);
}

bool SimDatabase::answersTo(std::uint32_t h) const {
    // A zero handle is what a PC holds after a failed open; it names nothing.
    return h != 0 && (h == handle || infoHandle() == h);
}

std::size_t SimDatabase::storageSize() const {
    std::size_t size = kDatabaseOverhead;
    for (const SimRecord& r : records) {
        size += r.storageSize();
    }
    return size;
}

} // namespace sim
