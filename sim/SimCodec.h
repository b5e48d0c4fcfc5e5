#pragma once
// The handheld's own encodings, written for the simulator alone so that a
// mistake on the PC side cannot hide behind a shared helper.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// Every byte sign-extended to 16 bits and XORed in; sent low byte first.
std::uint16_t checksum(std::span<const std::uint8_t> bytes);

// A field length as the handheld stores it: 7-bit groups, lowest first, each
// shifted left by one, bit 0 set on the last group only.
Bytes encodeFieldLength(std::uint32_t length);
// A record body: every field as its length prefix followed by its bytes.
Bytes encodeBody(const std::vector<Bytes>& fields);

// Packed modification date; month is 1..12 here (the handheld stores 0..11).
// Years before 1972 pack as 0. Fields are not validated.
std::uint32_t packDate(int year, int month, int day, int hour, int minute, int second);

void appendU16(Bytes& out, std::uint16_t value);
void appendU32(Bytes& out, std::uint32_t value);
std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t offset);

} // namespace sim
