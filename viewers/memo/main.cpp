// Memo: reads, writes, draws, files, archives, searches and prints the
// current user's memos. Started by the launch bar in the program folder.

#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"
#include "viewers/memo/MemoProgram.h"
#include "viewers/memo/ui/EditMemoDlg.h"
#include "viewers/memo/ui/MemoWindow.h"

int main(int argc, char** argv) {
    MemoProgram program;
    return viewer::runViewer(argc, argv, program,
                             [&program](viewer::MainFrame& frame, viewer::RecordDoc& doc) {
                                 new MemoWindow(frame, doc, program, &EditMemoDlg::drawWithInkpane);
                             });
}
