#pragma once
// The one step after installation: the machine-wide start entry "Update" that
// the installer left is removed, so it does not run again at the next logon,
// and the update program is started from the suite's own installation folder.
// On Linux the entry is an XDG autostart file, and a desktop starts it from
// whichever of the system's configuration folders ($XDG_CONFIG_DIRS) holds
// it, so it goes from every one of them.

#include <QString>
#include <QStringList>

namespace patchfetch {

inline constexpr char kUpdateProgram[] = "Patchrun.exe";
// The file that stands for the start entry named "Update".
inline constexpr char kUpdateEntryFile[] = "kavri-update.desktop";

// The system's autostart folders: "autostart" in each absolute folder of
// $XDG_CONFIG_DIRS, in its order, each once; /etc/xdg/autostart when it names
// none.
QStringList machineAutostartFolders();

struct PostInstallOutcome {
    QStringList removedFrom; // the folders whose entry is gone
    bool started = false;    // the update program was started
    QString problem;         // why a step did not happen, for the user; empty when all went
};

// The update program starts from the installation folder, and only then does
// the entry go from every folder that holds it. Where one of those folders
// may not be changed, or the update program is missing or does not start,
// every entry stays, so the update is tried again at the next logon. A folder
// that does not hold it is never a reason to refuse.
PostInstallOutcome RunPostInstall(const QStringList& autostartFolders,
                                  const QString& installFolder);

} // namespace patchfetch
