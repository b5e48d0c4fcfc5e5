// Patchfetch: the one-time step after installation. Takes no command line.

#include "platform/process/Process.h"
#include "tools/patchfetch/PostInstall.h"
#include "tools/patchfetch/ui/PatchfetchDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Patchfetch"));
    CPatchfetchDlg dialog([] {
        // The updater's result is not looked at.
        patchfetch::runPostInstall(QCoreApplication::applicationDirPath(),
                                   [](const QString& program) {
                                       return platform::process::startDetached(program).started;
                                   });
    });
    dialog.exec();
    return 0;
}
