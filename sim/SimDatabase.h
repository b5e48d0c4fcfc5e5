#pragma once
// The records the simulated handheld holds, database by database.

#include "sim/SimCodec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Delete the record once the PC has archived it. Such a record is always
// marked for archiving too (SimRecord::archived need not say so).
inline constexpr std::uint8_t kFlagArchive = 0x04;
inline constexpr std::uint8_t kFlagLocked = 0x08;
inline constexpr std::uint8_t kFlagSecret = 0x10;

// Category records live at 0x80000000 + n, n below 255.
inline constexpr std::uint32_t kFirstCategoryId = 0x80000000;
inline constexpr std::uint32_t kLastCategoryId = 0x800000FE;
inline constexpr bool isCategoryId(std::uint32_t id) {
    return id >= kFirstCategoryId && id <= kLastCategoryId;
}

// The mailbox keeps its folder counters in a record of its own, which the
// plain listing never gives (it is read by its id).
inline constexpr char kMailboxDatabase[] = "Email Message Database";
// The appointment days: each keyed by its date (SimRecord::key).
inline constexpr char kSchedulerDatabase[] = "Scheduler Appointment Database";
inline constexpr std::uint32_t kMailFolderCounterId = 0x80001001;

// Ids the handheld makes itself stay below this; the PC's ranges lie above.
inline constexpr std::uint32_t kHandheldIdLimit = 0x40000000;
// The handheld never numbers a new record below this.
inline constexpr std::uint32_t kFirstHandheldId = 1001;

// What every stored record costs besides its body.
inline constexpr std::size_t kRecordOverhead = 16;
// What a database costs besides its records: its information block.
inline constexpr std::size_t kDatabaseOverhead = 24;

struct SimRecord {
    std::uint32_t id = 0;
    std::uint32_t date = 0; // packed
    std::uint8_t category = 0;
    std::uint8_t flags = 0;
    // Marked for archiving: the archived listing gives it. Without flag 0x04
    // the handheld keeps the record after the PC archived it, and it stays in
    // the plain listings too.
    bool archived = false;
    std::vector<Bytes> fields;        // each field's bytes exactly as the handheld keeps them
    std::optional<std::uint32_t> key; // the Scheduler's day key; absent elsewhere
    // Bytes after the last field, kept as the writer sent them (a database
    // install pads bodies to a multiple of 4).
    Bytes padding{};
    // The header's body length and field count as the writer announced them;
    // absent for records that did not come from the PC, whose header gives
    // the body's own size and field count.
    std::optional<std::uint32_t> announcedBodyLength{};
    std::optional<std::uint16_t> announcedFieldCount{};

    Bytes body() const;
    // The 16-byte record header.
    Bytes header() const;
    // Memory the record takes: header and body.
    std::size_t storageSize() const;
    bool markedForArchiving() const { return archived || (flags & kFlagArchive) != 0; }
};

// The id range the PC last sent for a database.
struct SimIdRange {
    std::uint32_t firstId = 0;
    std::uint32_t value = 0;
    bool operator==(const SimIdRange&) const = default;
};

struct SimDatabase {
    std::string name;
    Bytes info; // the database's information block, handed out when it is opened
    std::vector<SimRecord> records;
    // The handle the open command hands out; 0 lets the simulator choose one
    // when the database is added. Bytes 4-7 of `info`, when it has them, are
    // accepted as a handle for the same database too.
    std::uint32_t handle = 0;
    // The id the next record added without an id receives; absent: one above
    // the highest handheld-made id, and never below kFirstHandheldId.
    std::optional<std::uint32_t> nextId{};
    std::optional<SimIdRange> idRange{};
    // The second text of a database the PC created.
    std::string text{};
    // Whether category records show in the plain listing as well as in the
    // archived one.
    bool categoriesInPlainListing = false;

    const SimRecord* find(std::uint32_t id) const;
    SimRecord* find(std::uint32_t id);
    bool remove(std::uint32_t id);
    // Replaces the record of the same id in place, or appends it.
    void put(SimRecord record);

    // What the plain and keyed listings give: every record without flag 0x04
    // (category records only when categoriesInPlainListing; never the
    // mailbox's folder counter record).
    std::vector<const SimRecord*> plainListing() const;
    // What the archived listing gives: the records marked for archiving
    // (`archived` or flag 0x04) and the category records, in the database's
    // order.
    std::vector<const SimRecord*> archivedListing() const;
    // The id a record added without one receives now.
    std::uint32_t nextRecordId() const;
    // Handle bytes 4-7 of the information block, when it has them.
    std::optional<std::uint32_t> infoHandle() const;
    bool answersTo(std::uint32_t handle) const;
    std::size_t storageSize() const;
};

} // namespace sim
