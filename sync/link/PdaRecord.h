#pragma once
// A handheld record: a 16-byte header followed by a body of fields, each field
// written as its length prefix and then its bytes. Every value read here comes
// from the handheld, so nothing reads past the end of the bytes it is given.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>
#include <vector>

// Header flag bits; the PC only ever sends Secret and Locked.
constexpr quint8 kPdaFlagSecret = 0x10;
constexpr quint8 kPdaFlagLocked = 0x08;
// The handheld asks for the record to be deleted there once the PC has archived it.
constexpr quint8 kPdaFlagArchive = 0x04;

// Little-endian on the link: body length, record id, packed modification date
// (32 bits each), field count (16 bits), category and flags (a byte each). The
// same layout is every entry of a record listing.
struct PdaRecordHeader {
    quint32 bodyLength = 0;
    quint32 recordId = 0;
    quint32 modifyDate = 0;
    quint16 fieldCount = 0;
    quint8 category = 0;
    quint8 flags = 0;

    static constexpr int kSize = 16;

    QByteArray toBytes() const;
    // The header at the start of `bytes`; nullopt when fewer than kSize bytes are given.
    static std::optional<PdaRecordHeader> fromBytes(QByteArrayView bytes);

    friend bool operator==(const PdaRecordHeader&, const PdaRecordHeader&) = default;
};

// The body length a header announces for a body the PC builds: the encoded size
// rounded up to a multiple of 4 (the padding itself is never sent).
quint32 PaddedBodyLength(qsizetype encodedSize);

// The longest field a body may hold.
constexpr quint32 kMaxFieldLength = 0x700000;
// Enough 7-bit groups for kMaxFieldLength.
constexpr int kMaxFieldPrefixSize = 4;

// The length prefix of a field: 7-bit groups, lowest first, one per byte in
// bits 1-7, with bit 0 set on the last byte only. Empty when `length` is above
// kMaxFieldLength.
QByteArray EncodeFieldLength(quint32 length);

struct FieldLength {
    quint32 length = 0;
    int prefixSize = 0;
};
// Decodes the prefix at the start of `bytes`, looking at no more than
// kMaxFieldPrefixSize bytes. nullopt when no byte within them carries the end
// bit, or when the length is above kMaxFieldLength.
std::optional<FieldLength> DecodeFieldLength(QByteArrayView bytes);

// Appends one field (prefix and bytes) to `body`. False, with `body` unchanged,
// when the field is longer than kMaxFieldLength.
bool AppendRecordField(QByteArray& body, QByteArrayView field);

enum class FieldStatus {
    Found,
    // The body ends before the field: it has fewer fields than asked for. Up to
    // three zero bytes after the last field are padding, not a field.
    Missing,
    // A prefix on the way is unreadable, too long, or runs past the end of the
    // body: the record is damaged from there on.
    Damaged,
};

struct RecordField {
    FieldStatus status = FieldStatus::Missing;
    QByteArray bytes;
};

// Field `index` (0-based) of a record body.
RecordField ReadRecordField(QByteArrayView body, int index);

// Every field of a record body, in order; nullopt when it is damaged on the
// way.
std::optional<std::vector<QByteArray>> ReadRecordFields(QByteArrayView body);

// The classic form the conduits use: the length of field `index`, its bytes in
// `out`. A missing field returns 0 and leaves `out` as it was; a damaged one
// returns 0 with `out` emptied. The length returned is always out->size() when
// the field is found.
int GetRecordField(int index, QByteArrayView body, QByteArray* out);
