#include "sync/link/PdaPayload.h"

#include "sync/link/PdaCommand.h"
#include "sync/link/ReceiveWaits.h"

void PdaPayload::Byte(quint8 byte) {
    SendPdaByte(byte);
    const char c = static_cast<char>(byte);
    m_sum ^= PdaChecksum(QByteArrayView(&c, 1));
}

void PdaPayload::Bytes(QByteArrayView bytes) {
    for (const char c : bytes) {
        SendPdaByte(static_cast<quint8>(c));
    }
    m_sum ^= PdaChecksum(bytes);
}

void PdaPayload::Le16(quint16 value) {
    Byte(static_cast<quint8>(value & 0xFF));
    Byte(static_cast<quint8>(value >> 8));
}

void PdaPayload::Le32(quint32 value) {
    for (int shift = 0; shift < 32; shift += 8) {
        Byte(static_cast<quint8>((value >> shift) & 0xFF));
    }
}

void PdaPayload::Zeros(qsizetype count) {
    // Zero bytes leave the checksum as it is.
    for (qsizetype i = 0; i < count; ++i) {
        SendPdaByte(0);
    }
}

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

quint32 ReceivedLe32(int index) {
    return static_cast<quint32>(g_RxBuffer.At(index)) |
           static_cast<quint32>(g_RxBuffer.At(index + 1)) << 8 |
           static_cast<quint32>(g_RxBuffer.At(index + 2)) << 16 |
           static_cast<quint32>(g_RxBuffer.At(index + 3)) << 24;
}
