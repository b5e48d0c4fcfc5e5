#include "dock/unitprefs/Unitprefs.h"

#include "dock/unitprefs/UnitprefsDlg.h"
#include "dock/unitprefs/ui/UnitprefsWindow.h"

#include <QDir>
#include <clocale>

extern "C" int ShowUnitprefs(const QString* user) {
    std::setlocale(LC_ALL, "");
    CUnitprefsDlg rules(user ? *user : QString());
    if (!rules.OnInitDialog(QDir::currentPath()))
        return 1;
    UnitprefsWindow window(rules);
    window.exec();
    return 1;
}
