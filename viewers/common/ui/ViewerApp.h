#pragma once
// The start of every viewer program: the current user from the settings, the
// document over the program folder (the settings' AppPath, else the current
// directory), the main window maximised under the program's title.

#include <functional>

namespace viewer {

class MainFrame;
class RecordDoc;

class RecordProgram;

// `addOwnControls` gives the program's own controls to the main window
// before it shows.
int runViewer(int argc, char** argv, RecordProgram& program,
              const std::function<void(MainFrame&, RecordDoc&)>& addOwnControls = {});

} // namespace viewer
