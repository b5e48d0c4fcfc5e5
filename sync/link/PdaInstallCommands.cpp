/*
 * Runs three request-and-answer exchanges with the handheld: creating a database, adding one
 * record to it and installing an application image. Each goes forward in stages, sending an opcode
 * or a checksummed piece and then waiting for an answer byte that decides whether the next stage
 * starts. PdaPayload keeps the checksum of a stage, while answers arrive in the shared receive
 * buffer, so two of these calls must not overlap. Any early return abandons the exchange at that
 * stage, with nothing resent.
 */
#include "sync/link/PdaInstallCommands.h"

#include "sync/link/CommandFeedback.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaCommand.h"
#include "sync/link/PdaPayload.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/PdaRecordCommands.h"
#include "sync/link/ReceiveWaits.h"

#include <QtEndian>
#include <algorithm>

namespace {

constexpr quint8 kOpCreate = 0x2D;
constexpr quint8 kAckCreate = 0x2E; // also the answer "created"
constexpr quint8 kSubCreate = 0x2F;
constexpr quint8 kCreateRefused = 0x30;
constexpr quint8 kCreateNoSpace = 0xBC;
constexpr quint8 kCreateAlreadyThere = 0xBD;
// The create request's length counts both texts and the bytes around them.
constexpr int kCreateFixedBytes = 6;

constexpr quint8 kOpAdd = 0xC2;
constexpr quint8 kAckAdd = 0xC3; // also the answer "added"
constexpr quint8 kSubAdd = 0xC4;
constexpr quint8 kAddRefused = 0xC5;
constexpr quint8 kAddGoOn = 0xC6;
constexpr quint8 kAddMemoryFull = 0xC7;

constexpr quint8 kOpInstall = 0x31;
constexpr quint8 kAckInstall = 0xA1;
constexpr quint8 kInstallLimit = 0x28;

// Reads four bytes without a bounds check, so the caller must know that offset + 4 lies within the
// image.
quint32 ImageValue(QByteArrayView image, int offset) {
    return qFromLittleEndian<quint32>(image.data() + offset);
}

} // namespace

int PdaCmdCreateDatabase(QByteArrayView name, int info, QByteArrayView text) {
    // Drops leftovers of an earlier exchange, so that an old byte is not taken for the
    // acknowledge.
    ClearReceived();
    SendPdaByte(kOpCreate);
    if (!WaitForByte(kAckCreate, 1)) {
        return kPdaCreateNoAnswer;
    }
    SendPdaByte(kSubCreate);
    PdaPayload payload;
    // The six fixed bytes equal the two terminators, the info word and the closing checksum: a
    // name of 8 bytes and a text of 4 announce 18.
    payload.Le32(static_cast<quint32>(name.size() + text.size() + kCreateFixedBytes));
    payload.SendChecksum();
    if (!WaitForByte(kPdaOk, 1)) {
        return kPdaCreateNoAnswer;
    }
    // The second checksum runs on from the first: it covers the length too,
    // but not the two terminators.
    payload.Bytes(name);
    SendPdaByte(0);
    payload.Le16(static_cast<quint16>(info & 0xFFFF));
    payload.Bytes(text);
    SendPdaByte(0);
    payload.SendChecksum();
    quint8 found = 0;
    if (!WaitForAnyOfFourBytes(kCreateAlreadyThere, kCreateNoSpace, kCreateRefused, kAckCreate,
                               &found, 1)) {
        return kPdaCreateNoAnswer;
    }
    switch (found) {
    case kCreateAlreadyThere:
        return kPdaCreateAlreadyThere;
    case kCreateNoSpace:
        return kPdaCreateNoSpace;
    case kCreateRefused:
        return kPdaCreateRefused;
    // The wait reports one of its four bytes, so only kAckCreate is left here.
    default:
        return kPdaCreateDone;
    }
}

// `header` is both input and output: once the handheld has sent its version, the caller's values
// are overwritten, even if the body then fails. A caller that wants to try again must keep its own
// copy.
int PdaCmdAddDatabaseRecords(quint32 handle, PdaRecordHeader* header, QByteArrayView body) {
    SendPdaByte(kOpAdd);
    if (!WaitForByte(kAckAdd, 1)) {
        return kPdaAddNoAnswer;
    }
    SendPdaByte(kSubAdd);
    PdaPayload payload;
    payload.Le32(handle);
    payload.Bytes(header->toBytes());
    payload.SendChecksum();
    quint8 found = 0;
    if (!WaitForAnyOfFourBytes(kAckAdd, kAddRefused, kAddGoOn, kAddMemoryFull, &found, 1)) {
        return kPdaAddNoAnswer;
    }
    if (found == kAddRefused) {
        return kPdaAddRefused;
    }
    if (found == kAddMemoryFull) {
        NotePdaMemoryFull();
        return kPdaAddMemoryFull;
    }
    if (!WaitForByteCount(PdaRecordHeader::kSize)) {
        // The wait above guarantees a full header in the buffer, which is what lets the optional
        // be dereferenced unchecked.
        return kPdaAddNoAnswer;
    }
    *header = *PdaRecordHeader::fromBytes(g_RxBuffer.Left(PdaRecordHeader::kSize));
    ConsumeReceived(PdaRecordHeader::kSize);

    // The handheld's header says how much body it wants, and it waits for
    // every byte of it: stopping short would leave it inside the exchange and
    // out of step with every later command. What the body lacks goes as
    // zeros, up to the cap; a handheld that asks for more than that is out of
    // step already, and the session ends as over a lost link.
    const quint32 wanted = header->bodyLength;
    // The larger of the two limits counts: for a 10-byte body (12 padded) it is the cap, 65536,
    // while a body of 70001 bytes may be asked for up to 70004.
    if (wanted > std::max<quint32>(PaddedBodyLength(body.size()), kPdaAddBodyCap)) {
        ClearReceived();
        g_bStopRequested = 1;
        return kPdaAddNoAnswer;
    }
    // With a 10-byte body, a request for 12 sends 10 bytes and 2 zeros; a request for 6 sends just
    // the first 6 and no zeros.
    const qsizetype fromBody = std::min<qsizetype>(wanted, body.size());
    // The sum runs on from the first stage, so the last checksum also covers the handle and the
    // header as the PC sent it, not the handheld's version.
    payload.Bytes(body.first(fromBody));
    payload.Zeros(wanted - fromBody);
    // Clearing has to come before the checksum goes out; done afterwards, it could throw away the
    // final answer.
    ClearReceived();
    payload.SendChecksum();
    if (!WaitForEitherByte(kAckAdd, kAddRefused, &found, 1)) {
        return kPdaAddNoAnswer;
    }
    return found == kAckAdd ? kPdaAddDone : kPdaAddRefusedAtEnd;
}

// kPdaRefused carries no reason of its own: the stage at which it arrives decides the code
// returned. `rest` has no fixed size, so its length is announced together with the image's.
int PdaCmdInstallApplication(QByteArrayView nameBlock, int info, QByteArrayView block,
                             QByteArrayView rest, QByteArrayView image) {
    // A damaged package is turned away before the handheld hears of it.
    if (nameBlock.size() != kPdaAppNameBlockSize || block.size() != kPdaAppBlockSize ||
        image.size() < kPdaAppImageHeaderSize) {
        return kPdaInstallRefused;
    }
    quint8 found = 0;
    SendPdaByte(kOpInstall);
    if (!WaitForEitherByte(kAckInstall, kInstallLimit, &found, 1)) {
        return kPdaInstallNoAnswer;
    }
    if (found == kInstallLimit) {
        return kPdaInstallLimitReached;
    }

    // Each stage up to the image uses its own PdaPayload, so its checksum starts from zero and
    // covers that stage alone.
    PdaPayload name;
    name.Bytes(nameBlock);
    name.SendChecksum();
    if (!WaitForEitherByte(kPdaOk, kPdaRefused, &found, 1)) {
        return kPdaInstallNoAnswer;
    }
    if (found == kPdaRefused) {
        return kPdaInstallAlreadyThere;
    }

    PdaPayload sizes;
    sizes.Le32(static_cast<quint32>(image.size()));
    sizes.Le32(ImageValue(image, 4));
    sizes.Le32(ImageValue(image, 24));
    // The fourth value is a difference of two header fields: 0x5000 at offset 20 and 0x1000 at
    // offset 8 send 0x4000.
    sizes.Le32(ImageValue(image, 20) - ImageValue(image, 8));
    sizes.Le32(static_cast<quint32>(rest.size()));
    sizes.Le16(static_cast<quint16>(info & 0xFFFF));
    sizes.SendChecksum();
    if (!WaitForEitherByte(kPdaOk, kPdaRefused, &found, 1)) {
        return kPdaInstallNoAnswer;
    }
    if (found == kPdaRefused) {
        return kPdaInstallNoSpace;
    }

    PdaPayload header;
    header.Bytes(block);
    header.Bytes(rest);
    header.SendChecksum();
    if (!WaitForEitherByte(kPdaOk, kPdaRefused, &found, 1)) {
        return kPdaInstallNoAnswer;
    }
    if (found == kPdaRefused) {
        return kPdaInstallRefused;
    }

    // Messages are pumped at least once per 1000 bytes, so a 2048-byte block goes out as 1000,
    // 1000 and 48.
    constexpr qsizetype kPumpEvery = 1000;
    CommandFeedback& feedback = GetCommandFeedback();
    feedback.SetProgressPosition(0);
    feedback.ShowProgress();
    // One payload serves all blocks: the block acknowledges carry no checksum, and the one sent at
    // the end covers the whole image.
    PdaPayload payload;
    const qsizetype size = image.size();
    qsizetype sent = 0;
    // An image of 5000 bytes goes as 2048, 2048 and 904, and the progress shows 40, 81 and 100.
    while (sent < size) {
        const qsizetype blockSize = std::min<qsizetype>(size - sent, kPdaTransferBlock);
        for (qsizetype done = 0; done < blockSize;) {
            const qsizetype chunk = std::min(kPumpEvery, blockSize - done);
            payload.Bytes(image.sliced(sent + done, chunk));
            done += chunk;
            PumpWaitMessages();
        }
        sent += blockSize;
        feedback.SetProgressPosition(
            static_cast<int>(std::clamp<qint64>(sent * 100 / size, 0, 100)));
        PumpWaitMessages();
        // Only a full block is acknowledged. Waiting after a short last block would stall, since
        // its answer is the one that follows the checksum.
        if (blockSize == kPdaTransferBlock) {
            if (!WaitForEitherByte(kPdaOk, kPdaRefused, &found, 1)) {
                feedback.HideProgress();
                return kPdaInstallNoAnswer;
            }
            if (found == kPdaRefused) {
                feedback.HideProgress();
                return kPdaInstallImageRefused;
            }
        }
    }
    feedback.HideProgress();

    payload.SendChecksum();
    // Silence and refusal share one code here, so kPdaInstallNoAnswer alone does not tell a caller
    // about every lost link.
    if (!WaitForEitherByte(kPdaOk, kPdaRefused, &found, 1)) {
        return kPdaInstallImageRefused;
    }
    return kPdaInstallDone;
}
