// Pivane: waits in the tray for the handheld and synchronises it.
// "/S" runs one session at once and quits when it ends.

#include "platform/ui/Unattended.h"
#include "sync/session/ui/AppSelectWindow.h"
#include "sync/session/ui/SessionDlg.h"
#include "sync/session/ui/SyncApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    // One session at once runs where there is no display too (a timer, a
    // login over the network): its questions take their defaults.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool oneShot = CSyncApp::HasOneShotSwitch(arguments);
    if (!platform::ui::prepareDisplay("Pivane", oneShot ? platform::ui::WithoutDisplay::RunOffscreen
                                                        : platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pivane"));
    // The program lives in the tray; closing a dialog must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The layers below the windows ask through interfaces; these windows answer.
    appSelectPrompters().setScreen(&qtAppSelectPrompter);

    CSyncApp theApp;
    theApp.SetSessionFactory(MakeSessionFactory());
    return theApp.Run(QApplication::arguments());
}
