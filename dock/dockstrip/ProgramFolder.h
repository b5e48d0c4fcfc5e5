#pragma once
// The program folder the launch bar works in (the databases and the users'
// folders; the programs start in it) and the programs it starts.

#include <QString>

namespace dockstrip {

class ProgramFolder {
public:
    static const QString kProgramList;         // "Program.mdb"
    static const QString kProgramListTemplate; // "program.def"
    static const QString kManual;              // "manual.pdf"

    // `given` (a command-line argument) when not empty; else the shared key's
    // `AppPath` when it names a folder; else the folder "kavri" of the user's
    // data folder ($XDG_DATA_HOME/kavri). Absolute.
    static QString choose(const QString& given);

    // Makes the folder when it is missing and gives it the program list from
    // the installed template when it has none, so a first start on a fresh
    // machine has what the bar and the user manager need (the profile is made
    // by the start-up's fall-back), and the installed manual when it has none.
    // False, with the reason, when the folder cannot be made or the list
    // cannot be copied (a manual that cannot be copied is only said).
    static bool seed(const QString& folder, QString* problem);

    // The file that runs a program named in the program list or by the bar
    // ("Pivane", "Tracereader.exe", a path): an absolute path as it is; else
    // the program in the program folder; else one of the suite's programs
    // beside the bar or on the PATH. Empty when none is found.
    static QString findProgram(const QString& folder, const QString& name);
};

} // namespace dockstrip
