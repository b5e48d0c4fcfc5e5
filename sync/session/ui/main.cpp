// Pivane: waits in the tray for the handheld and synchronises it.
// "/S" runs one session at once and quits when it ends.

#include "sync/session/ui/AppSelectWindow.h"
#include "sync/session/ui/SessionDlg.h"
#include "sync/session/ui/SyncApp.h"

#include <QApplication>

int main(int argc, char** argv) {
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
