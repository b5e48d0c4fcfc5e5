// Firmflash: writes a new operating system into the handheld over the
// cradle's serial port. Takes no command line.

#include "platform/ui/Prompter.h"
#include "tools/firmflash/FlashPayloads.h"
#include "tools/firmflash/ui/FlashDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Firmflash"));
    const firmflash::FlashPayloads payloads;
    CFlashDlg dialog(platform::ui::prompter(), payloads);
    if (!dialog.Begin()) {
        return 0;
    }
    dialog.exec();
    return 0;
}
