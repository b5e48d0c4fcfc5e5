/*
 * Holds one global outcome and lets later reports change it only where they rank above what is
 * already noted. NoteSessionOutcome decides which cause may replace which; an unwritten log is
 * handled apart, because it may override Failures. Failed databases are first gathered by name and
 * become a status only in NoteSessionFinished. A session therefore needs the reset first,
 * NoteSessionFinished after its last database, and NoteLogNotWritten after that, since a
 * LogNotWritten status already set would keep the failures out.
 */
#include "sync/host/SessionOutcome.h"

SessionOutcome g_sessionOutcome;

void ResetSessionOutcome() {
    // A fresh object also empties the list of failed databases and the log fields, so nothing
    // carries over from the session before.
    g_sessionOutcome = SessionOutcome{};
}

void NoteSessionOutcome(SessionStatus status, const QString& reason) {
    if (status == SessionStatus::Completed)
        return;
    const SessionStatus now = g_sessionOutcome.status;
    // Unfinished followed by NoAnswer becomes NoAnswer; DiskFull followed by Unfinished stays
    // DiskFull; a second Unfinished keeps the first one's reason.
    if (now != SessionStatus::Completed && (now != SessionStatus::Unfinished || status == now))
        return;
    g_sessionOutcome.status = status;
    g_sessionOutcome.reason = reason;
}

namespace {

// Keeps the reason on one line: simplified() trims the ends and shrinks each run of whitespace to
// one space, so a blank line between two sentences becomes a single space.
QString flatQuestion(const QString& question) {
    QString flat = question;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return flat.simplified();
}

} // namespace

void NoteQuestionWaits(const QString& question) {
    NoteSessionOutcome(SessionStatus::Unfinished,
                       QStringLiteral("the question \"%1\" waits for an answer; run Pivane with "
                                      "its window shown to answer it")
                           .arg(flatQuestion(question)));
}

void NoteEndedAtQuestion(const QString& question, bool unattended) {
    if (unattended) {
        NoteQuestionWaits(question);
        return;
    }
    NoteSessionOutcome(
        SessionStatus::Unfinished,
        QStringLiteral("ended by the user at the question \"%1\"").arg(flatQuestion(question)));
}

void NoteDatabaseFailed(const QString& logName) {
    // A database that fails more than once is named once in the reason.
    if (!g_sessionOutcome.failedDatabases.contains(logName))
        g_sessionOutcome.failedDatabases.append(logName);
}

void NoteSessionFinished(int failedSteps) {
    // Named databases take precedence over the step count, which then goes unmentioned. With no
    // failed database and 0 steps the status stays as it was.
    const QStringList& databases = g_sessionOutcome.failedDatabases;
    if (!databases.isEmpty()) {
        NoteSessionOutcome(SessionStatus::Failures,
                           databases.join(QStringLiteral(", ")) + QStringLiteral(" failed"));
    } else if (failedSteps == 1) {
        NoteSessionOutcome(SessionStatus::Failures,
                           QStringLiteral("a step did not go through (said above)"));
    } else if (failedSteps > 1) {
        NoteSessionOutcome(
            SessionStatus::Failures,
            QStringLiteral("%1 steps did not go through (said above)").arg(failedSteps));
    }
}

void NoteLogNotWritten(const QString& why) {
    SessionOutcome& outcome = g_sessionOutcome;
    outcome.logWritten = false;
    outcome.logFailure = why;
    if (outcome.status == SessionStatus::Completed) {
        outcome.status = SessionStatus::LogNotWritten;
        outcome.reason = why;
    } else if (outcome.status == SessionStatus::Failures) {
        // What failed was only to be read in the log.
        outcome.status = SessionStatus::LogNotWritten;
        // Both causes are kept, the log's first: "<why>; <database> failed".
        outcome.reason = why + QStringLiteral("; ") + outcome.reason;
    }
}

QString SessionOutcomeLine(const SessionOutcome& outcome) {
    switch (outcome.status) {
    case SessionStatus::Failures:
        return QStringLiteral("Session finished with failures: ") + outcome.reason;
    case SessionStatus::LogNotWritten:
        return QStringLiteral("Session finished, its log not written: ") + outcome.reason;
    // Completed would land here too, so the status has to be checked before asking for a line.
    default:
        return QStringLiteral("Session not finished: ") + outcome.reason;
    }
}
