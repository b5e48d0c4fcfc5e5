#pragma once
// The growable buffer in which bytes from the handheld pile up until the
// command layer consumes them from the front.

#include <QByteArray>
#include <QtGlobal>
#include <memory>

class CByteBuffer {
public:
    // Large enough for the biggest replies of a session, so a session rarely
    // grows it.
    static constexpr int kInitialCapacity = 0x80000;

    CByteBuffer();
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    // Stores the byte at the end, doubling the storage when it is full. False
    // (and the buffer unchanged) only when the doubled storage cannot be had.
    bool Append(quint8 byte);

    // Back to an empty buffer of the initial size, so storage grown during a
    // large transfer is given back.
    void Reset();
    // Empty; the storage is kept.
    void Clear();

    int GetLength() const { return m_length; }
    int GetCapacity() const { return m_capacity; }

    // Callers pass 0 <= index < GetLength().
    quint8 At(int index) const;

    // Index of the first byte equal to `byte`, -1 when there is none.
    int Find(quint8 byte) const;
    // The same, looking only at the first `limit` bytes.
    int Find(quint8 byte, int limit) const;

    // Keeps the last n bytes, moved to the front. n above the length, or
    // negative, changes nothing.
    void KeepTail(int n);

    // The first n bytes (fewer when fewer are held), zero bytes included.
    QByteArray Left(int n) const;

private:
    std::unique_ptr<quint8[]> m_data;
    int m_length = 0;
    int m_capacity = 0;
};
