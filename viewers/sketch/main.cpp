// Sketch: reads, draws, files, searches, archives and prints the current
// user's sketches. Started by the launch bar in the program folder.

#include "libraries/inkpane/Inkpane.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"
#include "viewers/sketch/SketchProgram.h"
#include "viewers/sketch/ui/SketchWindow.h"

int main(int argc, char** argv) {
    sketch::SketchProgram program;
    return viewer::runViewer(argc, argv, program,
                             [](viewer::MainFrame& frame, viewer::RecordDoc& doc) {
                                 new sketch::SketchWindow(frame, doc, &ShowSketchDlg);
                             });
}
