// Talknote: lists, records, re-records, searches, archives and prints the
// current user's voice memos. Started by the launch bar in the program folder.

#include "libraries/soundpane/Soundpane.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"
#include "viewers/talknote/TalknoteProgram.h"
#include "viewers/talknote/ui/TalknoteWindow.h"

int main(int argc, char** argv) {
    talknote::TalknoteProgram program;
    return viewer::runViewer(
        argc, argv, program, [](viewer::MainFrame& frame, viewer::RecordDoc& doc) {
            new talknote::TalknoteWindow(frame, doc, &soundpane::ShowSoundpaneFor,
                                         &soundpane::recordingUnavailable);
        });
}
