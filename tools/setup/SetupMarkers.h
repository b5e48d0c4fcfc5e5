#pragma once
// The two files Setup leaves for the suite's installer: "Kavri.ini" holding the
// folder Setup runs from, and an empty "Kavri.dat" that tells the installer it
// was started from the menu. They live in the user's configuration folder
// ($XDG_CONFIG_HOME/kavri), the one place both programs can find without
// knowing each other's folder.

#include <QByteArray>
#include <QString>

namespace setup {

inline constexpr char kIniMarkerName[] = "Kavri.ini";
inline constexpr char kDatMarkerName[] = "Kavri.dat";

// $XDG_CONFIG_HOME/kavri (or its default).
QString markerFolder();

// The folder's text without one trailing separator (the root stays "/", which
// without it would name nothing), followed by a NUL byte; no line end.
QByteArray iniMarkerBytes(const QString& setupFolder);

struct MarkerResult {
    bool ok = false;
    QString error; // names the file and the reason
};

// Creates or empties the file and writes it whole; the marker folder is made
// when missing.
MarkerResult writeIniMarker(const QString& folder, const QString& setupFolder);
MarkerResult writeDatMarker(const QString& folder);

} // namespace setup
