#include "sync/host/SessionOutcome.h"

SessionOutcome g_sessionOutcome;

void ResetSessionOutcome() {
    g_sessionOutcome = SessionOutcome{};
}

void NoteSessionOutcome(SessionStatus status, const QString& reason) {
    if (status == SessionStatus::Completed)
        return;
    const SessionStatus now = g_sessionOutcome.status;
    if (now != SessionStatus::Completed && (now != SessionStatus::Unfinished || status == now))
        return;
    g_sessionOutcome.status = status;
    g_sessionOutcome.reason = reason;
}

QString SessionOutcomeLine(const SessionOutcome& outcome) {
    return QStringLiteral("Session not finished: ") + outcome.reason;
}
