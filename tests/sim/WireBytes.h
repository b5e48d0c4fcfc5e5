#pragma once
// Building the PC's requests in the simulator's tests: little-endian words
// and the link checksum, written here independently of the simulator's own
// encoder so that a slip in one does not hide behind the other.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

inline Bytes le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// The two checksum bytes after `payload`: the low byte is the XOR of the
// bytes, the high byte 0xFF when bit 7 of that XOR is set.
inline Bytes sumOf(const Bytes& payload) {
    std::uint8_t low = 0;
    for (const std::uint8_t b : payload) {
        low ^= b;
    }
    return {low, static_cast<std::uint8_t>((low & 0x80) != 0 ? 0xFF : 0x00)};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A payload followed by its checksum.
inline Bytes summed(const Bytes& payload) {
    return cat({payload, sumOf(payload)});
}

inline std::uint32_t readLe32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace simtest
