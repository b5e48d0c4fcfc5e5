/*
 * Holds received bytes in one contiguous block with a length and a capacity. Append writes at the
 * length and grows the block, the searches and copies look only at bytes below the length, and
 * KeepTail drops consumed bytes from the front by moving the rest down.
 */
#include "sync/link/ByteBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

CByteBuffer::CByteBuffer() {
    Reset();
}

bool CByteBuffer::Append(quint8 byte) {
    if (m_length == m_capacity) {
        if (m_capacity > INT_MAX / 2) {
            return false;
        }
        // Length equals capacity here, so 0x80000 becomes 0x100000; the check above keeps the
        // product within int.
        const int grown = m_length * 2;
        std::unique_ptr<quint8[]> storage(new (std::nothrow) quint8[static_cast<size_t>(grown)]);
        if (!storage) {
            return false;
        }
        // The old block is replaced only after the copy, so a failed allocation loses nothing.
        std::memcpy(storage.get(), m_data.get(), static_cast<size_t>(m_length));
        m_data = std::move(storage);
        m_capacity = grown;
    }
    m_data[static_cast<size_t>(m_length++)] = byte;
    return true;
}

void CByteBuffer::Reset() {
    m_data.reset();
    m_data = std::make_unique_for_overwrite<quint8[]>(kInitialCapacity);
    m_capacity = kInitialCapacity;
    m_length = 0;
}

void CByteBuffer::Clear() {
    m_length = 0;
}

quint8 CByteBuffer::At(int index) const {
    Q_ASSERT(index >= 0 && index < m_length);
    return m_data[static_cast<size_t>(index)];
}

int CByteBuffer::Find(quint8 byte) const {
    return Find(byte, m_length);
}

int CByteBuffer::Find(quint8 byte, int limit) const {
    const int n = std::clamp(limit, 0, m_length);
    const auto* begin = m_data.get();
    const auto* hit = static_cast<const quint8*>(std::memchr(begin, byte, static_cast<size_t>(n)));
    return hit ? static_cast<int>(hit - begin) : -1;
}

void CByteBuffer::KeepTail(int n) {
    if (n < 0 || n > m_length) {
        return;
    }
    // The two ranges may overlap, hence memmove: with 10 bytes held, KeepTail(7) moves bytes 3 to
    // 9 down to 0 to 6.
    std::memmove(m_data.get(), m_data.get() + (m_length - n), static_cast<size_t>(n));
    m_length = n;
}

QByteArray CByteBuffer::Left(int n) const {
    const int count = std::clamp(n, 0, m_length);
    return QByteArray(reinterpret_cast<const char*>(m_data.get()), count);
}
