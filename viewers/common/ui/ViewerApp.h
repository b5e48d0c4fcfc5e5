#pragma once
// The start of every viewer program: the current user from the settings, the
// document over the program folder (the current directory), the main window
// maximised under the program's title.

namespace viewer {

class RecordProgram;

int runViewer(int argc, char** argv, RecordProgram& program);

} // namespace viewer
