// Expense: reads, edits and prints the current user's expense items, one
// folder at a time, with their folders and types. Started by the launch bar
// in the program folder.

#include "viewers/common/ui/MainFrame.h"
#include "viewers/common/ui/ViewerApp.h"
#include "viewers/expense/ExpenseProgram.h"
#include "viewers/expense/ui/ExpenseWindow.h"

int main(int argc, char** argv) {
    expense::ExpenseProgram program;
    return viewer::runViewer(argc, argv, program,
                             [&program](viewer::MainFrame& frame, viewer::RecordDoc& doc) {
                                 new expense::ExpenseWindow(frame, doc, program);
                             });
}
