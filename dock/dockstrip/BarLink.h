#pragma once
// How the launch bar reaches the other programs' windows, and the titles it
// looks for. An interface, so that every decision can be tested without the
// bus; tests that share one bus give the programs titles of their own.

#include "platform/bus/Messages.h"
#include "platform/bus/Peers.h"

#include <QString>

namespace dockstrip {

struct BarTitles {
    QString bar = platform::bus::kTitleDockstrip;
    QString pivane = platform::bus::kTitlePivaneControl;
    QString agent = platform::bus::kTitleAgent;
};

using BarLink = platform::bus::Peers;
// The suite's bus (platform/bus).
using BusLink = platform::bus::BusPeers;

} // namespace dockstrip
