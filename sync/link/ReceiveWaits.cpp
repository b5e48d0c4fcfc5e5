#include "sync/link/ReceiveWaits.h"

#include "sync/link/ComPort.h"
#include "sync/link/LinkState.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <thread>

CByteBuffer g_RxBuffer;
ReceiveCallback g_pfnReceiveCallback = nullptr;
int g_bRxBufferBusy = 0;
int g_bShowConnectionLoss = 0;
int g_bPcInitiated = 1;

namespace {

constexpr quint8 kAttentionByte = 0x03;
constexpr int kReadChunk = 4096;

class SteadyWaitClock : public WaitClock {
public:
    qint64 WholeSeconds() override {
        using namespace std::chrono;
        return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
    }
    // Short enough that a deadline is noticed promptly, long enough that a
    // five-second wait wakes only a hundred times.
    std::chrono::milliseconds PumpSlice() override { return std::chrono::milliseconds(50); }
};

SteadyWaitClock s_steadyClock;
WaitClock* s_clock = &s_steadyClock;

std::function<void()> s_startSession;
std::function<void()> s_connectionLoss;

// The state of the one wait that can run: the candidates it looks for, or the
// byte count it waits for, and the flag its handler sets.
std::array<quint8, 4> s_awaited{};
int s_awaitedCandidates = 0;
int s_awaitedLength = 0;
int s_found = 0;

void AwaitedByteHandler(quint8 byte) {
    const auto end = s_awaited.begin() + s_awaitedCandidates;
    if (std::find(s_awaited.begin(), end, byte) != end) {
        s_found = 1;
    }
}

// Runs after the byte was appended, so the length already counts it.
void ByteCountHandler(quint8) {
    if (g_RxBuffer.GetLength() >= s_awaitedLength) {
        s_found = 1;
    }
}

void ShowConnectionLoss() {
    // Cleared before the dialog runs its own event loop, so a wait that fails
    // meanwhile cannot show a second one.
    g_bShowConnectionLoss = 0;
    g_bSessionAlive = 0;
    if (s_connectionLoss) {
        s_connectionLoss();
    }
}

void FailWait() {
    // The notice is for a handheld that stopped answering. A wait that fails
    // because the session had already ended (a conduit failed, the user
    // stopped it) says nothing about the link.
    const bool linkSilent = g_bSessionAlive != 0;
    if (linkSilent)
        g_bPdaSilent = 1;
    g_bStopRequested = 1;
    SetReceiveCallback(nullptr);
    if (g_bShowConnectionLoss && linkSilent) {
        ShowConnectionLoss();
    }
}

// Installs `handler`, waits for the flag it sets, and takes the failure path
// when the wait fails.
bool AwaitArrival(ReceiveCallback handler, unsigned milliseconds) {
    SetReceiveCallback(handler);
    s_found = 0;
    if (WaitForFlag(&s_found, milliseconds) != kWaitSucceeded) {
        FailWait();
        return false;
    }
    return true;
}

// The first candidate, in the order given, that is in the buffer.
bool FirstPresent(const quint8* candidates, int count, quint8* result) {
    for (int i = 0; i < count; ++i) {
        if (FindReceivedByte(candidates[i]) >= 0) {
            *result = candidates[i];
            return true;
        }
    }
    return false;
}

int WaitForAny(const quint8* candidates, int count, quint8* found, int consume) {
    quint8 result = 0;
    if (!FirstPresent(candidates, count, &result)) {
        std::copy(candidates, candidates + count, s_awaited.begin());
        s_awaitedCandidates = count;
        if (!AwaitArrival(AwaitedByteHandler, kReplyWaitMs)) {
            return 0;
        }
        if (!FirstPresent(candidates, count, &result)) {
            // The handler saw a candidate, so this cannot happen while nothing
            // but a wait consumes; fail rather than invent a reply.
            FailWait();
            return 0;
        }
    }
    if (consume) {
        ConsumeReceived(FindReceivedByte(result) + 1);
    }
    SetReceiveCallback(nullptr);
    *found = result;
    return 1;
}

void FlushPendingOutput() {
    if (g_pComPort) {
        g_pComPort->Flush();
    }
}

bool HaveEventLoop() {
    return QCoreApplication::instance() != nullptr &&
           QAbstractEventDispatcher::instance() != nullptr;
}

} // namespace

void SetStartSessionHandler(std::function<void()> handler) {
    s_startSession = std::move(handler);
}

void SetConnectionLossHandler(std::function<void()> handler) {
    s_connectionLoss = std::move(handler);
}

void SetWaitClock(WaitClock* clock) {
    s_clock = clock ? clock : &s_steadyClock;
}

void ReceiveSerialData(CComPort& port) {
    std::array<quint8, kReadChunk> chunk;
    for (;;) {
        const int n = port.Read(chunk.data(), kReadChunk);
        if (n <= 0) {
            return;
        }
        DeliverReceivedBytes(chunk.data(), n);
        // A short read took all the driver had; what comes later makes the
        // descriptor readable again, so asking once more would only be told
        // there is nothing.
        if (n < kReadChunk) {
            return;
        }
    }
}

void DeliverReceivedBytes(const quint8* bytes, int count) {
    g_bRxBufferBusy = 1;
    for (int i = 0; i < count; ++i) {
        // A byte that cannot be stored (no memory for a larger buffer) is
        // still shown to the handler: the idle handler must see 0x03 whatever
        // happens, and a wait then times out on the bytes it lacks.
        g_RxBuffer.Append(bytes[i]);
        if (g_pfnReceiveCallback) {
            g_pfnReceiveCallback(bytes[i]);
        }
    }
    g_bRxBufferBusy = 0;
}

void SetReceiveCallback(ReceiveCallback handler) {
    g_pfnReceiveCallback = handler;
}

void IdleReceiveCallback(quint8 byte) {
    if (byte == kAttentionByte) {
        g_bPcInitiated = 0;
        // Posted, not called: the session must not start inside the receive
        // path, where nothing may pump.
        if (s_startSession && QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handler = s_startSession] { handler(); },
                Qt::QueuedConnection);
        }
    }
    // Directly, not through ClearReceived: this runs inside the receive path.
    g_RxBuffer.Clear();
}

int FindReceivedByte(quint8 byte) {
    return g_RxBuffer.Find(byte);
}

int WaitForByte(quint8 b, int consume) {
    if (FindReceivedByte(b) < 0) {
        s_awaited[0] = b;
        s_awaitedCandidates = 1;
        if (!AwaitArrival(AwaitedByteHandler, kReplyWaitMs)) {
            return 0;
        }
    }
    if (consume) {
        const int index = FindReceivedByte(b);
        if (index >= 0) {
            ConsumeReceived(index + 1);
        }
    }
    SetReceiveCallback(nullptr);
    return 1;
}

int WaitForEitherByte(quint8 a, quint8 b, quint8* found, int consume) {
    const quint8 candidates[] = {a, b};
    return WaitForAny(candidates, 2, found, consume);
}

int WaitForAnyOfFourBytes(quint8 a, quint8 b, quint8 c, quint8 d, quint8* found, int consume) {
    const quint8 candidates[] = {a, b, c, d};
    return WaitForAny(candidates, 4, found, consume);
}

int WaitForByteCount(int n) {
    if (g_RxBuffer.GetLength() < n) {
        s_awaitedLength = n;
        const qint64 ms = (static_cast<qint64>(n) / kBytesPerWaitStep + 1) * kReplyWaitMs;
        if (!AwaitArrival(ByteCountHandler,
                          static_cast<unsigned>(std::min<qint64>(ms, UINT_MAX)))) {
            return 0;
        }
    }
    SetReceiveCallback(nullptr);
    return 1;
}

void ConsumeReceived(int n) {
    Q_ASSERT(!g_bRxBufferBusy);
    g_bRxBufferBusy = 1;
    const int length = g_RxBuffer.GetLength();
    if (n < length) {
        g_RxBuffer.KeepTail(length - n);
    } else {
        g_RxBuffer.Clear();
    }
    g_bRxBufferBusy = 0;
}

void ClearReceived() {
    Q_ASSERT(!g_bRxBufferBusy);
    g_bRxBufferBusy = 1;
    g_RxBuffer.Clear();
    g_bRxBufferBusy = 0;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// When the event loop was last served from inside a wait; the waits serve it
// once a pump slice has gone by, not on every call.
SteadyClock::time_point s_lastServed;

void ServeEventLoop() {
    s_lastServed = SteadyClock::now();
    if (g_bSessionAlive && HaveEventLoop()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The port the waits read themselves: open, with its line not lost.
CComPort* ReadablePort() {
    CComPort* port = g_pComPort;
    return port && port->IsOpen() && !port->LineLost() ? port : nullptr;
}

// The time a byte takes from the handheld as last seen: never below the
// line's own, and above it when the handheld leaves gaps between its bytes.
// Sleeping for the line's time alone would then wake a little early for
// every part of a reply.
std::chrono::microseconds s_seenByteTime{};

std::chrono::microseconds ExpectedByteTime(const CComPort& port) {
    return std::max(port.ByteTime(), s_seenByteTime);
}

// After sleeping `slept` for `expected` bytes of which `arrived` came: a
// short delivery shows the pace of the handheld, counted at most half again
// slower than the line (a late start of the reply looks the same) and
// smoothed over a few replies.
void NoteDelivery(const CComPort& port, std::chrono::microseconds slept, int expected,
                  int arrived) {
    using std::chrono::microseconds;
    const microseconds line = port.ByteTime();
    microseconds seen = line;
    if (arrived > 0 && arrived < expected) {
        seen = std::clamp(slept / arrived, line, line * 3 / 2);
    }
    const microseconds before = std::max(s_seenByteTime, line);
    s_seenByteTime = (before * 3 + seen) / 4;
}

// A request has just gone out and nothing of its answer has come yet: the
// answer starts only after the handheld has read the request and turned
// round, a delay that does not grow with the answer's length.
bool s_awaitingAnswerStart = false;
// That delay as last seen, smoothed; added to the first sleep of an answer so
// that the answer is mostly whole at the first wake-up instead of short by
// the delay's worth of bytes (each further sleep and wake-up costs the PC
// more than the bytes' handling).
std::chrono::microseconds s_seenStartDelay{};
constexpr std::chrono::microseconds kMaxStartDelay{5000};

// After the first sleep of an answer: a short delivery shows the delay; a
// whole one may have slept too long, so the delay is let down a little.
void NoteStart(const CComPort& port, int expected, int arrived) {
    using std::chrono::microseconds;
    if (arrived < expected) {
        // The delay was this much longer than allowed for; moved a quarter
        // of the way, as the pace is.
        const microseconds shortfall = port.ByteTime() * (expected - arrived);
        s_seenStartDelay = std::min(kMaxStartDelay, s_seenStartDelay + shortfall / 4);
    } else {
        s_seenStartDelay -= s_seenStartDelay / 16;
    }
}

// How many bytes a byte-count wait still lacks; zero for the other waits,
// which cannot know how much is coming.
int MissingBytes() {
    if (g_pfnReceiveCallback != ByteCountHandler) {
        return 0;
    }
    return std::max(0, s_awaitedLength - g_RxBuffer.GetLength());
}

// One step of a wait on the port: reads the descriptor itself until the flag
// is set or the slice is over, so arriving bytes never wake the event loop.
// Where the count of missing bytes is known, it sleeps the time they take on
// the line instead of waking for each one. A line that delivers faster than
// its baud rate (a pseudo-terminal) is read as fast as it comes.
void WaitOnPort(CComPort& port, const int* flag, std::chrono::milliseconds slice) {
    using namespace std::chrono;
    const SteadyClock::time_point end = SteadyClock::now() + slice;
    SteadyClock::time_point lastRead = SteadyClock::now();
    bool linePaced = true;
    while (!*flag && port.IsOpen() && !port.LineLost()) {
        const SteadyClock::time_point now = SteadyClock::now();
        if (now >= end) {
            break;
        }
        const int missing = linePaced ? MissingBytes() : 0;
        const bool firstOfAnswer = s_awaitingAnswerStart;
        microseconds slept{};
        if (missing > 0) {
            const microseconds onLine = ExpectedByteTime(port) * missing +
                                        (firstOfAnswer ? s_seenStartDelay : microseconds{});
            slept = std::min(onLine, duration_cast<microseconds>(end - now) + microseconds(1));
            std::this_thread::sleep_for(slept);
        } else {
            const auto left = duration_cast<milliseconds>(end - now) + milliseconds(1);
            if (!port.WaitReadable(static_cast<int>(left.count()))) {
                continue;
            }
        }
        const int before = g_RxBuffer.GetLength();
        ReceiveSerialData(port);
        const int arrived = g_RxBuffer.GetLength() - before;
        if (missing > 0 && firstOfAnswer) {
            NoteStart(port, missing, arrived);
        } else if (missing > 0) {
            NoteDelivery(port, slept, missing, arrived);
        }
        if (arrived > 0) {
            s_awaitingAnswerStart = false;
        }
        const SteadyClock::time_point readAt = SteadyClock::now();
        // More than twice what the line could have carried since the last
        // read, with a little slack for the driver's own buffering.
        const auto carried = duration_cast<microseconds>(readAt - lastRead) / port.ByteTime();
        if (arrived > 2 * carried + 64) {
            linePaced = false;
        }
        lastRead = readAt;
    }
    if (SteadyClock::now() - s_lastServed >= slice) {
        ServeEventLoop();
    }
}

} // namespace

int WaitForFlag(int* flag, unsigned milliseconds) {
    CComPort* port = ReadablePort();
    if (port) {
        // The request goes out whole before its answer is awaited.
        if (port->HasQueued()) {
            s_awaitingAnswerStart = g_RxBuffer.GetLength() == 0;
        }
        port->Flush();
        if (SteadyClock::now() - s_lastServed >= s_clock->PumpSlice()) {
            ServeEventLoop();
        }
    } else {
        PumpWaitMessages();
    }
    if (!*flag) {
        const qint64 deadline = s_clock->WholeSeconds() + milliseconds / 1000;
        // One timer for the whole wait: each turn of the loop blocks until
        // something happens or the timer ticks.
        std::optional<QTimer> tick;
        for (;;) {
            if (s_clock->WholeSeconds() >= deadline || !g_bSessionAlive) {
                if (!*flag) {
                    return kWaitTimedOut;
                }
                break;
            }
            if (*flag) {
                break;
            }
            port = ReadablePort();
            if (port) {
                WaitOnPort(*port, flag, s_clock->PumpSlice());
            } else if (!HaveEventLoop() || !g_bSessionAlive) {
                PumpWhileWaiting();
            } else {
                if (!tick) {
                    tick.emplace();
                    tick->start(s_clock->PumpSlice());
                }
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
    }
    return g_bSessionAlive ? kWaitSucceeded : kWaitTimedOut;
}

void PumpWhileWaiting() {
    FlushPendingOutput();
    const std::chrono::milliseconds slice = s_clock->PumpSlice();
    if (!HaveEventLoop()) {
        // Nothing can arrive without an event loop; still never spin.
        std::this_thread::sleep_for(slice);
        return;
    }
    if (!g_bSessionAlive) {
        return;
    }
    // Blocks until something happens (bytes, a click, a message from another
    // program) or the guard fires, so an idle wait costs next to nothing.
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(slice);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int PumpWaitMessages() {
    FlushPendingOutput();
    if (g_bSessionAlive && HaveEventLoop()) {
        s_lastServed = SteadyClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return 0;
}

int ServeWaitMessagesWhenDue() {
    FlushPendingOutput();
    if (SteadyClock::now() - s_lastServed >= s_clock->PumpSlice()) {
        ServeEventLoop();
    }
    return 0;
}

QuitGuard::QuitGuard() {
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

QuitGuard::~QuitGuard() {
    if (auto* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() &&
        g_bSessionRunning) {
        ++m_nSwallowed;
        return true;
    }
    return QObject::eventFilter(watched, event);
}
