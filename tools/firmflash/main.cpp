// Firmflash: writes a new operating system into the handheld over the
// cradle's serial port. Takes no command line. Exits 0 only when the system
// was written (FlashSession::ExitStatus); without a display the confirmation
// takes its default, Cancel, and the run ends with 1.

#include "platform/ui/Prompter.h"
#include "platform/ui/Unattended.h"
#include "tools/firmflash/FlashPayloads.h"
#include "tools/firmflash/ui/FlashDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Firmflash", platform::ui::WithoutDisplay::RunOffscreen))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Firmflash"));
    const firmflash::FlashPayloads payloads;
    CFlashDlg dialog(platform::ui::prompter(), payloads);
    if (!dialog.Begin()) {
        return firmflash::FlashSession::ExitStatus(dialog.session().outcome());
    }
    dialog.exec();
    return firmflash::FlashSession::ExitStatus(dialog.session().outcome());
}
