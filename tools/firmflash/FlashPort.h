#pragma once
// The flash program's serial port: Pivane's port (the same device, watcher and
// "COMn" mapping) with a transmit queue of its own size. Bytes handed to the
// port never run more than kTransmitQueue bytes ahead of what the line can
// have carried at the set rate, as with the cradle's 4096-byte queue; so a
// write returns about when its bytes are near the wire, on a real port and on
// a pseudo-terminal (which would otherwise swallow tens of kilobytes at once
// and make the handheld's replies look late).
//
// Threads: the flash worker writes while the user-interface thread reads and
// is told of arriving bytes; Open, Close and SetOwner belong to the
// user-interface thread and are never called while a write can be running.

#include "sync/link/ComPort.h"

#include <chrono>

class CFlashPort : public CComPort {
public:
    static constexpr int kTransmitQueue = 4096;

    // Whole count on success; fewer when the line failed or the port is not
    // open (0).
    int Write(const quint8* bytes, int count);
    int WriteByte(quint8 byte) { return Write(&byte, 1); }

    // Off for tests that want the transfer as fast as the pseudo-terminal
    // goes; on by default.
    void SetLinePacing(bool on) { m_bPaced = on; }

private:
    using Clock = std::chrono::steady_clock;
    bool m_bPaced = true;
    Clock::time_point m_lineFreeAt{};
};
