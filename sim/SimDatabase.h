#pragma once
// The records the simulated handheld holds, database by database.

#include "sim/SimCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::uint8_t kFlagArchive = 0x04;
inline constexpr std::uint8_t kFlagLocked = 0x08;
inline constexpr std::uint8_t kFlagSecret = 0x10;

struct SimRecord {
    std::uint32_t id = 0;
    std::uint32_t date = 0; // packed
    std::uint8_t category = 0;
    std::uint8_t flags = 0;
    std::vector<Bytes> fields;        // each field's bytes exactly as the handheld keeps them
    std::optional<std::uint32_t> key; // the Scheduler's day key; absent elsewhere

    Bytes body() const;
    // The 16-byte record header; its body length is the exact encoded size.
    Bytes header() const;
};

struct SimDatabase {
    std::string name;
    Bytes info; // the database's information block, handed out when it is opened
    std::vector<SimRecord> records;

    const SimRecord* find(std::uint32_t id) const;
    SimRecord* find(std::uint32_t id);
};

} // namespace sim
