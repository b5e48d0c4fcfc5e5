#pragma once
// Joins the serial port to the command layer: the receive path that moves
// arriving bytes into g_RxBuffer and shows each one to the receive handler of
// the moment, the idle handler that notices the handheld's attention byte
// between sessions, and the reply waits, which keep the event loop turning
// until the awaited bytes are there or a deadline passes.

#include "sync/link/ByteBuffer.h"

#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <functional>

class CComPort;

using ReceiveCallback = void (*)(quint8 byte);

// Bytes from the handheld in arrival order; the command layer consumes them
// from the front.
extern CByteBuffer g_RxBuffer;
// The handler that sees every arriving byte, or null. One at a time.
extern ReceiveCallback g_pfnReceiveCallback;
// Set while the receive path appends.
extern int g_bRxBufferBusy;
// When set, the next wait that times out while the session is alive shows the
// "Connection Loss" dialog and clears it, so one lost connection gives one
// dialog. A wait that fails because the session had already ended shows none.
extern int g_bShowConnectionLoss;
// The next session is started by the PC; the idle handler clears it when the
// handheld asks for a session itself.
extern int g_bPcInitiated;

// What a wait returns from WaitForFlag: the values of a successful and of a
// timed-out system wait, which callers compare against.
constexpr int kWaitSucceeded = 0;
constexpr int kWaitTimedOut = 258;

// Every reply wait's time-out, and the extra time per started 2100 bytes of a
// byte-count wait (about 0.4 s of transfer at 57600 baud, with a wide margin).
constexpr unsigned kReplyWaitMs = 5000;
constexpr int kBytesPerWaitStep = 2100;

// --- Hooks set by the program around the link -------------------------------

// Runs on a later turn of the event loop after the handheld's attention byte
// arrived between sessions; the main window starts a session there. Unset, the
// attention byte is noted (g_bPcInitiated) and otherwise dropped.
void SetStartSessionHandler(std::function<void()> handler);

// Shows the "Connection Loss" dialog modally. The session is already marked
// dead (g_bSessionAlive cleared) when it runs. Unset, no dialog is shown and
// the flags still change as they would with it.
void SetConnectionLossHandler(std::function<void()> handler);

// --- The clock behind the deadlines -----------------------------------------

// Deadlines are taken in whole seconds: a 5000 ms wait ends when the clock's
// whole seconds reach start + 5, after 4 to 5 seconds.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    // A monotonic time in whole seconds.
    virtual qint64 WholeSeconds() = 0;
    // How long one step of a wait may block in the event loop when nothing
    // happens; keeps the waits from spinning.
    virtual std::chrono::milliseconds PumpSlice() = 0;
};

// Installs `clock` for every later wait; nullptr restores the steady system
// clock. The clock must outlive its use.
void SetWaitClock(WaitClock* clock);

// --- Receive path -------------------------------------------------------------

// The owner's handler of the port's notifications: reads everything waiting,
// 4096 bytes at a time, and delivers it.
void ReceiveSerialData(CComPort& port);

// Appends each byte to g_RxBuffer and then shows it to the handler installed
// at that moment (looked up again for every byte).
void DeliverReceivedBytes(const quint8* bytes, int count);

void SetReceiveCallback(ReceiveCallback handler);

// The handler between sessions: 0x03 clears g_bPcInitiated and asks for a
// session; every byte, 0x03 included, is then dropped from g_RxBuffer.
void IdleReceiveCallback(quint8 byte);

// --- Reply waits ---------------------------------------------------------------
// A wait never fails on bytes that are already in the buffer, even when the
// session has died. A wait that fails sets g_bStopRequested, removes its
// handler and takes the "Connection Loss" path. Waits do not nest.

int FindReceivedByte(quint8 byte);

// 1 when b is in the buffer (waiting up to 5000 ms for it), 0 on failure. With
// consume set, b and everything before it are dropped.
int WaitForByte(quint8 b, int consume);

// 1 with `found` = a when a is in the buffer, else b; 0 on failure (`found`
// untouched). a wins when both are there, whichever came first. With consume
// set, everything up to and including the first occurrence of the result is
// dropped.
int WaitForEitherByte(quint8 a, quint8 b, quint8* found, int consume);

// As WaitForEitherByte for four candidates, earlier-named preferred. Pass
// copies of a wanted candidate for the ones not wanted.
int WaitForAnyOfFourBytes(quint8 a, quint8 b, quint8 c, quint8 d, quint8* found, int consume);

// 1 when the buffer holds at least n bytes, 0 on failure; waits 5000 ms per
// started 2100 bytes of n. Consumes nothing.
int WaitForByteCount(int n);

// Drops the first n bytes (all of them when n is not below the length).
void ConsumeReceived(int n);
void ClearReceived();

// kWaitSucceeded when *flag became nonzero and the session is alive,
// kWaitTimedOut otherwise.
int WaitForFlag(int* flag, unsigned milliseconds);

// One step of a wait without the port: serves the event loop, blocking in it
// for at most the clock's pump slice. With the port open a wait reads the
// descriptor itself and serves the event loop once per slice. Whatever the
// command layer queued goes out first, here and in PumpWaitMessages.
void PumpWhileWaiting();

// Serves the events already waiting, while the session is alive. Always 0.
int PumpWaitMessages();

// The same, but only once a pump slice has gone by since the event loop was
// last served: for the link's own loops, which would otherwise serve it for
// every block of every record. Always 0.
int ServeWaitMessagesWhenDue();

// --- Quit requests during a session -------------------------------------------

// Drops a request to quit the program (QCoreApplication::quit(), or a Quit
// event posted to the application) that arrives while g_bSessionRunning is
// set, as the message pumps of a session always did; between sessions the
// request passes and the program quits. One for the program's life, made once
// the application object exists.
class QuitGuard : public QObject {
public:
    QuitGuard();
    ~QuitGuard() override;
    // How many quit requests were dropped.
    int Swallowed() const { return m_nSwallowed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_nSwallowed = 0;
};
