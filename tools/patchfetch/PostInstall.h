#pragma once
// The one step after installation: the machine-wide start entry "Update" that
// the installer left is removed, so it does not run again at the next logon,
// and the update program is started from the suite's own installation folder.
// On Linux the entry is an XDG autostart file in the system's autostart folder.

#include <QString>

namespace patchfetch {

inline constexpr char kUpdateProgram[] = "Patchrun.exe";
// The file that stands for the start entry named "Update".
inline constexpr char kUpdateEntryFile[] = "kavri-update.desktop";

// The system's autostart folder: the first of $XDG_CONFIG_DIRS (/etc/xdg when
// unset) followed by "autostart".
QString machineAutostartFolder();

struct PostInstallOutcome {
    bool entryRemoved = false; // there was an entry, and it is gone
    bool started = false;      // the update program was started
    QString problem;           // why a step did not happen; empty when all went
};

// Nothing is removed and nothing started when the autostart folder exists but
// may not be changed (a user without the rights), nor when the installation
// folder holds no update program.
PostInstallOutcome RunPostInstall(const QString& autostartFolder, const QString& installFolder);

} // namespace patchfetch
