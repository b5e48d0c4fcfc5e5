#pragma once
// What the appointment and voice-attachment passes share around the link and
// the desktop tables: the switch between the handheld's read and write
// phases with the session check after each command, and the small tests the
// statements need.

#include "platform/db/Database.h"
#include "sync/conduits/ConduitPattern.h"
#include "sync/link/LinkState.h"
#include "sync/link/PdaProtocol.h"
#include "sync/records/SqlHelpers.h"

#include <QString>
#include <QtGlobal>

// Ping, then `phase` (PdaCmdBeginRead or PdaCmdBeginWrite), each followed by
// the session check; false when the session ended on the way.
inline bool SwitchPdaPhase(int (*phase)()) {
    PdaCmdPing();
    if (!SessionGoesOn())
        return false;
    phase();
    return SessionGoesOn();
}
inline bool ToPdaWritePhase() {
    return SwitchPdaPhase(&PdaCmdBeginWrite);
}
inline bool ToPdaReadPhase() {
    return SwitchPdaPhase(&PdaCmdBeginRead);
}
