#pragma once
// The framing every handheld command shares: bytes go out one at a time, and
// a payload is closed by a 16-bit XOR checksum, low byte first.

#include <QByteArrayView>
#include <QtGlobal>

// Each payload byte, sign-extended to 16 bits, XORed in: the low byte is the
// XOR of the bytes, the high byte 0xFF when an odd number of them have bit 7
// set. Opcodes, acknowledge bytes, sub-command bytes and string terminators
// are never part of it.
quint16 PdaChecksum(QByteArrayView payload);

// Sends one byte through g_pComPort; nothing happens without an open port.
void SendPdaByte(quint8 byte);

// Sends the payload byte by byte, then its checksum, low byte first.
void SendPdaPayload(QByteArrayView payload);
