// Progloader: queues the handheld application it carries for a user of this
// PC; the user's next synchronisation installs it. Started by hand.

#include "platform/files/Files.h"
#include "platform/ui/Prompter.h"
#include "platform/ui/Unattended.h"
#include "tools/progloader/Progloader.h"
#include "tools/progloader/ui/ProgloaderDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Progloader", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    progloader::StartProblem problem;
    const std::optional<progloader::InstallerStart> start = progloader::OpenInstaller(&problem);
    if (!start) {
        platform::ui::messageBox(platform::ui::prompter(), progloader::kErrorCaption,
                                 problem.message(), platform::ui::ButtonSet::Ok,
                                 platform::ui::Icon::Warning);
        return -1;
    }
    const platform::files::ScopedProgramFolder confined(start->appPath);
    progloader::ProgloaderDlg dialog(*start);
    dialog.show();
    // 0 once the application is queued, 1 when the user cancelled.
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
