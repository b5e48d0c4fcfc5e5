/*
 * Converts record headers to and from their fixed little-endian layout, and builds and reads
 * record bodies. A body is a run of fields, each behind a variable-length prefix, possibly
 * followed by zero padding. There is no field table, so reaching a field means walking over all
 * those before it; the readers share that walk and differ in how they report missing or damaged
 * data.
 */
#include "sync/link/PdaRecord.h"

#include <QtEndian>
#include <algorithm>

QByteArray PdaRecordHeader::toBytes() const {
    QByteArray bytes(kSize, '\0');
    char* p = bytes.data();
    qToLittleEndian(bodyLength, p);
    qToLittleEndian(recordId, p + 4);
    qToLittleEndian(modifyDate, p + 8);
    qToLittleEndian(fieldCount, p + 12);
    p[14] = static_cast<char>(category);
    p[15] = static_cast<char>(flags);
    return bytes;
}

std::optional<PdaRecordHeader> PdaRecordHeader::fromBytes(QByteArrayView bytes) {
    if (bytes.size() < kSize) {
        return std::nullopt;
    }
    const char* p = bytes.data();
    PdaRecordHeader h;
    h.bodyLength = qFromLittleEndian<quint32>(p);
    h.recordId = qFromLittleEndian<quint32>(p + 4);
    h.modifyDate = qFromLittleEndian<quint32>(p + 8);
    h.fieldCount = qFromLittleEndian<quint16>(p + 12);
    h.category = static_cast<quint8>(p[14]);
    h.flags = static_cast<quint8>(p[15]);
    return h;
}

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
quint32 PaddedBodyLength(qsizetype encodedSize) {
    return static_cast<quint32>((encodedSize + 3) & ~qsizetype(3));
}

// Seven bits go in each byte, lowest group first, with bit 0 set on the last byte. 200 becomes 90
// 03, and 0 becomes the single byte 01, so an empty result can only mean that the length is too
// large.
QByteArray EncodeFieldLength(quint32 length) {
    if (length > kMaxFieldLength) {
        return {};
    }
    QByteArray prefix;
    do {
        const quint32 group = length & 0x7F;
        length >>= 7;
        prefix.append(static_cast<char>(group << 1 | (length == 0 ? 1 : 0)));
    } while (length != 0);
    return prefix;
}

std::optional<FieldLength> DecodeFieldLength(QByteArrayView bytes) {
    const qsizetype available = std::min<qsizetype>(bytes.size(), kMaxFieldPrefixSize);
    quint32 length = 0;
    for (int i = 0; i < available; ++i) {
        const auto byte = static_cast<quint8>(bytes[i]);
        // For 90 03 the first byte gives 72 and the second 1 << 7, together 200.
        length |= quint32(byte >> 1) << (7 * i);
        if (byte & 1) {
            if (length > kMaxFieldLength) {
                return std::nullopt;
            }
            return FieldLength{length, i + 1};
        }
    }
    return std::nullopt;
}

bool AppendRecordField(QByteArray& body, QByteArrayView field) {
    // Capping at one above the limit keeps a huge size from wrapping to a small, valid length in
    // the 32-bit cast. On failure the body is left untouched.
    const QByteArray prefix = EncodeFieldLength(
        static_cast<quint32>(std::min<qsizetype>(field.size(), qsizetype(kMaxFieldLength) + 1)));
    if (prefix.isEmpty()) {
        return false;
    }
    body.append(prefix);
    body.append(field);
    return true;
}

RecordField ReadRecordField(QByteArrayView body, int index) {
    if (index < 0) {
        return {};
    }
    qsizetype offset = 0;
    for (int field = 0;; ++field) {
        const QByteArrayView rest = body.sliced(offset);
        if (rest.isEmpty()) {
            return {};
        }
        const auto prefix = DecodeFieldLength(rest);
        if (!prefix) {
            // A zero byte never ends a prefix, so a short all-zero tail is padding, whereas an
            // empty field still has its 01.
            const bool padding =
                rest.size() < kMaxFieldPrefixSize &&
                std::all_of(rest.begin(), rest.end(), [](char c) { return c == 0; });
            return {padding ? FieldStatus::Missing : FieldStatus::Damaged, {}};
        }
        const qsizetype start = offset + prefix->prefixSize;
        // Comparing with the bytes left keeps the slice below inside the body.
        if (prefix->length > body.size() - start) {
            return {FieldStatus::Damaged, {}};
        }
        if (field == index) {
            return {FieldStatus::Found, body.sliced(start, prefix->length).toByteArray()};
        }
        offset = start + prefix->length;
    }
}

// All or nothing: one damaged field discards those already read. Each index walks again from the
// start, so the cost grows with the square of the field count.
std::optional<std::vector<QByteArray>> ReadRecordFields(QByteArrayView body) {
    std::vector<QByteArray> fields;
    for (int index = 0;; ++index) {
        RecordField field = ReadRecordField(body, index);
        if (field.status == FieldStatus::Missing) {
            return fields;
        }
        if (field.status == FieldStatus::Damaged) {
            return std::nullopt;
        }
        fields.push_back(std::move(field.bytes));
    }
}

// A return of 0 is ambiguous: the field may be empty, damaged or missing. A missing field leaves
// `out` as it was, so a caller can preset a default there, while a damaged one clears it.
int GetRecordField(int index, QByteArrayView body, QByteArray* out) {
    RecordField field = ReadRecordField(body, index);
    switch (field.status) {
    case FieldStatus::Found:
        *out = std::move(field.bytes);
        return static_cast<int>(out->size());
    case FieldStatus::Damaged:
        out->clear();
        return 0;
    case FieldStatus::Missing:
        break;
    }
    return 0;
}
