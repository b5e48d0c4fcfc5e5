#pragma once
// The simulated handheld as the benches meet it: replies paced at the
// cradle's rate, no transcript and no command log (their memory is not the
// PC's), and the PC's port opened on it.

#include "platform/settings/Settings.h"
#include "sim/SimHandheld.h"
#include "sync/link/ComPort.h"
#include "sync/link/ReceiveWaits.h"

#include <QString>
#include <string>

namespace bench {

// Starts `handheld`, maps COM`portNumber` to it and opens `port` there as the
// link's port. False when any step fails.
inline bool connectPacedHandheld(sim::SimHandheld& handheld, CComPort& port, int portNumber) {
    handheld.setReplyPacing(sim::SimHandheld::kDefaultBaudRate);
    handheld.setTranscriptEnabled(false);
    handheld.setCommandLogEnabled(false);
    std::string error;
    bool ok = handheld.start(&error);
    platform::settings::writeValue(
        platform::settings::Hive::CurrentUser, platform::settings::kPortMapKey,
        QStringLiteral("COM%1").arg(portNumber), QString::fromStdString(handheld.devicePath()));
    port.m_nPort = portNumber;
    port.SetOwner([&port] { ReceiveSerialData(port); });
    ok = ok && port.Open() == 1;
    g_pComPort = &port;
    return ok;
}

} // namespace bench
