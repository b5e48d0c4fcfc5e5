#pragma once
// A step of a sync that fails without ending what it belongs to: an upkeep
// statement, a purge, a copy deleted or moved, a look-up whose failure is
// then taken for "none". Such a step is said on standard error and, while a
// session runs, in the session's log, naming the database (or file) and the
// reason. The session counts them, and the records that did not cross: a
// database whose steps did not all go through is not reported OK.
//
// Steps of any floor report here, so the record helpers the viewers share
// report the same way; outside a session the report is the warning alone.

#include <QString>
#include <functional>

namespace platform::db {
class DbError;
}

// "<what>: <database file name>: <reason>", the reason in plain words
// (plainReason).
void ReportFailedStep(const QString& what, const platform::db::DbError& error);
// The same for a step on a file that is not a database (named as given), or
// on none (an empty `file`).
void ReportFailedStep(const QString& what, const QString& file, const QString& reason);

// The line a report writes.
QString FailedStepLine(const QString& what, const QString& file, const QString& reason);

// Counts a failure its caller says in words of its own (a record that did
// not cross, logged by its conduit) with the steps reported here.
void CountFailedStep();

// The steps reported since the program started.
int FailedStepCount();

// Where reports go besides standard error while it lives (the running
// session's log); the previous place comes back afterwards.
class ScopedFailedStepLog {
public:
    explicit ScopedFailedStepLog(std::function<void(const QString& line)> log);
    ~ScopedFailedStepLog();
    ScopedFailedStepLog(const ScopedFailedStepLog&) = delete;
    ScopedFailedStepLog& operator=(const ScopedFailedStepLog&) = delete;

private:
    std::function<void(const QString&)> m_previous;
};
