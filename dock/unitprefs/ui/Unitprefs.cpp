/*
 * Opens the settings viewer modally for one user, showing the window only once the rules have
 * opened the databases; a null user counts as an empty name.
 */
#include "dock/unitprefs/Unitprefs.h"

#include "dock/unitprefs/UnitprefsDlg.h"
#include "dock/unitprefs/ui/UnitprefsWindow.h"

#include <QDir>
#include <clocale>

bool RunUnitprefs(const QString& user) {
    std::setlocale(LC_ALL, "");
    CUnitprefsDlg rules(user);
    if (!rules.OnInitDialog(QDir::currentPath()))
        return false;
    UnitprefsWindow window(rules);
    window.exec();
    return true;
}

extern "C" int ShowUnitprefs(const QString* user) {
    RunUnitprefs(user ? *user : QString());
    return 1;
}
