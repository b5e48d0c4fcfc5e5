#include "dock/handfitter/Handfitter.h"

#include "dock/handfitter/InstallQueueDlg.h"
#include "dock/handfitter/ui/InstallQueueWindow.h"

#include <QDir>
#include <clocale>

extern "C" int ShowHandfitter(QString appPath, QString userPath) {
    std::setlocale(LC_ALL, "");
    CInstallQueueDlg rules(appPath, userPath);
    if (rules.OnInitDialog()) {
        InstallQueueWindow window(rules);
        window.exec();
    }
    // The file dialog may have moved it; the caller works in the program folder.
    QDir::setCurrent(appPath);
    return 1;
}
