#pragma once
// What the log viewer shows: the current user's session log (sync.log in the
// user's folder), found through the shared settings key and the profile, and
// the messages for each way it cannot be found. No window here.

#include "tools/tracereader/LogText.h"

#include <QString>
#include <memory>

namespace tracereader {

inline const QString kCannotReadSettingsText = QStringLiteral("Cannot read from registry!");
inline const QString kProfileErrorText = QStringLiteral("Error in log file.");
inline const QString kLogNotFoundText =
    QStringLiteral("Log file not found! (Pi-Vane operation has not been performed before.)");

struct TraceLog {
    enum class Status { Shown, SettingsUnreadable, ProfileError, NotFound };
    Status status = Status::NotFound;
    QString message; // for every status but Shown
    QString path;    // the log, once found
    // Shown: the log, open and read a piece at a time; or, when the file
    // could not be opened, why, in words.
    std::shared_ptr<LogText> text;
};

// Reads `LastUser` and `AppPath` from the shared key; without `AppPath` the
// current folder is the program folder. The user is the profile row whose
// trimmed name equals the trimmed `LastUser`, letter case counting.
TraceLog LoadTraceLog();

// The same with the values given.
TraceLog LoadTraceLog(const QString& programFolder, const QString& lastUser);

// Deletes the log at once (no trash); false when it could not be deleted.
bool DeleteTraceLog(const QString& path);

} // namespace tracereader
