#pragma once
// Sending a payload whose checksum runs across several pieces, and reading
// the little-endian values of a reply from the receive buffer.

#include <QByteArrayView>
#include <QtGlobal>

// Sends bytes to the handheld and keeps the checksum of the ones that count.
// Bytes sent around it (opcodes, sub-commands, terminators) leave it alone.
class PdaPayload {
public:
    void Byte(quint8 byte);
    void Bytes(QByteArrayView bytes);
    void Le16(quint16 value);
    void Le32(quint32 value);
    // `count` zero bytes.
    void Zeros(qsizetype count);

    quint16 Checksum() const { return m_sum; }
    // The checksum, low byte first. The sum runs on: a later SendChecksum
    // covers everything sent since the start.
    void SendChecksum() const;
    void SendChecksumLow() const;
    void SendChecksumHigh() const;
    // Starts a fresh checksum.
    void Restart() { m_sum = 0; }

private:
    quint16 m_sum = 0;
};

// The 32-bit little-endian value at `index` of the receive buffer; the caller
// has made sure the four bytes are there.
quint32 ReceivedLe32(int index);
