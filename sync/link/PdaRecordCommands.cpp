#include "sync/link/PdaRecordCommands.h"

#include "sync/link/CommandFeedback.h"
#include "sync/link/PdaCommand.h"
#include "sync/link/PdaPayload.h"
#include "sync/link/PdaProtocol.h"
#include "sync/link/ReceiveWaits.h"
#include "sync/link/LinkState.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace {

std::map<quint32, QByteArray>& OpenedDatabaseNames() {
    static std::map<quint32, QByteArray> names;
    return names;
}

constexpr quint8 kOpOpen = 0x11;
constexpr quint8 kAckOpen = 0x12;
constexpr quint8 kSubOpen = 0x13;
constexpr quint8 kReplyOpen = 0x14;
constexpr quint8 kOpList = 0x15;
constexpr quint8 kAckList = 0x16;
constexpr quint8 kSubList = 0x17;
constexpr quint8 kReplyList = 0x18;
constexpr quint8 kOpListKeyed = 0xB0;
constexpr quint8 kAckListKeyed = 0xB1;
constexpr quint8 kOpListArchived = 0x51;
constexpr quint8 kAckListArchived = 0x52;
constexpr quint8 kSubListArchived = 0x53;
constexpr quint8 kReplyListArchived = 0x54;
constexpr quint8 kOpRead = 0x1B;
constexpr quint8 kAckRead = 0x1C;
constexpr quint8 kSubRead = 0x3E;
constexpr quint8 kReplyFound = 0x1E;
constexpr quint8 kReplyNotFound = 0x1D;
constexpr quint8 kOpReadField = 0x9B;
constexpr quint8 kAckReadField = 0x9C;
constexpr quint8 kReplyField = 0x9D;
constexpr quint8 kOpDelete = 0x22;
constexpr quint8 kAckDelete = 0x23; // also the answer "deleted"
constexpr quint8 kOpWrite = 0x25;
constexpr quint8 kAckWrite = 0x26; // also the answer "lengths taken"
constexpr quint8 kOpWriteCategory = 0xAA;
constexpr quint8 kAckWriteCategory = 0xAB;
constexpr quint8 kOpWriteLarge = 0xAC;
constexpr quint8 kSubWrite = 0x41;
constexpr quint8 kSubWriteHeader = 0x29;
constexpr quint8 kMemoryFull = 0x28;
constexpr quint8 kOpSetNextId = 0xB2;
constexpr quint8 kAckSetNextId = 0xB3;
constexpr quint8 kOpSetIdRange = 0xB4;
constexpr quint8 kAckSetIdRange = 0xB5;

// "Go on": the handheld takes the next step, or is still busy.
constexpr quint8 kGo = 0x3F;
// "Send that block again" on a read; "no such record" in replies.
constexpr quint8 kResend = 0x1D;

// The listing request leaves bytes of earlier exchanges behind that must not
// be taken for the reply; its checksum is split around dropping them.
constexpr int kStaleBytes = 100;
// A listing reply ends with bytes the PC does not use.
constexpr int kListTrailer = 2;
constexpr int kKeySize = 4;

// A reply the PC cannot use: let the rest of it arrive, then drop all of it so
// that it cannot be taken for a later answer.
constexpr std::chrono::milliseconds kUnusableReplyPause{500};
constexpr std::chrono::milliseconds kNameBytePause{1};
constexpr std::chrono::milliseconds kAfterOpenPause{10};

// An open reply: the 4 length bytes, then the handle; the information block
// after it ends 6 bytes before the end.
constexpr int kOpenHandleOffset = 4;
constexpr int kOpenInfoOffset = 8;
constexpr int kOpenTail = 6;
// Nothing the handheld keeps about a database comes near this.
constexpr qint32 kMaxOpenReply = 0x10000;
// A field reply counts its own 4 length bytes and ends with 2 bytes the PC
// does not use.
constexpr int kFieldOffset = 4;
constexpr int kFieldTail = 2;

// Id-range renumbering: silences the handheld is allowed before it counts as gone.
constexpr int kIdRangeTimeouts = 3;

// The setup record that holds the handheld's daylight-saving switch.
constexpr quint32 kClockRecordId = 1000;
constexpr quint32 kClockFieldLengths[] = {1, 5};
constexpr int kClockDstByte = 6;

void Pause(std::chrono::milliseconds duration) {
    PausePdaLink(duration);
}

qint32 ReceivedLength() {
    return static_cast<qint32>(ReceivedLe32(0));
}

int DropUnusableReply(int result) {
    Pause(kUnusableReplyPause);
    ClearReceived();
    return result;
}

int ClampPercent(double percent) {
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

// The exchange every listing shares, up to the entry count. kPdaCmdDone with
// *count set, or the command's result.
int RequestListing(quint8 opcode, quint8 ack, quint8 sub, quint8 reply, bool dropStale,
                   quint32 handle, int* count) {
    *count = 0;
    SendPdaByte(opcode);
    if (!WaitForByte(ack, 1)) {
        return kPdaCmdNoAnswer;
    }
    SendPdaByte(sub);
    PdaPayload payload;
    payload.Le32(handle);
    if (dropStale) {
        payload.SendChecksumLow();
        ConsumeReceived(kStaleBytes);
        payload.SendChecksumHigh();
    } else {
        payload.SendChecksum();
    }
    quint8 found = 0;
    if (!WaitForEitherByte(reply, kPdaRefused, &found, 1)) {
        return kPdaCmdNoAnswer;
    }
    if (found == kPdaRefused) {
        return kPdaCmdRefused;
    }
    if (!WaitForByteCount(4)) {
        return kPdaCmdNoAnswer;
    }
    const qint32 announced = ReceivedLength();
    if (announced < 0 || announced > kPdaMaxListCount) {
        return DropUnusableReply(kPdaCmdRefused);
    }
    *count = announced;
    return kPdaCmdDone;
}

int ListHeaders(quint8 opcode, quint8 ack, quint8 sub, quint8 reply, bool dropStale, quint32 handle,
                int* count, std::vector<PdaRecordHeader>* list) {
    *count = 0;
    int entries = 0;
    const int result = RequestListing(opcode, ack, sub, reply, dropStale, handle, &entries);
    if (result != kPdaCmdDone) {
        return result;
    }
    const int replySize = 4 + entries * PdaRecordHeader::kSize + kListTrailer;
    if (!WaitForByteCount(replySize)) {
        return kPdaCmdNoAnswer;
    }
    if (entries > 0) {
        const QByteArray bytes = g_RxBuffer.Left(replySize);
        std::vector<PdaRecordHeader> headers;
        headers.reserve(static_cast<size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            headers.push_back(
                *PdaRecordHeader::fromBytes(QByteArrayView(bytes).sliced(4 + i * 16, 16)));
        }
        *list = std::move(headers);
    }
    ConsumeReceived(replySize);
    *count = entries;
    return kPdaCmdDone;
}

void StoreBlock(int block, bool first, PdaRecordHeader* header, QByteArray* body) {
    const QByteArray bytes = g_RxBuffer.Left(block);
    int from = 0;
    if (first) {
        *header = *PdaRecordHeader::fromBytes(bytes);
        from = PdaRecordHeader::kSize;
    }
    body->append(QByteArrayView(bytes).sliced(from));
}

// Sends what is queued when the command returns: a transfer ends with the
// PC's answer, which the handheld awaits before it takes the next request.
struct FlushWhenDone {
    FlushWhenDone() = default;
    FlushWhenDone(const FlushWhenDone&) = delete;
    FlushWhenDone& operator=(const FlushWhenDone&) = delete;
    ~FlushWhenDone() { FlushPdaOutput(); }
};

// What follows the handheld's "found" answer to a read: the total length, then
// the header and body in acknowledged blocks.
int ReadTransfer(quint32 id, bool large, PdaRecordHeader* header, QByteArray* body) {
    const FlushWhenDone flush;
    if (!WaitForByteCount(4)) {
        return kPdaCmdNoAnswer;
    }
    const qint32 total = ReceivedLength();
    // Nothing is reserved or waited for on the handheld's word alone: a length
    // that cannot be a record is refused before any of it is used.
    if (total < PdaRecordHeader::kSize || total > kPdaMaxRecordTransfer) {
        Pause(kUnusableReplyPause);
        SendPdaByte(kResend);
        ClearReceived();
        return kPdaCmdRefused;
    }

    CommandFeedback& feedback = GetCommandFeedback();
    int block = 0;
    if (large && !AcceptRecordSize(id, total)) {
        body->clear();
        SendPdaByte(kResend);
        ClearReceived();
    } else {
        ConsumeReceived(4);
        SendPdaByte(kGo);
        body->clear();
        body->reserve(total);
        qint32 remaining = total;
        bool first = true;
        while (remaining > 0) {
            block = std::min(remaining, kPdaTransferBlock);
            // The transfer handles a lost block itself; only a second loss
            // is a lost connection.
            g_bShowConnectionLoss = 0;
            if (!WaitForByteCount(block)) {
                if (g_bUserStopped) {
                    Pause(kUnusableReplyPause);
                    SendPdaByte(kPdaRefused);
                    feedback.HideProgress();
                    ClearReceived();
                    break;
                }
                g_bSessionAlive = 1;
                g_bStopRequested = 0;
                ClearReceived();
                SendPdaByte(kResend);
                g_bShowConnectionLoss = 1;
                if (!WaitForByteCount(block)) {
                    SendPdaByte(kPdaRefused);
                    if (large) {
                        feedback.HideProgress();
                    }
                    break;
                }
            }
            if (large && total > kPdaProgressThreshold) {
                feedback.ShowProgress();
                feedback.SetProgressPosition(ClampPercent(static_cast<double>(total - remaining) *
                                                          100.0 / static_cast<double>(total)));
            }
            ServeWaitMessagesWhenDue();
            StoreBlock(block, first, header, body);
            first = false;
            ClearReceived();
            SendPdaByte(kPdaOk);
            remaining -= block;
            if (!large && !g_bSessionAlive) {
                break;
            }
        }
        body->truncate(total - PdaRecordHeader::kSize);
        // Bytes of a block the PC gave up on may still come in.
        ConsumeReceived(block);
    }
    if (!g_bUserStopped) {
        g_bShowConnectionLoss = 1;
    }
    if (large) {
        feedback.HideProgress();
        feedback.SetProgressPosition(0);
    }
    return kPdaCmdDone;
}

int ReadRecord(quint32 handle, quint32 id, bool large, PdaRecordHeader* header, QByteArray* body) {
    SendPdaByte(kOpRead);
    if (!WaitForByte(kAckRead, 1)) {
        return kPdaCmdNoAnswer;
    }
    SendPdaByte(kSubRead);
    PdaPayload payload;
    payload.Le32(handle);
    payload.Le32(id);
    payload.SendChecksum();
    quint8 found = 0;
    if (!WaitForEitherByte(kReplyFound, kReplyNotFound, &found, 1)) {
        return kPdaCmdNoAnswer;
    }
    if (found == kReplyNotFound) {
        return kPdaCmdRefused;
    }
    return ReadTransfer(id, large, header, body);
}

// The body size the field lengths stand for: each field's bytes and its
// length prefix. -1 when a length cannot be encoded.
qint64 EncodedBodySize(const std::vector<quint32>& fieldLengths) {
    qint64 size = 0;
    for (const quint32 length : fieldLengths) {
        const QByteArray prefix = EncodeFieldLength(length);
        if (prefix.isEmpty()) {
            return -1;
        }
        size += length + prefix.size();
    }
    return size;
}

void SendBodyInBlocks(PdaPayload& payload, QByteArrayView body) {
    constexpr qsizetype kPumpEvery = 1000;
    CommandFeedback& feedback = GetCommandFeedback();
    const qsizetype size = body.size();
    qsizetype sent = 0;
    while (sent < size) {
        const qsizetype block = std::min<qsizetype>(size - sent, kPdaTransferBlock);
        for (qsizetype done = 0; done < block;) {
            const qsizetype chunk = std::min(kPumpEvery, block - done);
            payload.Bytes(body.sliced(sent + done, chunk));
            done += chunk;
            ServeWaitMessagesWhenDue();
        }
        sent += block;
        // A full bar would claim the record is stored before the handheld said so.
        feedback.SetProgressPosition(static_cast<int>(std::min<qint64>(sent * 100 / size, 99)));
        feedback.PumpSession();
        if (block == kPdaTransferBlock) {
            quint8 found = 0;
            if (!WaitForEitherByte(kPdaOk, kPdaRefused, &found, 1) || found == kPdaRefused) {
                break;
            }
        }
    }
}

int WriteExchange(quint8 opcode, quint8 ack, bool large, quint32 handle, quint32 id,
                  const std::vector<quint32>& fieldLengths, const PdaRecordHeader& header,
                  QByteArrayView body) {
    // Checked before anything is sent, so that a caller's mistake never sends
    // bytes from beyond the body or leaves the handheld inside an exchange.
    const qint64 size = EncodedBodySize(fieldLengths);
    if (size < 0 || size > body.size() || fieldLengths.size() > 0xFFFF) {
        return kPdaWriteRefused;
    }

    SendPdaByte(opcode);
    if (!WaitForByte(ack, 1)) {
        return kPdaWriteNoAnswer;
    }
    SendPdaByte(kSubWrite);
    PdaPayload request;
    request.Le32(handle);
    request.Le32(id);
    request.Le16(static_cast<quint16>(fieldLengths.size()));
    quint8 found = 0;
    // The handheld answers the start of the request; what it says is of no
    // consequence, the answer to the lengths decides.
    if (!WaitForAnyOfFourBytes(kPdaOk, kPdaRefused, kReplyNotFound, kMemoryFull, &found, 1)) {
        return kPdaWriteNoAnswer;
    }
    for (const quint32 length : fieldLengths) {
        request.Le32(length);
    }
    request.SendChecksum();
    if (!WaitForAnyOfFourBytes(kAckWrite, kPdaRefused, kReplyNotFound, kMemoryFull, &found, 1)) {
        return kPdaWriteNoAnswer;
    }
    if (found == kPdaRefused) {
        return kPdaWriteRefused;
    }
    if (found == kReplyNotFound) {
        return kPdaWriteNoSuchRecord;
    }
    if (found == kMemoryFull) {
        NotePdaMemoryFull();
        return kPdaWriteMemoryFull;
    }

    SendPdaByte(kSubWriteHeader);
    PdaPayload headerPayload;
    headerPayload.Bytes(header.toBytes());
    headerPayload.SendChecksum();
    if (!WaitForEitherByte(kGo, kPdaRefused, &found, 1)) {
        return kPdaWriteNoAnswer;
    }
    if (found == kPdaRefused) {
        return kPdaWriteRefused;
    }

    CommandFeedback& feedback = GetCommandFeedback();
    const QByteArrayView encoded = body.first(size);
    PdaPayload bodyPayload;
    if (large) {
        if (size > kPdaProgressThreshold) {
            feedback.ShowProgress();
        }
        SendBodyInBlocks(bodyPayload, encoded);
    } else {
        bodyPayload.Bytes(encoded);
    }
    ClearReceived();
    bodyPayload.SendChecksum();
    const bool answered = WaitForEitherByte(kGo, kPdaRefused, &found, 1);
    if (large) {
        // Hidden whatever the outcome, so a refused write leaves no bar behind.
        feedback.HideProgress();
        feedback.SetProgressPosition(0);
    }
    if (!answered) {
        return kPdaWriteNoAnswer;
    }
    return found == kGo ? kPdaWriteDone : kPdaWriteRefusedAtEnd;
}

bool IsSessionGoing() {
    return SessionGoesOn();
}

// Whether the handheld keeps its clock in daylight saving on `day`: at 10
// o'clock, the hour a switch never falls on.
bool IsDaylightSaving(const QDate& day) {
    return QDateTime(day, QTime(10, 0)).isDaylightTime();
}

} // namespace

void NotePdaMemoryFull() {
    if (!g_bPdaMemoryFull) {
        CommandFeedback& feedback = GetCommandFeedback();
        feedback.CloseControlWindow();
        // Set before the message box runs its own loop, so a refusal met
        // meanwhile stays silent.
        g_bPdaMemoryFull = 1;
        feedback.ShowMemoryFullMessage(QString::fromLatin1(kPdaMemoryFullText));
    }
}

int AcceptRecordSize(quint32 /*recordId*/, qint32 totalLength) {
    return totalLength >= 0 && totalLength <= kPdaMaxRecordTransfer ? 1 : 0;
}

int PdaCmdOpenDatabase(QByteArrayView name, quint32* handle, QByteArray* info) {
    SendPdaByte(kOpOpen);
    if (!WaitForByte(kAckOpen, 1)) {
        return kPdaCmdNoAnswer;
    }
    SendPdaByte(kSubOpen);
    PdaPayload payload;
    for (const char c : name) {
        payload.Byte(static_cast<quint8>(c));
        // The handheld takes the name slowly.
        Pause(kNameBytePause);
    }
    SendPdaByte(0);
    payload.SendChecksum();
    quint8 found = 0;
    if (!WaitForEitherByte(kReplyOpen, kPdaRefused, &found, 1)) {
        return kPdaCmdNoAnswer;
    }
    if (found == kPdaRefused) {
        return kPdaCmdRefused;
    }
    if (!WaitForByteCount(4)) {
        return kPdaCmdNoAnswer;
    }
    const qint32 length = ReceivedLength();
    // The handle sits right after the length; a reply too short to hold it
    // (or absurdly long) cannot be read without reading past what came.
    if (length < kOpenInfoOffset - kOpenHandleOffset || length > kMaxOpenReply) {
        return DropUnusableReply(kPdaCmdRefused);
    }
    const int replySize = length + 4;
    if (!WaitForByteCount(replySize)) {
        return kPdaCmdNoAnswer;
    }
    const QByteArray reply = g_RxBuffer.Left(replySize);
    *handle = static_cast<quint32>(ReceivedLe32(kOpenHandleOffset));
    const int infoEnd = replySize - kOpenTail;
    info->clear();
    if (infoEnd > kOpenInfoOffset) {
        info->append(QByteArrayView(reply).sliced(kOpenInfoOffset, infoEnd - kOpenInfoOffset));
    }
    ConsumeReceived(replySize);
    Pause(kAfterOpenPause);
    OpenedDatabaseNames()[*handle] = name.toByteArray();
    return kPdaCmdDone;
}

QByteArray OpenedDatabaseName(quint32 handle) {
    const auto it = OpenedDatabaseNames().find(handle);
    return it == OpenedDatabaseNames().end() ? QByteArray() : it->second;
}

int PdaCmdListRecords(quint32 handle, int* count, std::vector<PdaRecordHeader>* list) {
    return ListHeaders(kOpList, kAckList, kSubList, kReplyList, true, handle, count, list);
}

int PdaCmdListArchived(quint32 handle, int* count, std::vector<PdaRecordHeader>* list) {
    return ListHeaders(kOpListArchived, kAckListArchived, kSubListArchived, kReplyListArchived,
                       false, handle, count, list);
}

int PdaCmdListRecordsWithKey(quint32 handle, int* count, std::vector<PdaKeyedEntry>* entries) {
    *count = 0;
    if (!entries) {
        return kPdaCmdRefused;
    }
    int n = 0;
    const int result =
        RequestListing(kOpListKeyed, kAckListKeyed, kSubList, kReplyList, true, handle, &n);
    if (result != kPdaCmdDone) {
        return result;
    }
    // An empty listing is taken whole too, so that none of it is left for a
    // later wait to stumble over.
    const int keysAt = 4 + n * PdaRecordHeader::kSize + kListTrailer;
    const int replySize = keysAt + n * kKeySize + kListTrailer;
    if (!WaitForByteCount(replySize)) {
        return kPdaCmdNoAnswer;
    }
    if (n > 0) {
        const QByteArray bytes = g_RxBuffer.Left(replySize);
        const QByteArrayView view(bytes);
        std::vector<PdaKeyedEntry> keyed(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            keyed[i].header = *PdaRecordHeader::fromBytes(view.sliced(4 + i * 16, 16));
            const QByteArrayView key = view.sliced(keysAt + i * kKeySize, kKeySize);
            keyed[i].key = static_cast<quint32>(static_cast<quint8>(key[0])) |
                           static_cast<quint32>(static_cast<quint8>(key[1])) << 8 |
                           static_cast<quint32>(static_cast<quint8>(key[2])) << 16 |
                           static_cast<quint32>(static_cast<quint8>(key[3])) << 24;
        }
        *entries = std::move(keyed);
    }
    ConsumeReceived(replySize);
    *count = n;
    return kPdaCmdDone;
}

int PdaCmdReadRecord(quint32 handle, quint32 id, PdaRecordHeader* header, QByteArray* body) {
    return ReadRecord(handle, id, false, header, body);
}

int PdaCmdReadLargeRecord(quint32 handle, quint32 id, PdaRecordHeader* header, QByteArray* body) {
    return ReadRecord(handle, id, true, header, body);
}

int PdaCmdReadField(quint32 handle, quint32 id, int field, QByteArray* value) {
    value->clear();
    SendPdaByte(kOpReadField);
    if (!WaitForByte(kAckReadField, 1)) {
        return kPdaCmdNoAnswer;
    }
    PdaPayload payload;
    payload.Le32(handle);
    payload.Le32(id);
    // The field index travels outside the checksum.
    SendPdaByte(static_cast<quint8>(field & 0xFF));
    SendPdaByte(static_cast<quint8>((field >> 8) & 0xFF));
    payload.SendChecksum();
    quint8 found = 0;
    if (!WaitForEitherByte(kReplyField, kReplyNotFound, &found, 1)) {
        return kPdaCmdNoAnswer;
    }
    if (found == kReplyNotFound) {
        return kPdaCmdRefused;
    }
    if (!WaitForByteCount(4)) {
        return kPdaCmdNoAnswer;
    }
    // This length counts the reply whole, its own 4 bytes included.
    const qint32 length = ReceivedLength();
    if (length < kFieldOffset + kFieldTail || length > kPdaMaxRecordTransfer) {
        return DropUnusableReply(kPdaCmdRefused);
    }
    if (!WaitForByteCount(length)) {
        return kPdaCmdNoAnswer;
    }
    const QByteArray reply = g_RxBuffer.Left(length);
    value->append(QByteArrayView(reply).sliced(kFieldOffset, length - kFieldOffset - kFieldTail));
    ConsumeReceived(length + 4);
    return kPdaCmdDone;
}

int PdaCmdDeleteRecord(quint32 handle, quint32 id) {
    SendPdaByte(kOpDelete);
    if (!WaitForByte(kAckDelete, 1)) {
        return kPdaWriteNoAnswer;
    }
    PdaPayload payload;
    payload.Le32(handle);
    payload.Le32(id);
    payload.SendChecksum();
    quint8 found = 0;
    if (!WaitForAnyOfFourBytes(kAckDelete, kReplyNotFound, kPdaRefused, kPdaRefused, &found, 1)) {
        return kPdaWriteNoAnswer;
    }
    switch (found) {
    case kAckDelete:
        return kPdaWriteDone;
    case kReplyNotFound:
        return kPdaWriteNoSuchRecord;
    default:
        return kPdaWriteRefused;
    }
}

int PdaCmdWriteRecord(quint32 handle, quint32 id, const std::vector<quint32>& fieldLengths,
                      const PdaRecordHeader& header, QByteArrayView body) {
    return WriteExchange(kOpWrite, kAckWrite, false, handle, id, fieldLengths, header, body);
}

int PdaCmdWriteCategory(quint32 handle, quint32 id, const std::vector<quint32>& fieldLengths,
                        const PdaRecordHeader& header, QByteArrayView body) {
    return WriteExchange(kOpWriteCategory, kAckWriteCategory, false, handle, id, fieldLengths,
                         header, body);
}

int PdaCmdWriteLargeRecord(quint32 handle, quint32 id, const std::vector<quint32>& fieldLengths,
                           const PdaRecordHeader& header, QByteArrayView body) {
    return WriteExchange(kOpWriteLarge, kAckWrite, true, handle, id, fieldLengths, header, body);
}

int PdaCmdSetNextRecordId(quint32 handle, quint32 nextId) {
    SendPdaByte(kOpSetNextId);
    if (!WaitForByte(kAckSetNextId, 1)) {
        return kPdaCmdNoAnswer;
    }
    PdaPayload payload;
    payload.Le32(handle);
    payload.Le32(nextId);
    payload.SendChecksum();
    quint8 found = 0;
    if (!WaitForEitherByte(kReplyFound, kReplyNotFound, &found, 1)) {
        return kPdaCmdNoAnswer;
    }
    return kPdaCmdDone;
}

int PdaCmdSetIdRange(quint32 handle, quint32 firstId, quint32 value) {
    SendPdaByte(kOpSetIdRange);
    if (!WaitForByte(kAckSetIdRange, 1)) {
        return kPdaCmdNoAnswer;
    }
    PdaPayload payload;
    payload.Le32(handle);
    payload.Le32(firstId);
    payload.Le32(value);
    payload.SendChecksum();

    // Renumbering takes the handheld a while; a silence is no lost connection
    // until it happened a fourth time.
    g_bShowConnectionLoss = 0;
    int result = kPdaCmdNoAnswer;
    int timeouts = 0;
    for (;;) {
        quint8 found = 0;
        if (WaitForAnyOfFourBytes(kGo, kReplyFound, kReplyNotFound, kReplyNotFound, &found, 1)) {
            if (found == kGo) {
                continue;
            }
            result = kPdaCmdDone;
            break;
        }
        // The user asked to stop: waiting on would bring the session back to
        // life behind the user's back.
        if (g_bUserStopped || ++timeouts > kIdRangeTimeouts) {
            break;
        }
        g_bStopRequested = 0;
        g_bSessionAlive = 1;
    }
    if (!g_bUserStopped) {
        g_bShowConnectionLoss = 1;
    }
    return result;
}

int SyncClockRecord() {
    return SyncClockRecord(QDate::currentDate());
}

int SyncClockRecord(const QDate& today) {
    const bool daylightSaving = IsDaylightSaving(today);

    PdaCmdPing();
    if (!IsSessionGoing()) {
        return 1;
    }
    PdaCmdBeginRead();
    if (!IsSessionGoing()) {
        return 1;
    }
    quint32 handle = 0;
    QByteArray info;
    if (PdaCmdOpenDatabase("SySetupDatabase", &handle, &info) != kPdaCmdDone) {
        return 1;
    }
    int count = 0;
    std::vector<PdaRecordHeader> list;
    if (PdaCmdListRecords(handle, &count, &list) != kPdaCmdDone) {
        return 1;
    }
    PdaRecordHeader header;
    QByteArray body;
    const int read = PdaCmdReadRecord(handle, kClockRecordId, &header, &body);
    // Rewritten only from a record read whole: anything less would replace
    // the handheld's setting with bytes it never held.
    const RecordField first = ReadRecordField(body, 0);
    const RecordField second = ReadRecordField(body, 1);
    const bool readWhole =
        read == kPdaCmdDone && header.recordId == kClockRecordId && header.fieldCount == 2 &&
        first.status == FieldStatus::Found && first.bytes.size() == kClockFieldLengths[0] &&
        second.status == FieldStatus::Found && second.bytes.size() == kClockFieldLengths[1];

    PdaCmdPing();
    if (!IsSessionGoing()) {
        return 1;
    }
    PdaCmdBeginWrite();
    if (!IsSessionGoing()) {
        return 1;
    }
    if (readWhole) {
        PdaCmdDeleteRecord(handle, kClockRecordId);
        body[kClockDstByte] = daylightSaving ? 1 : 0;
        PdaCmdWriteRecord(
            handle, kClockRecordId,
            std::vector<quint32>(std::begin(kClockFieldLengths), std::end(kClockFieldLengths)),
            header, body);
    }
    PdaCmdPing();
    if (!IsSessionGoing()) {
        return 1;
    }
    return 0;
}
