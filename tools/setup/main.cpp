// Setup: the start menu of the suite's installation disc. It offers the
// suite's installer and the disc's other installers, found in its own folder,
// and the disc's readme.

#include "platform/instance/InstanceLock.h"
#include "platform/ui/Unattended.h"
#include "tools/setup/ui/SetupMainDlg.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

int main(int argc, char** argv) {
    if (!platform::ui::prepareDisplay("Setup", platform::ui::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The start menu of the Kavri Desktop disc."));
    parser.addHelpOption();
    const QCommandLineOption folderOption(
        QStringLiteral("folder"),
        QStringLiteral("The folder holding the installers and readme.txt (default: Setup's own)."),
        QStringLiteral("folder"));
    parser.addOption(folderOption);
    parser.process(app);

    // A second start leaves the running menu as it is.
    platform::instance::InstanceLock lock(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    if (!lock.tryAcquire())
        return 0;

    const QString folder = parser.isSet(folderOption)
                               ? QDir(parser.value(folderOption)).absolutePath()
                               : QCoreApplication::applicationDirPath();
    setup::SetupMainDlg menu(folder);
    menu.show();
    menu.exec();
    return 0;
}
