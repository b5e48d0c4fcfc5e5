/*
 * Turns a failed step into one line, counts it and passes it on. Both report functions end in the
 * text overload, which counts first, then warns, then calls the log sink if one is set. The count
 * only rises, so the failures of one stretch of work are the difference of two readings.
 */
#include "sync/records/FailedSteps.h"

#include "platform/db/DbError.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// Plain values: every step runs on the user-interface thread.
int s_failedSteps = 0;

std::function<void(const QString&)>& logSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

} // namespace

// An empty part drops out together with its colon: "Purge", no file and " locked " give "Purge:
// locked".
QString FailedStepLine(const QString& what, const QString& file, const QString& reason) {
    QString line = what;
    if (!file.isEmpty())
        line += QStringLiteral(": ") + QDir::toNativeSeparators(file);
    const QString why = reason.trimmed();
    if (!why.isEmpty())
        line += QStringLiteral(": ") + why;
    return line;
}

void ReportFailedStep(const QString& what, const platform::db::DbError& error) {
    // The log lies in the user's folder beside the databases: their names
    // say which one.
    const QString file = error.file().isEmpty() ? QString() : QFileInfo(error.file()).fileName();
    ReportFailedStep(what, file, platform::db::plainReason(error));
}

void ReportFailedStep(const QString& what, const QString& file, const QString& reason) {
    CountFailedStep();
    const QString line = FailedStepLine(what, file, reason);
    qWarning().noquote() << line;
    if (logSink())
        logSink()(line);
}

void CountFailedStep() {
    ++s_failedSteps;
}

int FailedStepCount() {
    return s_failedSteps;
}

// Each object holds the sink it replaced, so nested ones must end in the reverse order of their
// creation, or an older sink comes back too early.
ScopedFailedStepLog::ScopedFailedStepLog(std::function<void(const QString&)> log)
    : m_previous(std::move(logSink())) {
    logSink() = std::move(log);
}

ScopedFailedStepLog::~ScopedFailedStepLog() {
    logSink() = std::move(m_previous);
}
