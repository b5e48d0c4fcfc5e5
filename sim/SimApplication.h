#pragma once
// An application installed on the simulated handheld.

#include "sim/SimCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

struct SimApplication {
    std::string name;       // the name block up to its first zero byte
    std::uint16_t info = 0; // the low two bytes of the package's info value
    Bytes block{};          // the 408-byte block, as sent
    Bytes rest{};           // the rest of the package header, as sent
    Bytes image{};

    std::size_t storageSize() const { return block.size() + rest.size() + image.size(); }
};

} // namespace sim
