/*
 * Sends pieces of a request while folding each into a running 16-bit checksum, and sends that
 * checksum on demand. Multi-byte values go out low byte first, and ReceivedLe32 reads replies in
 * the same order.
 */
#include "sync/link/PdaPayload.h"

#include "sync/link/PdaCommand.h"
#include "sync/link/ReceiveWaits.h"

#include <algorithm>

void PdaPayload::Byte(quint8 byte) {
    SendPdaByte(byte);
    const char c = static_cast<char>(byte);
    m_sum ^= PdaChecksum(QByteArrayView(&c, 1));
}

// XOR joins the pieces, so their order does not affect the sum, and sending the same piece twice
// cancels it out.
void PdaPayload::Bytes(QByteArrayView bytes) {
    SendPdaBytes(bytes);
    m_sum ^= PdaChecksum(bytes);
}

void PdaPayload::Le16(quint16 value) {
    Byte(static_cast<quint8>(value & 0xFF));
    Byte(static_cast<quint8>(value >> 8));
}

void PdaPayload::Le32(quint32 value) {
    const char bytes[] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                          static_cast<char>((value >> 16) & 0xFF),
                          static_cast<char>((value >> 24) & 0xFF)};
    Bytes(QByteArrayView(bytes, 4));
}

// A count of zero or less sends nothing.
void PdaPayload::Zeros(qsizetype count) {
    // Zero bytes leave the checksum as it is.
    static constexpr char kZeros[64] = {};
    while (count > 0) {
        const qsizetype n = std::min<qsizetype>(count, sizeof kZeros);
        SendPdaBytes(QByteArrayView(kZeros, n));
        count -= n;
    }
}

// The checksum bytes bypass Byte(), so sending them leaves the running sum unchanged.
void PdaPayload::SendChecksum() const {
    SendChecksumLow();
    SendChecksumHigh();
}

void PdaPayload::SendChecksumLow() const {
    SendPdaByte(static_cast<quint8>(m_sum & 0xFF));
}

void PdaPayload::SendChecksumHigh() const {
    SendPdaByte(static_cast<quint8>(m_sum >> 8));
}

// Reads without consuming: bytes 10 02 00 00 give 0x210, or 528, and stay in the buffer.
quint32 ReceivedLe32(int index) {
    return static_cast<quint32>(g_RxBuffer.At(index)) |
           static_cast<quint32>(g_RxBuffer.At(index + 1)) << 8 |
           static_cast<quint32>(g_RxBuffer.At(index + 2)) << 16 |
           static_cast<quint32>(g_RxBuffer.At(index + 3)) << 24;
}
