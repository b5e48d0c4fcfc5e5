// hostfitter-open: opens the program list editor alone, as the launch bar
// does, on the program folder it is started in (or the one named).

#include "dock/hostfitter/Hostfitter.h"
#include "platform/ui/Unattended.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Hostfitter", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() > 1 && !QDir::setCurrent(args.at(1)))
        return 2;
    return ShowHostfitter() == 1 ? 0 : 1;
}
