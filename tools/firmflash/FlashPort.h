#pragma once
// The flash program's serial port: Pivane's port (the same device, watcher and
// "COMn" mapping) with a transmit queue of its own size. Bytes handed to the
// port never run more than kTransmitQueue bytes ahead of what the line can
// have carried at the set rate, as with the cradle's 4096-byte queue; so a
// write returns about when its bytes are near the wire, on a real port and on
// a pseudo-terminal (which would otherwise swallow tens of kilobytes at once
// and make the handheld's replies look late). LineFreeAt says when the line
// will have carried everything, for waits that must not count the time the
// bytes still spend in the queue.
//
// Threads: the flash worker writes while the user-interface thread reads and
// is told of arriving bytes; Open, Close and SetOwner belong to the
// user-interface thread and are never called while a write can be running.

#include "sync/link/ComPort.h"

#include <atomic>
#include <chrono>
#include <functional>

class CFlashPort : public CComPort {
public:
    using Clock = std::chrono::steady_clock;
    // Waits until the time given while the queue is full; false when the
    // writer is to stop instead. Without one the writer sleeps.
    using PaceWait = std::function<bool(Clock::time_point until)>;

    static constexpr int kTransmitQueue = 4096;

    // Whole count on success; fewer when the line failed, the port is not
    // open (0), or `wait` said stop.
    int Write(const quint8* bytes, int count, const PaceWait& wait = {});
    int WriteByte(quint8 byte) { return Write(&byte, 1); }

    // When the line will have carried every byte written so far; a time
    // already past when it has. Unpaced, the bytes count as carried at once.
    Clock::time_point LineFreeAt() const { return m_lineFreeAt.load(); }

    // Off for tests that want the transfer as fast as the pseudo-terminal
    // goes; on by default.
    void SetLinePacing(bool on) { m_bPaced = on; }

private:
    bool m_bPaced = true;
    // Written by the writer, read by whoever waits for the line.
    std::atomic<Clock::time_point> m_lineFreeAt{};
};
