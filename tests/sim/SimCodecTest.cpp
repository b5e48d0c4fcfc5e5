// The simulator's own encoder, checked against byte values worked out by hand.

#include "sim/SimCodec.h"

#include "sim/SimDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using sim::Bytes;

// Each byte is widened as a signed value and XORed in, not added: 0x80 becomes 0xFF80, and two of
// them cancel to 0, where a sum would give 0xFF00.
TEST(SimCodec, ChecksumSignExtendsEveryByte) {
    const struct {
        Bytes payload;
        std::uint16_t sum;
    } cases[] = {
        {{}, 0x0000},
        {{0x80}, 0xFF80},
        {{0x80, 0x80}, 0x0000},
        {{0x01, 0x02}, 0x0003},
        {{0xFF}, 0xFFFF},
        {{0x7F, 0x80}, 0xFFFF},
        {{0x00, 0x00, 0x09, 0x00, 0x05, 0x00, 0x0E, 0x00, 0x03, 0x00, 0x02, 0x00, 0xD1, 0x07, 0x00,
          0x00, 0x00, 0x00},
         0xFFD5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::checksum(c.payload), c.sum) << testing::PrintToString(c.payload);
    }
}

// Seven bits go in each byte, lowest first, shifted left by one; bit 0 marks the last byte. For
// 200, the low bits 0x48 give 0x90 and the remaining 1 gives 0x03.
TEST(SimCodec, FieldLengthPrefixes) {
    const struct {
        std::uint32_t length;
        Bytes prefix;
    } cases[] = {
        {0, {0x01}},
        {1, {0x03}},
        {127, {0xFF}},
        {128, {0x00, 0x03}},
        {200, {0x90, 0x03}},
        {16383, {0xFE, 0xFF}},
        {16384, {0x00, 0x00, 0x03}},
        {0x700000, {0x00, 0x00, 0x80, 0x07}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::encodeFieldLength(c.length), c.prefix) << c.length;
    }
}

// Years count from 1972, months from 0, and seconds are halved: 14:05:09 packs as 14 << 11 | 5 <<
// 5 | 4 = 0x70A4. The date in 1971 gives 0.
TEST(SimCodec, PackedDates) {
    EXPECT_EQ(sim::packDate(1999, 7, 31, 1, 0, 0), 0x36DF0800u);
    EXPECT_EQ(sim::packDate(2001, 3, 3, 14, 5, 9), 0x3A4370A4u);
    EXPECT_EQ(sim::packDate(1971, 12, 31, 23, 59, 59), 0u);
}

TEST(SimCodec, RecordHeaderAndBody) {
    sim::SimRecord record;
    record.id = 0x12345678;
    record.date = 0x36DF0800;
    record.category = 3;
    record.flags = sim::kFlagSecret;
    record.fields = {Bytes{'H', 'i', 0x00}, Bytes(200, 'a')};

    const Bytes body = record.body();
    // 1 + 3 bytes for the first field and 2 + 200 for the second make 206, the 0xCE that opens the
    // header.
    ASSERT_EQ(body.size(), 206u);
    EXPECT_THAT(Bytes(body.begin(), body.begin() + 4), testing::ElementsAre(0x07, 'H', 'i', 0x00));
    // The second field's two-byte prefix sits at offset 4.
    EXPECT_THAT(Bytes(body.begin() + 4, body.begin() + 6), testing::ElementsAre(0x90, 0x03));

    EXPECT_THAT(record.header(),
                testing::ElementsAre(0xCE, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x00, 0x08,
                                     0xDF, 0x36, 0x02, 0x00, 0x03, 0x10));
}

} // namespace
