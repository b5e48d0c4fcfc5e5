// Progloader: queues the handheld application it carries for a user of the
// profile database. Takes no command line.

#include "platform/ui/Prompter.h"
#include "tools/progloader/AppQueue.h"
#include "tools/progloader/ui/ProgloaderDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Progloader"));
    namespace ui = platform::ui;
    const auto setup = progloader::readAppQueueSetup();
    const auto package = progloader::carriedPackage();
    if (!setup || !package) {
        ui::messageBox(ui::prompter(), progloader::kErrorCaption, progloader::kSetupErrorText,
                       ui::ButtonSet::Ok, ui::Icon::Warning);
        return -1;
    }
    CProgloaderDlg dialog(*setup, *package);
    dialog.exec();
    return 0;
}
