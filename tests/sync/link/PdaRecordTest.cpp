/*
 * Checks the byte format of records in both directions, comparing encoders and decoders with
 * literal byte strings. A record body is a run of fields, a length prefix of one to four bytes
 * before each content, with optional zero padding at the end; a field is found by its index, so
 * the sizes of the earlier prefixes and contents decide where it starts. The same bodies go
 * through three readers, which report failure differently: a status, a returned length with an
 * output buffer, or an optional list. The fixed-size header is tested apart from the bodies.
 */
#include "sync/link/PdaRecord.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) {
        // Values above 0x7F don't fit a signed char; the cast keeps their bit pattern, so 0xFF is
        // stored as that byte.
        out.append(static_cast<char>(v));
    }
    return out;
}

// A copy of `data` in a heap block of exactly its size. QByteArray keeps a
// terminating zero behind its data, which would hide a one-byte overread from
// the address sanitizer; this block has nothing behind it.
class ExactBuffer {
public:
    explicit ExactBuffer(const QByteArray& data)
        : size_(data.size()), data_(std::make_unique<char[]>(std::max<qsizetype>(size_, 1))) {
        std::copy(data.begin(), data.end(), data_.get());
    }
    // The view borrows the heap block, so the ExactBuffer has to outlive it.
    QByteArrayView view() const { return {data_.get(), size_}; }

private:
    // Must stay declared before data_: members are initialised in declaration order, and the
    // allocation reads size_.
    qsizetype size_;
    std::unique_ptr<char[]> data_;
};

struct PrefixCase {
    quint32 length;
    QByteArray prefix;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrefixCase.
void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << "length " << c.length;
}

class FieldLengthPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(FieldLengthPrefix, EncodesDecodesAndCarriesAFieldOfThatLength) {
    const PrefixCase& c = GetParam();
    EXPECT_EQ(EncodeFieldLength(c.length).toHex(' '), c.prefix.toHex(' '));

    // Whatever follows the prefix must not change what it decodes to.
    const auto decoded = DecodeFieldLength(c.prefix + bytes({0x00, 0xFF, 0x01}));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->length, c.length);
    EXPECT_EQ(decoded->prefixSize, c.prefix.size());

    // The last byte differs from the rest, so a read that is shifted or one byte short does not
    // compare equal.
    QByteArray field(static_cast<qsizetype>(c.length), 'x');
    if (!field.isEmpty()) {
        field.back() = 'z';
    }
    QByteArray body;
    ASSERT_TRUE(AppendRecordField(body, field));
    ASSERT_TRUE(AppendRecordField(body, "next"));
    // The 5 is the second field: a one-byte prefix and the four characters of "next".
    ASSERT_EQ(body.size(), c.prefix.size() + field.size() + 5);

    const ExactBuffer buffer(body);
    const RecordField first = ReadRecordField(buffer.view(), 0);
    EXPECT_EQ(first.status, FieldStatus::Found);
    // A plain bool check keeps a failure from printing contents that run to millions of bytes.
    EXPECT_TRUE(first.bytes == field);
    // Field 1 is reached only if the prefix and content of field 0 were skipped by exactly the
    // right amount.
    const RecordField second = ReadRecordField(buffer.view(), 1);
    EXPECT_EQ(second.status, FieldStatus::Found);
    EXPECT_EQ(second.bytes, "next");
}

// Each prefix byte holds seven length bits above a low end bit, lowest group first. 200 is 72 + 1
// * 128, giving 72 << 1 = 0x90 and then (1 << 1) | 1 = 0x03. The neighbours 127/128, 16383/16384
// and 2097151/2097152 are where the prefix grows by a byte. The largest length decodes as 64 *
// 16384 + 3 * 2097152 = 7340032.
INSTANTIATE_TEST_SUITE_P(
    Lengths, FieldLengthPrefix,
    ::testing::Values(PrefixCase{0, bytes({0x01})}, PrefixCase{1, bytes({0x03})},
                      PrefixCase{127, bytes({0xFF})}, PrefixCase{128, bytes({0x00, 0x03})},
                      PrefixCase{200, bytes({0x90, 0x03})}, PrefixCase{16383, bytes({0xFE, 0xFF})},
                      PrefixCase{16384, bytes({0x00, 0x00, 0x03})},
                      PrefixCase{2097151, bytes({0xFE, 0xFE, 0xFF})},
                      PrefixCase{2097152, bytes({0x00, 0x00, 0x00, 0x03})},
                      PrefixCase{kMaxFieldLength, bytes({0x00, 0x00, 0x80, 0x07})}));

TEST(FieldLengthLimit, OneAboveTheMaximumIsRefusedBothWays) {
    // An empty result can only mean refusal, since even length 0 encodes to one byte, 0x01.
    EXPECT_TRUE(EncodeFieldLength(kMaxFieldLength + 1).isEmpty());
    EXPECT_TRUE(EncodeFieldLength(0xFFFFFFFF).isEmpty());
    // Decodes to 1 + 1048576 + 6291456 = 7340033, one above the maximum, although the prefix
    // itself is well formed.
    EXPECT_FALSE(DecodeFieldLength(bytes({0x02, 0x00, 0x80, 0x07})).has_value());
    EXPECT_FALSE(DecodeFieldLength(bytes({0xFE, 0xFE, 0xFE, 0xFF})).has_value());

    QByteArray body = "kept";
    EXPECT_FALSE(AppendRecordField(body, QByteArray(qsizetype(kMaxFieldLength) + 1, 'x')));
    // A refused append must leave the body as it was, without a stray prefix.
    EXPECT_EQ(body, "kept");
}

TEST(FieldLengthLimit, PrefixWithoutEndBitIsNotDecoded) {
    // The end bit would only come in a fifth byte, which a prefix never has.
    EXPECT_FALSE(DecodeFieldLength(bytes({0x02, 0x02, 0x02, 0x02, 0x01})).has_value());
    EXPECT_FALSE(DecodeFieldLength(bytes({0x90})).has_value());
    EXPECT_FALSE(DecodeFieldLength(QByteArrayView()).has_value());
}

TEST(RecordHeader, LaysOutEveryFieldLittleEndian) {
    PdaRecordHeader h;
    // The four bytes all differ, so any swap in the byte order shows up.
    h.bodyLength = 0x04030201;
    h.recordId = 0x80000005;
    h.modifyDate = 0x36DF0800;
    h.fieldCount = 0x0A09;
    h.category = 0xFE;
    h.flags = kPdaFlagSecret | kPdaFlagLocked | kPdaFlagArchive;

    const QByteArray expected = bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x80, 0x00, 0x08,
                                       0xDF, 0x36, 0x09, 0x0A, 0xFE, 0x1C});
    EXPECT_EQ(h.toBytes().toHex(' '), expected.toHex(' '));

    const ExactBuffer buffer(expected);
    const auto back = PdaRecordHeader::fromBytes(buffer.view());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, h);
}

TEST(RecordHeader, ReadsListingEntriesAndRefusesAShortOne) {
    PdaRecordHeader a;
    a.recordId = 7;
    a.fieldCount = 3;
    PdaRecordHeader b;
    b.recordId = 0x7FFFFFFE;
    b.flags = kPdaFlagArchive;
    const QByteArray listing = a.toBytes() + b.toBytes();
    const ExactBuffer buffer(listing);

    EXPECT_EQ(PdaRecordHeader::fromBytes(buffer.view()), a);
    // Entries lie back to back, so the second starts kSize bytes in; the call before shows that
    // bytes after an entry are ignored.
    EXPECT_EQ(PdaRecordHeader::fromBytes(buffer.view().sliced(PdaRecordHeader::kSize)), b);
    // Leaves 15 of the 16 bytes an entry needs.
    EXPECT_FALSE(PdaRecordHeader::fromBytes(buffer.view().sliced(PdaRecordHeader::kSize + 1)));
}

TEST(RecordHeader, BodyLengthIsPaddedToWholeWords) {
    // Sizes round up to a multiple of four: 2441 is 610 * 4 + 1 and becomes 611 * 4 = 2444.
    const std::vector<std::pair<qsizetype, quint32>> cases = {{0, 0}, {1, 4}, {3, 4},
                                                              {4, 4}, {5, 8}, {2441, 2444}};
    for (const auto& [size, padded] : cases) {
        EXPECT_EQ(PaddedBodyLength(size), padded) << "size " << size;
    }
}

QByteArray threeFieldBody() {
    QByteArray body;
    AppendRecordField(body, "abc");
    AppendRecordField(body, QByteArray(200, 'q'));
    AppendRecordField(body, "");
    return body;
}

TEST(GetRecordField, FindsEachFieldBehindPrefixesOfDifferentSizes) {
    const QByteArray body = threeFieldBody();
    // "abc" takes 1 + 3 bytes, so the prefix of the 200-byte field starts at offset 4 and is two
    // bytes long.
    ASSERT_EQ(body.mid(4, 2), bytes({0x90, 0x03}));

    QByteArray out = "stale";
    EXPECT_EQ(GetRecordField(0, body, &out), 3);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(GetRecordField(1, body, &out), 200);
    EXPECT_EQ(out, QByteArray(200, 'q'));
    // A return of 0 is ambiguous: an empty, a missing and a damaged field all give it.
    EXPECT_EQ(GetRecordField(2, body, &out), 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST(GetRecordField, MissingFieldLeavesOutputButDamagedFieldEmptiesIt) {
    QByteArray out = "previous";
    EXPECT_EQ(GetRecordField(5, threeFieldBody(), &out), 0);
    EXPECT_EQ(out, "previous");
    EXPECT_EQ(GetRecordField(-1, threeFieldBody(), &out), 0);
    EXPECT_EQ(out, "previous");

    // Field 0 announces 5 bytes but the body holds 3.
    EXPECT_EQ(GetRecordField(0, bytes({0x0B, 'a', 'b', 'c'}), &out), 0);
    EXPECT_TRUE(out.isEmpty());
}

// All fields at once: the padding after the last is no field, and a body
// damaged anywhere gives none.
TEST(ReadRecordFields, GivesEveryFieldOrNoneOfADamagedBody) {
    QByteArray padded = threeFieldBody();
    // Three zero bytes are the most that rounding to whole words can add.
    padded.append(QByteArray(3, '\0'));
    const std::optional<std::vector<QByteArray>> fields = ReadRecordFields(padded);
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (std::vector<QByteArray>{"abc", QByteArray(200, 'q'), QByteArray()}));
    // An empty body is valid and gives an empty list, not an empty optional.
    EXPECT_EQ(ReadRecordFields(QByteArray()), std::vector<QByteArray>{});
    // Field 0 is intact, but field 1 announces 5 bytes with 2 left, so the whole result is
    // dropped.
    EXPECT_FALSE(ReadRecordFields(bytes({0x03, 'a', 0x0B, 'b', 'c'})));
}

struct DamageCase {
    const char* name;
    QByteArray body;
    int index;
    FieldStatus status;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordBodyDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RecordBodyDamage, NeverReadsPastTheBody) {
    const DamageCase& c = GetParam();
    const ExactBuffer buffer(c.body);
    const RecordField field = ReadRecordField(buffer.view(), c.index);
    EXPECT_EQ(field.status, c.status);
    // A failed read must not hand out partial content.
    if (field.status != FieldStatus::Found) {
        EXPECT_TRUE(field.bytes.isEmpty());
    }
}

// Up to three zero bytes at the end count as padding, so an index there is Missing; four are read
// as a prefix without an end bit, hence Damaged. Damage in an earlier field also wins over
// Missing: index 2 is asked for while field 1 already overruns, and the position of field 2 can't
// be known.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RecordBodyDamage,
    ::testing::Values(
        DamageCase{"empty", {}, 0, FieldStatus::Missing},
        DamageCase{"fieldRunsPastEnd", bytes({0x0B, 'a', 'b', 'c'}), 0, FieldStatus::Damaged},
        DamageCase{"earlierFieldRunsPastEnd", bytes({0x03, 'a', 0x0B, 'b', 'c'}), 2,
                   FieldStatus::Damaged},
        DamageCase{"bodyCutInsidePrefix", bytes({0x03, 'a', 0x90}), 1, FieldStatus::Damaged},
        DamageCase{"prefixWithoutEndBit", bytes({0x02, 0x02, 0x02, 0x02, 0x01, 'a'}), 0,
                   FieldStatus::Damaged},
        DamageCase{"lengthAboveMaximum", bytes({0x02, 0x00, 0x80, 0x07, 'a'}), 0,
                   FieldStatus::Damaged},
        DamageCase{"hugeLengthInShortBody", bytes({0x00, 0x00, 0x80, 0x07, 'a'}), 0,
                   FieldStatus::Damaged},
        DamageCase{"paddingAfterLastField", bytes({0x03, 'a', 0x00, 0x00}), 1,
                   FieldStatus::Missing},
        DamageCase{"paddingIsNotAField", bytes({0x03, 'a', 0x00, 0x00}), 2, FieldStatus::Missing},
        DamageCase{"fourZeroBytesAreNotPadding", bytes({0x03, 'a', 0x00, 0x00, 0x00, 0x00}), 1,
                   FieldStatus::Damaged},
        DamageCase{"fieldEndsExactlyAtBodyEnd", bytes({0x03, 'a', 0x05, 'b', 'c'}), 1,
                   FieldStatus::Found}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
