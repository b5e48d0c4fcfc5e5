// Anniversaries: reads, edits, searches, archives and prints the current
// user's anniversaries, one year at a time. Started by the launch bar in the
// program folder.

#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/anniversaries/ui/AnniversariesWindow.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"

int main(int argc, char** argv) {
    CAnniversariesProgram program;
    return viewer::runViewer(argc, argv, program,
                             [&program](viewer::MainFrame& frame, viewer::RecordDoc& doc) {
                                 new anniversaries::AnniversariesWindow(frame, doc, program);
                             });
}
