/*
 * Turns numbers and field lists into the simulated handheld's bytes and reads numbers back.
 * encodeBody builds on encodeFieldLength, and the append and read helpers are matching
 * low-byte-first pairs. Nothing here keeps state, and the readers leave bounds checks to their
 * callers.
 */
#include "sim/SimCodec.h"

namespace sim {

std::uint16_t checksum(std::span<const std::uint8_t> bytes) {
    std::uint16_t sum = 0;
    for (const std::uint8_t b : bytes) {
        // Bytes from 0x80 up also flip the high half: 0x80 then 0x01 gives 0xFF80 ^ 0x0001 =
        // 0xFF81. Empty input gives 0.
        const auto extended =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(b)));
        sum ^= extended;
    }
    return sum;
}

Bytes encodeFieldLength(std::uint32_t length) {
    Bytes out;
    // Runs at least once, so length 0 still yields one byte, 0x01. Length 200 splits into 0x48 and
    // 1, giving 0x90 0x03.
    do {
        auto group = static_cast<std::uint8_t>((length & 0x7F) << 1);
        length >>= 7;
        if (length == 0) {
            group |= 0x01;
        }
        out.push_back(group);
    } while (length != 0);
    return out;
}

Bytes encodeBody(const std::vector<Bytes>& fields) {
    Bytes body;
    for (const Bytes& field : fields) {
        const Bytes prefix = encodeFieldLength(static_cast<std::uint32_t>(field.size()));
        body.insert(body.end(), prefix.begin(), prefix.end());
        body.insert(body.end(), field.begin(), field.end());
    }
    return body;
}

std::uint32_t packDate(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1972) {
        return 0;
    }
    // Seconds are halved to fit five bits, so 59 is stored as 29 and reads back as 58.
    return static_cast<std::uint32_t>(year - 1972) << 25 |
           static_cast<std::uint32_t>(month - 1) << 21 | static_cast<std::uint32_t>(day) << 16 |
           static_cast<std::uint32_t>(hour) << 11 | static_cast<std::uint32_t>(minute) << 5 |
           static_cast<std::uint32_t>(second / 2);
}

void appendU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendU32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Each byte is widened before its shift, so a high top byte never lands in the sign bit of an
    // int.
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

} // namespace sim
