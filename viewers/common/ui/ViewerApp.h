#pragma once
// The start of every viewer program: the current user from the settings, the
// document over the program folder (the settings' AppPath, else the current
// directory), the main window maximised under the program's title.

#include <functional>

namespace viewer {

class MainFrame;
class RecordDoc;

class RecordProgram;

// Sets up the running application's painting for a viewer's window. Qt's
// raster painting splits a fill of many spans (a thin line's pixels among
// them) over the global thread pool, one thread per core; a viewer's window
// is mostly lines and small areas, for which waking those threads costs more
// CPU than the pixels: measured, they spent their time waiting and waking,
// and the first paint took a fifth more CPU than with one worker. The
// viewers give the pool nothing else to do.
void preparePainting();

// `addOwnControls` gives the program's own controls to the main window
// before it shows.
int runViewer(int argc, char** argv, RecordProgram& program,
              const std::function<void(MainFrame&, RecordDoc&)>& addOwnControls = {});

} // namespace viewer
