// Patchfetch: the one step after installation. It takes the installer's
// "Update" start entry away and starts the update program that lies beside it
// in the installation folder. Ends with 1 when OK could not do the step (the
// window said why), else 0.

#include "platform/ui/Unattended.h"
#include "tools/patchfetch/PostInstall.h"
#include "tools/patchfetch/ui/PatchfetchDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Patchfetch", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    patchfetch::PatchfetchDlg dialog(patchfetch::machineAutostartFolders(),
                                     QCoreApplication::applicationDirPath());
    dialog.show();
    dialog.exec();
    return dialog.outcome().problem.isEmpty() ? 0 : 1;
}
