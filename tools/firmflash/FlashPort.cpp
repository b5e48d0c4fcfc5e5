#include "tools/firmflash/FlashPort.h"

#include <algorithm>
#include <thread>

int CFlashPort::Write(const quint8* bytes, int count, const PaceWait& wait) {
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
        Clock::time_point lineFreeAt = std::max(m_lineFreeAt.load(), now);
        const auto fitsAt = lineFreeAt - byteTime * (kTransmitQueue - run);
        if (fitsAt > now) {
            if (!wait) {
                std::this_thread::sleep_until(fitsAt);
            } else if (!wait(fitsAt)) {
                break;
            }
            // The line went on carrying while the writer waited.
            lineFreeAt = std::max(m_lineFreeAt.load(), Clock::now());
        }
        const int sent = CComPort::Write(bytes + written, run);
        m_lineFreeAt = lineFreeAt + byteTime * sent;
        written += sent;
        if (sent < run) {
            break;
        }
    }
    return written;
}
