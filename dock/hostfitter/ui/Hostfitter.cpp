#include "dock/hostfitter/Hostfitter.h"

#include "dock/hostfitter/ProgramListDlg.h"
#include "dock/hostfitter/ui/ProgramListWindow.h"

#include <QDir>
#include <clocale>

extern "C" int ShowHostfitter() {
    std::setlocale(LC_ALL, "");
    CProgramListDlg rules(QDir::currentPath());
    if (!rules.OnInitDialog())
        return 1;
    ProgramListWindow window(rules);
    window.exec();
    return 1;
}
