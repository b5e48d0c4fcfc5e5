/*
 * A selected position is the only link between the lists and the port: entry 2 in both gives port
 * 3 at 38400.
 */
#include "tools/firmflash/ComPortChoice.h"

#include "tools/firmflash/FlashPort.h"

namespace firmflash {

namespace {
// The list shown and the lookup by position both use this order.
constexpr int kSpeeds[] = {9600, 19200, 38400, 57600};
} // namespace

QStringList comPortEntries() {
    return {QStringLiteral("COM 1"), QStringLiteral("COM 2"), QStringLiteral("COM 3"),
            QStringLiteral("COM 4")};
}

QStringList comSpeedEntries() {
    QStringList entries;
    for (const int speed : kSpeeds) {
        entries << QString::number(speed);
    }
    return entries;
}

std::optional<QString> applyComPortChoice(CFlashPort& port, int portEntry, int speedEntry) {
    if (portEntry < 0 || portEntry >= comPortEntries().size()) {
        return QStringLiteral("Please select the appropriate COM port.");
    }
    if (speedEntry < 0 || speedEntry >= static_cast<int>(std::size(kSpeeds))) {
        return QStringLiteral("Please select the appropriate COM port speed.");
    }
    // Both entries are checked by now, so a refusal has changed nothing.
    port.m_nPort = portEntry + 1;
    port.m_nBaudRate = kSpeeds[speedEntry];
    // These three are indexes, not bit counts; FlashSession::OpenPort sets the same ones.
    port.m_nByteSizeIndex = 1;
    port.m_nParityIndex = 0;
    port.m_nStopBitsIndex = 0;
    return std::nullopt;
}

} // namespace firmflash
