#pragma once
// Where the programs find the data that comes with the build or installation
// (template databases, the first mail body, report layouts), as opposed to the
// program folder with the users' own data.

#include <QString>

namespace kavri {

// The folder named by the environment variable KAVRI_DATA_DIR when it is set;
// otherwise the build tree's data folder while it exists, so programs run from
// the build tree without installing; otherwise <application dir>/../share/kavri.
// Always an absolute path, also when the folder does not exist, so callers can
// name it in their error messages.
QString installedDataFolder();

namespace detail {
// The choice itself, with its three inputs passed in. An empty text means
// "not set" for the first two.
QString chooseDataFolder(const QString& fromEnvironment, const QString& buildFolder,
                         const QString& applicationFolder);
} // namespace detail

} // namespace kavri
