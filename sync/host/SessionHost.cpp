/*
 * Counts the remaining-record line down and passes log lines on to the running session's host when
 * there is one.
 */
#include "sync/host/SessionHost.h"

#include "sync/host/SessionState.h"

#include <QDebug>
#include <algorithm>

int PumpSessionMessages(SessionHost& host) {
    host.Pump();
    return 0;
}

void SessionHost::ShowRemaining(int count) {
    if (count > 0)
        SetRemaining(count);
}

void SessionHost::CountDownRemaining() {
    // More countdowns than were announced stay at 0.
    const int left = std::max(m_nRemaining, 1) - 1;
    // A count of 5 becomes 4; 0 or less was first raised to 1, so it gives 0.
    m_nRemaining = left;
    SetRemaining(left);
}

void LogSessionLine(const QString& line) {
    qWarning().noquote() << line;
    if (g_pSessionHost)
        g_pSessionHost->AppendLog(line);
}
