// Pivane: waits in the tray for the handheld and synchronises it.
// "/S" runs one session at once and quits when it ends.

#include "SyncApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pivane"));
    // The program lives in the tray; closing a dialog must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    CSyncApp theApp;
    // The session dialog that runs a whole session comes with the session
    // driver; until then the tray window answers the handheld and waits on.
    return theApp.Run(QApplication::arguments());
}
