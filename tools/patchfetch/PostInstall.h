#pragma once
// The one-time step after installation: the machine-wide logon entry
// "Update" goes (an XDG autostart entry in the system's autostart folder),
// then the updater starts from the suite's own installation folder.

#include <QString>
#include <functional>

namespace patchfetch {

// The system's autostart folder: "autostart" in the first folder of
// $XDG_CONFIG_DIRS (/etc/xdg when unset).
QString systemAutostartFolder();
// The entry's file there.
inline const QString kUpdateEntry = QStringLiteral("Update.desktop");
// The updater, in the installation folder.
inline const QString kUpdater = QStringLiteral("Patchrun");

struct PostInstallResult {
    bool allowed = false;      // the autostart folder could be changed
    bool entryRemoved = false; // there was an entry, and it is gone
    bool started = false;      // the updater was started
};

// OK's steps. `installationFolder` is where the updater is looked for;
// `start` starts a program (without waiting) and says whether it did.
// Without the right to change the autostart folder nothing is removed and
// nothing starts; without the updater nothing starts.
PostInstallResult runPostInstall(const QString& installationFolder,
                                 const std::function<bool(const QString&)>& start);

} // namespace patchfetch
