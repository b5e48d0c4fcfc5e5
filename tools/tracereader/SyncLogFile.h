#pragma once
// The current user's session log: found through the shared settings key
// (`LastUser`, `AppPath`) and the user's row of `UserData`, read whole for
// the window, deleted on request.

#include <QString>

namespace tracereader {

enum class LogProblem {
    None,
    Registry, // the settings cannot be read
    Database, // Profile.mdb or UserData cannot be read
    NotFound, // no row for the user, or no log in the user's folder
};

struct SyncLog {
    LogProblem problem = LogProblem::None;
    QString path; // the log file, when found
};

// Where the log of `LastUser` is. The name matches a `UserName` with blanks
// around both removed, letter case counting.
SyncLog locateSyncLog();

// The message for a problem ("Cannot read from registry!", ...).
QString problemText(LogProblem problem);

// Every line of the file followed by CR LF. A file that cannot be opened or
// read gives what could be read before (nothing at worst); reading never waits.
QString readLogText(const QString& path);

// Removes the log; false when it could not be removed (already gone,
// write-protected).
bool deleteLog(const QString& path);

} // namespace tracereader
