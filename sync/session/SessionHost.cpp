/*
 * Forwards message pumping and the remaining-count display to the host's own Pump and
 * SetRemaining.
 */
#include "sync/session/SessionHost.h"

#include <algorithm>

int PumpSessionMessages(SessionHost& host) {
    host.Pump();
    return 0;
}

void SessionHost::ShowRemaining(int count) {
    if (count > 0)
        SetRemaining(count);
}

// With 3 remaining it shows 2; with 0 it shows 0 again.
void SessionHost::CountDownRemaining() {
    // More countdowns than were announced stay at 0.
    const int left = std::max(m_nRemaining, 1) - 1;
    m_nRemaining = left;
    SetRemaining(left);
}
