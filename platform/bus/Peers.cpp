/*
 * Passes each call on to the bus's free functions, keeping no state.
 */
#include "Peers.h"

#include "Bus.h"

namespace platform::bus {

bool BusPeers::exists(const QString& title) {
    // Unqualified, the name would find this method and recurse endlessly.
    return platform::bus::exists(title);
}

std::optional<qlonglong> BusPeers::send(const QString& title, quint32 message) {
    return platform::bus::send(title, message);
}

bool BusPeers::post(const QString& title, quint32 message) {
    return platform::bus::post(title, message);
}

} // namespace platform::bus
