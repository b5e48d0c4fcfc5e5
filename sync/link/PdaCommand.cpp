/*
 * Composes requests in the queue of g_pComPort and closes payloads with their checksum. Nothing
 * here reaches the line before a flush, and without a port the bytes are dropped.
 */
#include "sync/link/PdaCommand.h"

#include "sync/link/ComPort.h"

#include <thread>

quint16 PdaChecksum(QByteArrayView payload) {
    quint16 sum = 0;
    for (const char c : payload) {
        // The cast through qint8 extends the sign even where char is unsigned: bytes 01 and 80
        // give 0x0001 ^ 0xFF80 = 0xFF81, sent as 81 FF.
        sum ^= static_cast<quint16>(static_cast<qint16>(static_cast<qint8>(c)));
    }
    return sum;
}

void SendPdaByte(quint8 byte) {
    if (g_pComPort) {
        g_pComPort->Queue(&byte, 1);
    }
}

void SendPdaBytes(QByteArrayView bytes) {
    if (g_pComPort) {
        g_pComPort->Queue(reinterpret_cast<const quint8*>(bytes.data()),
                          static_cast<int>(bytes.size()));
    }
}

void SendPdaPayload(QByteArrayView payload) {
    SendPdaBytes(payload);
    const quint16 sum = PdaChecksum(payload);
    const quint8 tail[] = {static_cast<quint8>(sum & 0xFF), static_cast<quint8>(sum >> 8)};
    SendPdaBytes(QByteArrayView(tail, 2));
}

void FlushPdaOutput() {
    if (g_pComPort) {
        g_pComPort->Flush();
    }
}

void PausePdaLink(std::chrono::milliseconds duration) {
    FlushPdaOutput();
    std::this_thread::sleep_for(duration);
}
