#pragma once
// How the last session ended, as a headless run tells it to whoever started
// it: the exit status of "Pivane /S" and a line in the session log. Zero only
// for a session that ran to its end and whose every database and step went
// through.

#include <QString>
#include <QStringList>

enum class SessionStatus : int {
    Completed = 0,
    // Stopped, refused, or ended on a question's answer.
    Unfinished = 1,
    // The serial port did not open.
    PortNotOpened = 2,
    // 3 is the status of a second Pivane (kAnotherInstanceExitCode), 9 of
    // one whose instance lock cannot be made (kLockUnavailableExitCode).
    // The handheld did not answer, or stopped answering.
    NoAnswer = 4,
    // The profile or one of the user's databases could not be opened.
    DatabaseNotOpened = 5,
    // A record's file could not be written for lack of room.
    DiskFull = 6,
    // The session ran to its end, but a database failed (its log line says
    // Fail) or a step of the session did not go through.
    Failures = 7,
    // The session ran to its end, but its log could not be written (a full
    // disk too: nothing else failed).
    LogNotWritten = 8,
};

struct SessionOutcome {
    SessionStatus status = SessionStatus::Completed;
    // Why, for the log and the error output; empty for Completed.
    QString reason;
    // The session's text reached sync.log.
    bool logWritten = false;
    // Why the session's text did not reach sync.log (the file and the
    // reason); empty when it did, or when the session wrote no log.
    QString logFailure;
    // The databases whose log line said Fail, in the session's order.
    QStringList failedDatabases;
};

// The outcome of the running session, or of the last one between sessions.
extern SessionOutcome g_sessionOutcome;

// A new session begins: nothing went wrong yet.
void ResetSessionOutcome();

// Something kept the session from finishing. The first particular cause
// stays (a full disk first seen is not hidden by the stop it led to); a
// particular cause replaces a plain Unfinished.
void NoteSessionOutcome(SessionStatus status, const QString& reason);

// The session ends on the default answer to `question` (its text), given
// because nobody could see it: the question waits, and Pivane run with its
// window answers it.
void NoteQuestionWaits(const QString& question);

// The session ends on the answer to `question` that ends it: given by a
// person, who is told so in the log, or taken because nobody could see the
// question (`unattended`: NoteQuestionWaits).
void NoteEndedAtQuestion(const QString& question, bool unattended);

// A database's log line says Fail in the running session.
void NoteDatabaseFailed(const QString& logName);

// The session ran to its end: with a database that failed, or with
// `failedSteps` steps that did not go through, it ends with Failures.
void NoteSessionFinished(int failedSteps);

// The session's text did not reach sync.log: `why` names the file and the
// reason. A session that ran to its end says so by its status, for the log is
// where its failures would be read; an unfinished one keeps its own cause.
void NoteLogNotWritten(const QString& why);

// The line the log and the error output carry for a session that did not
// finish ("Session not finished: <reason>"), that finished with failures
// ("Session finished with failures: <reason>") or whose log was not written
// ("Session finished, its log not written: <reason>").
QString SessionOutcomeLine(const SessionOutcome& outcome);
