#pragma once
// The framing every handheld command shares: a request is composed byte by
// byte and goes out whole when the PC next waits for the handheld (or pauses,
// or closes the port), and a payload is closed by a 16-bit XOR checksum, low
// byte first.

#include <QByteArrayView>
#include <QtGlobal>
#include <chrono>

// Each payload byte, sign-extended to 16 bits, XORed in: the low byte is the
// XOR of the bytes, the high byte 0xFF when an odd number of them have bit 7
// set. Opcodes, acknowledge bytes, sub-command bytes and string terminators
// are never part of it.
quint16 PdaChecksum(QByteArrayView payload);

// Queues one byte for g_pComPort; nothing happens without an open port.
void SendPdaByte(quint8 byte);
void SendPdaBytes(QByteArrayView bytes);

// Queues the payload, then its checksum, low byte first.
void SendPdaPayload(QByteArrayView payload);

// Sends what is queued now. The waits do this themselves; a command that
// expects no answer calls it at its end.
void FlushPdaOutput();

// A gap on the line the handheld needs: what is queued goes out first.
void PausePdaLink(std::chrono::milliseconds duration);
