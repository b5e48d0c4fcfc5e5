#include "sync/link/PdaCommand.h"

#include "sync/link/ComPort.h"

quint16 PdaChecksum(QByteArrayView payload) {
    quint16 sum = 0;
    for (const char c : payload) {
        sum ^= static_cast<quint16>(static_cast<qint16>(static_cast<qint8>(c)));
    }
    return sum;
}

void SendPdaByte(quint8 byte) {
    if (g_pComPort) {
        g_pComPort->WriteByte(byte);
    }
}

void SendPdaPayload(QByteArrayView payload) {
    for (const char c : payload) {
        SendPdaByte(static_cast<quint8>(c));
    }
    const quint16 sum = PdaChecksum(payload);
    SendPdaByte(static_cast<quint8>(sum & 0xFF));
    SendPdaByte(static_cast<quint8>(sum >> 8));
}
