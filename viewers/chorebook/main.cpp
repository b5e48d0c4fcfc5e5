// Chorebook: reads, edits, searches, archives, purges and prints the current
// user's to-dos, with the voice alarms recorded through Soundpane. Started by
// the launch bar in the program folder.

#include "libraries/soundpane/Soundpane.h"
#include "viewers/chorebook/ChorebookProgram.h"
#include "viewers/chorebook/ui/ChorebookWindow.h"
#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"

int main(int argc, char** argv) {
    chorebook::ChorebookProgram program;
    const chorebook::VoiceRecorder recorder = [](int mode, const QString& programFolder,
                                                 QString* sampleFile, QString* title,
                                                 int askTitle) {
        return soundpane::ShowSoundpane(mode, programFolder, sampleFile, title, askTitle);
    };
    return viewer::runViewer(
        argc, argv, program,
        [&program, &recorder](viewer::MainFrame& frame, viewer::RecordDoc& doc) {
            new chorebook::ChorebookWindow(frame, doc, program, recorder);
        });
}
