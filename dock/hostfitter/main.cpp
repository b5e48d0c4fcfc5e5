// hostfitter-open: opens the program list editor alone, as the launch bar
// does, on the program folder it is started in (or the one named). Exits 1
// when the program list cannot be opened, 2 when the folder is missing.

#include "dock/hostfitter/Hostfitter.h"
#include "platform/files/Files.h"
#include "platform/ui/Unattended.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Hostfitter", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() > 1 && !QDir::setCurrent(args.at(1))) {
        QTextStream(stderr) << "hostfitter-open: no folder " << args.at(1) << Qt::endl;
        return 2;
    }
    const platform::files::ScopedProgramFolder confined(QDir::currentPath());
    return RunHostfitter() ? 0 : 1;
}
