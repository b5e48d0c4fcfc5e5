// unitprefs-open: opens the handheld settings viewer alone, as the launch bar
// does, for the current user (LastUser) of the program folder it is started
// in. `unitprefs-open [program folder [user name]]`. Exits 1 when the
// settings cannot be opened, 2 when the folder is missing.

#include "dock/unitprefs/Unitprefs.h"
#include "platform/files/Files.h"
#include "platform/ui/Unattended.h"
#include "sync/records/UserLookup.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Unitprefs", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() > 1 && !QDir::setCurrent(args.at(1)))
        return 2;
    const platform::files::ScopedProgramFolder confined(QDir::currentPath());
    const QString user = args.size() > 2 ? args.at(2) : LastUserName();
    return RunUnitprefs(user) ? 0 : 1;
}
