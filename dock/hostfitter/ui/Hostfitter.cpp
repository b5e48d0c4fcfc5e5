/*
 * Runs the program list editor on the current directory; the window opens only once OnInitDialog
 * succeeds, and the rules object outlives it.
 */
#include "dock/hostfitter/Hostfitter.h"

#include "dock/hostfitter/ProgramListDlg.h"
#include "dock/hostfitter/ui/ProgramListWindow.h"

#include <QDir>
#include <clocale>

bool RunHostfitter() {
    std::setlocale(LC_ALL, "");
    CProgramListDlg rules(QDir::currentPath());
    if (!rules.OnInitDialog())
        return false;
    ProgramListWindow window(rules);
    window.exec();
    return true;
}

extern "C" int ShowHostfitter() {
    RunHostfitter();
    return 1;
}
