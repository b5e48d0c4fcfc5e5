#include "sync/link/PdaProtocol.h"

#include "sync/link/ByteBuffer.h"
#include "sync/link/PdaCommand.h"
#include "sync/link/ReceiveWaits.h"

#include <chrono>
#include <thread>

namespace {

// Opcodes and the acknowledge bytes the handheld answers them with.
constexpr quint8 kOpBeginSession = 0x61;
constexpr quint8 kOpBeginSync = 0x62;
constexpr quint8 kOpBeginSystemTransfer = 0x63;
constexpr quint8 kOpBeginRead = 0x43;
constexpr quint8 kAckBeginRead = 0x47;
constexpr quint8 kOpBeginWrite = 0x44;
constexpr quint8 kAckBeginWrite = 0x48;
constexpr quint8 kOpBeginInstall = 0x3C;
constexpr quint8 kAckBeginInstall = 0x3D;
constexpr quint8 kOpPing = 0x3A;
constexpr quint8 kAckPing = 0x3B;
constexpr quint8 kOpEndIdReset = 0xB6;
constexpr quint8 kOpEndToDoSync = 0xAD;
constexpr quint8 kOpEndAnniversarySync = 0xAE;
constexpr quint8 kOpEndSchedulerSync = 0xAF;
constexpr quint8 kOpQueryState = 0x9E;
constexpr quint8 kOpSetClock = 0x0B;
constexpr quint8 kAckSetClock = 0x0C;
constexpr quint8 kOpGetOwnerNames = 0x04;

constexpr quint8 kClosingBytes[] = {0x3A, 0x46, 0x39, 0x60};
constexpr std::chrono::milliseconds kClosingPause{5};
// Lets stray bytes of an earlier exchange arrive before the buffer is trusted
// to hold only the owner-name reply.
constexpr std::chrono::milliseconds kOwnerNamesPause{50};
// The reply carries fixed bytes after the names; their count follows the
// first name's length.
constexpr int kOwnerNamesTrailer = 12;

int AcknowledgedCommand(quint8 opcode, quint8 ack) {
    SendPdaByte(opcode);
    return WaitForByte(ack, 1) ? kPdaAcknowledged : kPdaNoAnswer;
}

int EndMarker(quint8 opcode) {
    SendPdaByte(opcode);
    quint8 found = 0;
    return WaitForEitherByte(kPdaOk, kPdaRefused, &found, 1) ? found : kPdaNoReply;
}

// Takes one zero-terminated name from the front of the buffer, looking only
// at the `*remaining` bytes of the announced reply. A name without its
// terminator there is empty and takes nothing.
QByteArray TakeName(int* remaining) {
    const int zero = g_RxBuffer.Find(0, *remaining);
    if (zero < 0) {
        return {};
    }
    QByteArray name = g_RxBuffer.Left(zero + 1);
    ConsumeReceived(zero + 1);
    *remaining -= zero + 1;
    name.chop(1);
    return name;
}

} // namespace

int PdaCmdAttention() {
    SendPdaByte(kPdaAttention);
    FlushPdaOutput();
    return 0;
}

int PdaCmdBeginSession() {
    return AcknowledgedCommand(kOpBeginSession, kPdaOk);
}

int PdaCmdBeginSync() {
    return AcknowledgedCommand(kOpBeginSync, kPdaOk);
}

int PdaCmdBeginSystemTransfer() {
    return AcknowledgedCommand(kOpBeginSystemTransfer, kPdaOk);
}

int PdaCmdBeginRead() {
    return AcknowledgedCommand(kOpBeginRead, kAckBeginRead);
}

int PdaCmdBeginWrite() {
    return AcknowledgedCommand(kOpBeginWrite, kAckBeginWrite);
}

int PdaCmdBeginInstall() {
    return AcknowledgedCommand(kOpBeginInstall, kAckBeginInstall);
}

int PdaCmdPing() {
    return AcknowledgedCommand(kOpPing, kAckPing);
}

int PdaCmdEndIdReset() {
    return AcknowledgedCommand(kOpEndIdReset, kPdaOk);
}

int PdaCmdSendStatus(int status) {
    return AcknowledgedCommand(static_cast<quint8>(status & 0xFF), kPdaOk);
}

int PdaCmdEndToDoSync() {
    return EndMarker(kOpEndToDoSync);
}

int PdaCmdEndAnniversarySync() {
    return EndMarker(kOpEndAnniversarySync);
}

int PdaCmdEndSchedulerSync() {
    return EndMarker(kOpEndSchedulerSync);
}

int PdaCmdQueryState() {
    SendPdaByte(kOpQueryState);
    quint8 found = 0;
    return WaitForEitherByte(kPdaStateReset, kPdaStateNormal, &found, 1) ? found : kPdaNoReply;
}

int PdaCmdEndSession() {
    for (size_t i = 0; i < std::size(kClosingBytes); ++i) {
        if (i > 0) {
            PausePdaLink(kClosingPause);
        }
        SendPdaByte(kClosingBytes[i]);
    }
    FlushPdaOutput();
    return 0;
}

int PdaCmdSetClock(const PdaDateTime& value) {
    SendPdaByte(kOpSetClock);
    if (!WaitForByte(kAckSetClock, 1)) {
        return kPdaFailed;
    }
    SendPdaPayload(value.toBytes());
    quint8 result = 0;
    if (!WaitForEitherByte(kPdaOk, kPdaRefused, &result, 1)) {
        return kPdaFailed;
    }
    return result == kPdaOk ? kPdaDone : kPdaFailed;
}

int PdaCmdGetOwnerNames(QByteArray* firstName, QByteArray* lastName) {
    ClearReceived();
    PausePdaLink(kOwnerNamesPause);
    SendPdaByte(kOpGetOwnerNames);
    if (!WaitForByte(kPdaOk, 1) || !WaitForByteCount(4)) {
        return kPdaFailed;
    }
    const QByteArray prefix = g_RxBuffer.Left(4);
    const qint32 length =
        static_cast<qint32>(static_cast<quint32>(static_cast<quint8>(prefix[0])) |
                            static_cast<quint32>(static_cast<quint8>(prefix[1])) << 8 |
                            static_cast<quint32>(static_cast<quint8>(prefix[2])) << 16 |
                            static_cast<quint32>(static_cast<quint8>(prefix[3])) << 24);
    // A negative length would pass a signed "above 220" test and then ask for
    // fewer bytes than the prefix itself.
    if (length < 0 || length > kPdaOwnerNamesMaxLength) {
        return kPdaFailed;
    }
    if (!WaitForByteCount(length + 4)) {
        return kPdaFailed;
    }
    ConsumeReceived(4);

    int remaining = length;
    *firstName = TakeName(&remaining);
    *lastName = TakeName(&remaining);
    ConsumeReceived(static_cast<int>(firstName->size()) + kOwnerNamesTrailer);
    return kPdaDone;
}
