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

int WaitForFlag(int* flag, unsigned milliseconds) {
    PumpWaitMessages();
    if (!*flag) {
        const qint64 deadline = s_clock->WholeSeconds() + milliseconds / 1000;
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
            PumpWhileWaiting();
        }
    }
    return g_bSessionAlive ? kWaitSucceeded : kWaitTimedOut;
}

void PumpWhileWaiting() {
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
    if (g_bSessionAlive && HaveEventLoop()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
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
