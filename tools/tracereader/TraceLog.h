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
    // Ambiguous: the profile holds the user under two names that differ only
    // in letter case, and neither's log is shown for the other.
    enum class Status { Shown, SettingsUnreadable, ProfileError, NotFound, Ambiguous };
    Status status = Status::NotFound;
    QString message;       // for every status but Shown
    QString path;          // the log, once found
    QString programFolder; // and the folders it lies in
    QString userFolder;
    // Shown: the log, open and read a piece at a time; or, when the file
    // could not be opened, why, in words.
    std::shared_ptr<LogText> text;
};

// Reads `LastUser` and `AppPath` from the shared key; without `AppPath` the
// current folder is the program folder. The user is found by the one name
// rule (sync/records/UserLookup.h): `LastUser` trimmed, letter case not
// counting, as Pivane records the name the handheld spells.
TraceLog LoadTraceLog();

// The same with the values given.
TraceLog LoadTraceLog(const QString& programFolder, const QString& lastUser);

// Deletes the shown log at once (no trash), through the gate of the user's
// folder: never in a folder a restore is replacing. False when it could not
// be deleted; *refusal then says why when the gate refused.
bool DeleteTraceLog(const TraceLog& log, QString* refusal = nullptr);

} // namespace tracereader
