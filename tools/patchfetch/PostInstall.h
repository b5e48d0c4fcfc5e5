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

// The entry goes from every folder that holds it, or, where one of them may
// not be changed, from none; nothing is started then. A folder that does not
// hold it is never a reason to refuse. Without an update program in the
// installation folder the entries still go and nothing starts.
PostInstallOutcome RunPostInstall(const QStringList& autostartFolders,
                                  const QString& installFolder);

} // namespace patchfetch
