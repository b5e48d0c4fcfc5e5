#pragma once
// Install files made by the tests: application packages, database install
// files and the record bodies they carry.

#include "sync/profiles/AppInstall.h"
#include "sync/profiles/DbInstall.h"
#include "sync/link/PdaInstallCommands.h"
#include "sync/link/PdaRecord.h"

#include <QByteArray>
#include <QtEndian>
#include <gtest/gtest.h>
#include <vector>

namespace installtest {

// Bytes that differ from field to field, so that a swapped or cut field shows.
inline QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}

// A record body of these fields, as the handheld holds it.
inline QByteArray encodeFields(const std::vector<QByteArray>& fields) {
    QByteArray body;
    for (const QByteArray& field : fields)
        EXPECT_TRUE(AppendRecordField(body, field));
    return body;
}

// A package with header length `headerLength` and an image of `imageSize`
// bytes whose own header carries what the install forwards.
inline QByteArray makePackage(const QByteArray& name, int headerLength = 60, int imageSize = 100) {
    QByteArray bytes;
    bytes.resize(4);
    qToLittleEndian<qint32>(headerLength, bytes.data());
    bytes += kAppSignature;
    bytes += '\0';
    QByteArray info(4, '\0');
    qToLittleEndian<qint32>(0x00070102, info.data());
    bytes += info;
    bytes += name.leftJustified(kPdaAppNameBlockSize, '\0', true);
    bytes += pattern(headerLength - kAppHeaderLengthMin, 1);
    bytes += pattern(kPdaAppBlockSize, 2);
    bytes += pattern(imageSize, 3);
    return bytes;
}

struct KvbRecord {
    quint32 id = 0;
    std::vector<QByteArray> fields;
    quint8 category = 0;
    quint8 flags = 0;
    quint32 date = 0x36DF0800;
};

template <typename T> inline void put(QByteArray& bytes, int at, T value) {
    qToLittleEndian<T>(value, bytes.data() + at);
}
template <typename T> inline T get(const QByteArray& bytes, int at) {
    return qFromLittleEndian<T>(bytes.constData() + at);
}

// A database install file holding `records`, index and bodies in order.
inline QByteArray makeKvb(const QByteArray& name, const std::vector<KvbRecord>& records,
                          const QByteArray& text = "Trips", qint32 info = 0x55660102) {
    QByteArray bytes(kKvbHeaderSize, '\0');
    bytes.replace(0, name.size(), name);
    bytes.replace(kKvbTextOffset, text.size(), text);
    put<qint32>(bytes, kKvbInfoOffset, info);
    put<qint32>(bytes, 68, 0x11223344);
    put<qint16>(bytes, 86, 0x7788);
    put<qint32>(bytes, kKvbCountOffset, static_cast<qint32>(records.size()));
    QByteArray index;
    QByteArray bodies;
    const int bodiesStart = kKvbHeaderSize + kKvbIndexEntrySize * static_cast<int>(records.size());
    for (const KvbRecord& record : records) {
        QByteArray entry(kKvbIndexEntrySize, '\0');
        put<quint32>(entry, 0, static_cast<quint32>(bodiesStart + bodies.size()));
        put<quint32>(entry, 4, record.id);
        put<quint32>(entry, 8, record.date);
        put<quint16>(entry, 12, static_cast<quint16>(record.fields.size()));
        entry[14] = static_cast<char>(record.category);
        entry[15] = static_cast<char>(record.flags);
        index += entry;
        bodies += encodeFields(record.fields);
    }
    return bytes + index + bodies;
}

} // namespace installtest
