#include "tools/firmflash/FlashPort.h"

#include <algorithm>
#include <thread>

int CFlashPort::Write(const quint8* bytes, int count) {
    if (!IsOpen() || count <= 0) {
        return 0;
    }
    if (!m_bPaced) {
        return CComPort::Write(bytes, count);
    }
    const auto byteTime = ByteTime();
    int written = 0;
    while (written < count) {
        // The queue holds what was handed over and the line has not carried
        // yet; a run waits until it fits, then goes in one write.
        const int run = std::min(count - written, kTransmitQueue);
        const auto now = Clock::now();
        if (m_lineFreeAt < now) {
            m_lineFreeAt = now;
        }
        const auto fitsAt = m_lineFreeAt - byteTime * (kTransmitQueue - run);
        if (fitsAt > now) {
            std::this_thread::sleep_until(fitsAt);
        }
        const int sent = CComPort::Write(bytes + written, run);
        m_lineFreeAt += byteTime * sent;
        written += sent;
        if (sent < run) {
            break;
        }
    }
    return written;
}
