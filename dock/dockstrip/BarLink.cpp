/*
 * Forwards the bar's window lookups and messages unchanged to the free functions of platform::bus,
 * adding no checks or state.
 */
#include "dock/dockstrip/BarLink.h"

#include "platform/bus/Bus.h"

namespace dockstrip {

bool BusLink::exists(const QString& title) {
    return platform::bus::exists(title);
}

std::optional<qlonglong> BusLink::send(const QString& title, quint32 message) {
    return platform::bus::send(title, message);
}

bool BusLink::post(const QString& title, quint32 message) {
    return platform::bus::post(title, message);
}

} // namespace dockstrip
