// Anniversaries: reads, searches, archives and prints the current user's
// anniversaries. Started by the launch bar in the program folder.

#include "viewers/anniversaries/AnniversariesProgram.h"
#include "viewers/common/ui/ViewerApp.h"

int main(int argc, char** argv) {
    CAnniversariesProgram program;
    return viewer::runViewer(argc, argv, program);
}
