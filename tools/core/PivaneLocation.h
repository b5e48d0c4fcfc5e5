#pragma once
// Where the agent finds the Pivane it starts again: the program folder (its
// own current folder, as the launch bar starts it), beside Core itself, the
// Pivane this build made (the build keeps each program in a folder of its
// own), then the PATH. What it tells when Pivane does not start names every
// place it looked.

#include "platform/process/Process.h"

#include <QString>

namespace core {

struct PivanePlaces {
    QString programFolder; // the shared key's AppPath when it names a folder, else the current one
    QString ownFolder;     // the folder Core runs from
    QString buildFile;     // this build's Pivane; empty where the suite is installed
};

// The places of this run. Needs a QCoreApplication.
PivanePlaces defaultPivanePlaces();

// The first Pivane that may be executed, in the order of PivanePlaces, then
// the PATH; empty when there is none.
QString findPivane(const PivanePlaces& places);

// Starts Pivane in the program folder; the error names the places looked in
// when none was found, else the program and why it did not start.
platform::process::StartResult startPivane(const PivanePlaces& places);

} // namespace core
