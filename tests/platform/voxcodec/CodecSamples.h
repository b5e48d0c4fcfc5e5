#pragma once
// Sample file bytes the voice codec takes, for the tests of the conduits that
// carry samples (a conduit refuses to send a file that does not decode).

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace voxtest {

// A sample of its own for each seed, zero bytes included: each 256-byte block
// starts with a step index the codec knows and the marker of a block without
// fill.
inline QByteArray codecSample(quint32 seed, int size = 64) {
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u + seed;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(i % 7 == 0 ? 0 : x & 0xFF);
    }
    for (int block = 0; block + 3 < size; block += 256) {
        bytes[block + 2] = static_cast<char>(static_cast<quint8>(bytes[block + 2]) % 89);
        bytes[block + 3] = 0;
    }
    return bytes;
}

// A sample of its own for each label (the label's FNV-1a hash as the seed).
inline QByteArray codecSample(QByteArrayView label) {
    quint32 hash = 2166136261u;
    for (const char c : label) {
        hash ^= static_cast<quint8>(c);
        hash *= 16777619u;
    }
    return codecSample(hash, 64 + static_cast<int>(label.size()));
}

} // namespace voxtest
